#include "app/colour_map_plan.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "app/ramp_fit.h"
#include "app/ramp_position.h"

namespace huestrip {

// channel * 1000 / 255 rounded to the nearest integer; no quotient of 255
// falls on a half, so there is no tie to break.
int ChannelThousandths(int channel) { return (channel * 2000 + 255) / 510; }

namespace {

// The line's pixels as the fit sees them: each channel in thousandths.
std::vector<RampSample> FitSamples(const SampledLine& line, const ExportOptions& options) {
  const bool withAlpha = options.alpha != AlphaOutput::none;
  std::vector<RampSample> samples;
  samples.reserve(line.pixels.size());
  // With more decimals than 3 the map writes each value of the whole range
  // rounded to them, not its 8 bits: the fit sees that through the value's
  // own offset from its nearest thousandth.
  const bool wholeValues = options.channelDecimals > kPlainChannelDecimals;
  const double top = static_cast<double>((1u << line.bitDepth) - 1);
  const auto thousandths = [&](std::uint16_t value) {
    if (wholeValues) return static_cast<std::int32_t>(std::lround(value / top * 1000.0));
    return static_cast<std::int32_t>(ChannelThousandths(EightBitChannel(value, line.bitDepth)));
  };
  // The map is held to each value itself, value / 255 (or / 65535), not to
  // the decimals it is written with.
  const auto own = [&](RampSample& sample, std::size_t channel, std::uint16_t value) {
    sample.thousandths[channel] = static_cast<std::int16_t>(thousandths(value));
    const double fraction = value / top;
    sample.own[channel] = wholeValues ? RampOwnOffset(fraction, sample.thousandths[channel], options.channelDecimals,
                                                      WrittenRampPosition(fraction, options.channelDecimals))
                                      : RampOwnOffset(fraction, sample.thousandths[channel]);
  };
  for (const LinePixel& pixel : line.pixels) {
    RampSample sample;
    own(sample, 0, pixel.red);
    own(sample, 1, pixel.green);
    own(sample, 2, pixel.blue);
    // Transmit and filter are written as the text of the alpha's complement.
    if (withAlpha) own(sample, 3, static_cast<std::uint16_t>(top - pixel.alpha));
    samples.push_back(sample);
  }
  return samples;
}

// The entries the ramp fit keeps, for huestrip-cli's --tolerance, --entries
// and --delta-e, blended in `space` and held to `mostEntries` when given.
ColourMapPlan FitColourMap(const SampledLine& line, const ExportOptions& options, BlendSpace space,
                           std::optional<std::int64_t> mostEntries, bool withAlpha) {
  const bool wholeValues = options.channelDecimals > kPlainChannelDecimals;
  RampFitSettings settings;
  settings.tolerance = options.fit.tolerance;
  settings.maxEntries = options.fit.entries;
  if (mostEntries && (!settings.maxEntries || *settings.maxEntries > *mostEntries)) settings.maxEntries = mostEntries;
  settings.deltaE = options.fit.deltaE;
  settings.channels = withAlpha ? 4 : 3;
  // POV-Ray 3.7 blends srgb entries in linear light, and so does Blender:
  // the fit must too.
  settings.interpolation = space == BlendSpace::linearLight ? RampInterpolation::srgbLight : RampInterpolation::linear;
  // The fit chooses colours among the values three decimals write; with
  // more, the entries keep their pixels' own.
  settings.freeColours = !wholeValues;
  settings.channelDecimals = options.channelDecimals;
  // What shows of a pixel through transmit or filter is its colour times
  // its opacity: a colour's deviation counts as much.
  settings.weighByOpacity = withAlpha;
  // The samples are gone before the kept colours are copied: a million
  // pixels' worth of each is 16 MB.
  ExportOptions sampled = options;
  if (!withAlpha) sampled.alpha = AlphaOutput::none;
  RampFit fit = FitRamp(FitSamples(line, sampled), settings);

  ColourMapPlan plan;
  plan.everyPixel = false;
  plan.kept = std::move(fit.entries);
  if (settings.freeColours) {
    plan.keptColours.reserve(fit.colours.size());
    for (const RampSample& colour : fit.colours) {
      const auto& channels = colour.thousandths;
      plan.keptColours.push_back({channels[0], channels[1], channels[2], channels[3]});
    }
  }
  plan.positionDecimals = fit.positionDecimals;
  plan.largestDeviation = fit.largestDeviation;
  plan.toleranceMet = fit.toleranceMet;
  plan.proven = fit.proven;
  if (options.fit.deltaE) plan.largestDeltaE = fit.largestDeltaE;
  return plan;
}

bool FitAsked(const ExportOptions& options) {
  return options.fit.tolerance || options.fit.entries || options.fit.deltaE;
}

bool FormatWithAlpha(OutputFormat format, const ExportOptions& options) {
  return options.alpha != AlphaOutput::none && FormatSpecOf(format).carriesAlpha;
}

}  // namespace

ColourMapPlan PlanColourMap(const SampledLine& line, const ExportOptions& options) {
  return PlanColourMap(line, options, OutputFormat::pov);
}

BlendSpace BlendSpaceOf(OutputFormat format, const ExportOptions& options) {
  switch (format) {
    case OutputFormat::pov:
      return options.colourSpace == ColourSpace::srgb ? BlendSpace::linearLight : BlendSpace::stored;
    case OutputFormat::blender: return BlendSpace::linearLight;
    case OutputFormat::pov38:
      return options.colourSpace == ColourSpace::srgb && options.linearLight ? BlendSpace::linearLight
                                                                             : BlendSpace::stored;
    // POV-Ray 3.8's map asks to blend as the values are stored (blend_mode 2
    // blend_gamma srgb) when they are srgb; plain rgb it blends as written.
    case OutputFormat::svg:
    case OutputFormat::css:
    case OutputFormat::ggr:
    case OutputFormat::cpt:
    case OutputFormat::mpl: break;
  }
  return BlendSpace::stored;
}

bool FitsFormat(const SampledLine& line, const ExportOptions& options, OutputFormat format) {
  const std::optional<std::int64_t> most = FormatSpecOf(format).mostEntries;
  return FitAsked(options) || (most && static_cast<std::int64_t>(line.pixels.size()) > *most);
}

ColourMapPlan PlanColourMap(const SampledLine& line, const ExportOptions& options, OutputFormat format) {
  if (!FitsFormat(line, options, format)) return {};
  return FitColourMap(line, options, BlendSpaceOf(format, options), FormatSpecOf(format).mostEntries,
                      FormatWithAlpha(format, options));
}

FormatPlans PlanFormats(const SampledLine& line, const ExportOptions& options) {
  FormatPlans plans;
  std::array<bool, kFormatCount> planned{};
  for (const FormatSpec& spec : kFormats) {
    if (!options.formats.Has(spec.format)) continue;
    const auto at = static_cast<std::size_t>(spec.format);
    // A format that fits as an earlier one did takes that one's plan.
    for (const FormatSpec& earlier : kFormats) {
      const auto from = static_cast<std::size_t>(earlier.format);
      if (from >= at) break;
      if (planned[from] && BlendSpaceOf(earlier.format, options) == BlendSpaceOf(spec.format, options) &&
          earlier.mostEntries == spec.mostEntries &&
          FormatWithAlpha(earlier.format, options) == FormatWithAlpha(spec.format, options)) {
        plans.plans[at] = plans.plans[from];
        planned[at] = true;
        break;
      }
    }
    if (!planned[at]) plans.plans[at] = PlanColourMap(line, options, spec.format);
    planned[at] = true;
  }
  return plans;
}

bool KeepsPixel(const ColourMapPlan& plan, std::int64_t index, std::size_t& nextKept) {
  if (plan.everyPixel) return true;
  if (nextKept >= plan.kept.size() || plan.kept[nextKept] != index) return false;
  ++nextKept;
  return true;
}

}  // namespace huestrip
