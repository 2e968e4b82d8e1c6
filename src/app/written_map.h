#pragma once

// The colour map as the export writes it, from the numbers of its entries,
// evaluated as POV-Ray 3.7 evaluates a color_map: linearly between entries
// in the written values, srgb colours in linear light.

#include <array>
#include <vector>

#include "app/output_texts.h"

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

// The map the entries make, each number the nearest double to the one the
// file writes, as POV-Ray reads it.
WrittenColourMap ColourMapOf(const ColourMapValues& written);

// The map's colour at a position, in the written values' own terms (for srgb
// colours the srgb value of the interpolated light).
std::array<double, 4> ColourAt(const WrittenColourMap& map, double position);

}  // namespace huestrip
