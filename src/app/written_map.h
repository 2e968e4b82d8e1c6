#pragma once

// The colour map as the export writes it, read back from its entry lines and
// evaluated as POV-Ray 3.7 evaluates a color_map: linearly between entries
// in the written values, srgb colours in linear light.

#include <array>
#include <optional>
#include <vector>

#include "text/text.h"

namespace huestrip {

struct WrittenEntry {
  double position = 0.0;
  std::array<double, 4> values{};  // as written: red, green, blue, then transmit or filter
};

struct WrittenColourMap {
  bool srgb = false;     // "srgb" colours, which POV-Ray turns into linear light as it reads them
  int channels = 3;      // 4 with transmit or filter
  std::vector<WrittenEntry> entries;
};

// The entries of lines such as "   [ 0.2500   srgbt < 1.000, 0.502, 0.000, 0.000 > ]";
// nothing when a line is not one, or when the lines disagree on the kind of
// colour.
std::optional<WrittenColourMap> ReadColourMapLines(const std::vector<Text>& lines);

// The map's colour at a position, in the written values' own terms (for srgb
// colours the srgb value of the interpolated light).
std::array<double, 4> ColourAt(const WrittenColourMap& map, double position);

}  // namespace huestrip
