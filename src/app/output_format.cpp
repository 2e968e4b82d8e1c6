/*
 * The export formats stand here as one table, searched by name in FormatNamed and indexed by enum
 * value in FormatSpecOf, so the rows must keep the enum's order.
 */
#include "app/output_format.h"

namespace huestrip {

constexpr std::array<FormatSpec, kFormatCount> kFormats = {{
    {OutputFormat::pov, u"pov", u"POV-Ray 3.7", std::nullopt, true},
    {OutputFormat::pov38, u"pov38", u"POV-Ray 3.8", std::nullopt, true},
    {OutputFormat::svg, u"svg", u"SVG", std::nullopt, false},
    {OutputFormat::css, u"css", u"CSS", std::nullopt, false},
    {OutputFormat::ggr, u"ggr", u"GIMP", std::nullopt, true},
    {OutputFormat::blender, u"blender", u"Blender", 32, true},
    {OutputFormat::cpt, u"cpt", u"GMT", std::nullopt, false},
    {OutputFormat::mpl, u"mpl", u"matplotlib", std::nullopt, true},
}};

// A count raised without a new row fails here too: the empty row's format reads as pov.
static_assert([] {
  for (std::size_t at = 0; at < kFormats.size(); ++at)
    if (static_cast<std::size_t>(kFormats[at].format) != at) return false;
  return true;
}());

// Matches exactly, case included: "SVG" gives nothing.
std::optional<OutputFormat> FormatNamed(const Text& name) {
  for (const FormatSpec& spec : kFormats)
    if (name == spec.name) return spec.format;
  return std::nullopt;
}

}  // namespace huestrip
