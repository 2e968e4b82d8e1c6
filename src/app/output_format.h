#pragma once

// The programs an export writes for: POV-Ray 3.7 (the three files of old),
// POV-Ray 3.8, SVG, CSS, GIMP, Blender, GMT and matplotlib. Each blends a
// ramp in a space of its own and some take only so many stops, so each gets
// its own fit; the table below says which.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "text/text.h"

namespace huestrip {

enum class OutputFormat { pov, pov38, svg, css, ggr, blender, cpt, mpl };
inline constexpr std::size_t kFormatCount = 8;

// Where a program interpolates between two stops.
enum class BlendSpace {
  stored,      // the stored (encoded sRGB) values, as they stand
  linearLight  // decoded to linear light, blended, and encoded again
};

struct FormatSpec {
  OutputFormat format;
  const char16_t* name;     // as --format names it
  const char16_t* program;  // as messages name it
  // The most stops the program takes; none for no limit.
  std::optional<std::int64_t> mostEntries;
  // Whether its stops carry an opacity that --alpha fills.
  bool carriesAlpha;
};

extern const std::array<FormatSpec, kFormatCount> kFormats;

inline const FormatSpec& FormatSpecOf(OutputFormat format) { return kFormats[static_cast<std::size_t>(format)]; }

// A set of formats; the plain export's is POV-Ray 3.7 alone.
class FormatSet {
 public:
  constexpr FormatSet() = default;
  static constexpr FormatSet Of(std::initializer_list<OutputFormat> formats) {
    FormatSet set;
    set.bits_ = 0;
    for (const OutputFormat format : formats) set.Add(format);
    return set;
  }
  static constexpr FormatSet None() {
    FormatSet set;
    set.bits_ = 0;
    return set;
  }
  constexpr bool Has(OutputFormat format) const { return (bits_ >> static_cast<unsigned>(format) & 1u) != 0; }
  constexpr void Add(OutputFormat format) { bits_ |= 1u << static_cast<unsigned>(format); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr bool operator==(const FormatSet&) const = default;

 private:
  unsigned bits_ = 1u;  // pov
};

// The format --format names so, if any.
std::optional<OutputFormat> FormatNamed(const Text& name);

}  // namespace huestrip
