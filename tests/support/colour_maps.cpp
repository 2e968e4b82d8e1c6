/*
 * Writes colours in the files' text form, cuts a written map back into strings and numbers, and
 * does the sRGB and blending arithmetic. ColourMapEntries leaves position and colour as text, and
 * ColourNumbers then turns a colour into doubles.
 */
#include "support/colour_maps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace huestrip {

std::string WrittenChannel(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.3f", value / 255.0);
  return text;
}

std::string WrittenColour(const std::string& keyword, const std::vector<int>& values) {
  std::string text = "  " + keyword + " <";
  for (std::size_t at = 0; at < values.size(); ++at) text += (at == 0 ? " " : ", ") + WrittenChannel(values[at]);
  return text + " >";
}

std::vector<FileMapEntry> ColourMapEntries(const std::string& file) {
  std::vector<FileMapEntry> entries;
  std::istringstream stream(file);
  std::string text;
  while (std::getline(stream, text)) {
    if (text.rfind("   [ ", 0) != 0) continue;
    // The prefix is five characters, so the position starts at 5. Only the one separating blank is
    // dropped: a colour keeps its own two leading spaces, which written_map_test skips with
    // substr(2).
    const std::size_t blank = text.find(' ', 5);
    const std::size_t close = text.rfind(" ]");
    if (blank == std::string::npos || close == std::string::npos || close < blank) continue;
    entries.push_back({text.substr(5, blank - 5), text.substr(blank + 1, close - blank - 1)});
  }
  return entries;
}

std::vector<double> ColourNumbers(const std::string& colour) {
  std::vector<double> numbers;
  const std::size_t open = colour.find('<');
  if (open == std::string::npos) return numbers;
  std::istringstream text(colour.substr(open + 1));
  // stod stops at the first character that cannot belong to a number, so the " >" after the last
  // value does no harm.
  std::string number;
  while (std::getline(text, number, ',')) numbers.push_back(std::stod(number));
  return numbers;
}

double LinearFromSrgb(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double SrgbFromLinear(double light) {
  return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

MapSegment SegmentAt(const std::vector<double>& positions, double at) {
  MapSegment segment;
  // With positions 0, 0.5, 0.5, 0.8, asking at 0.5 finds the first of the pair: right 1, left 0,
  // part 1.
  segment.right = std::min<std::size_t>(
      static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), at) - positions.begin()),
      positions.size() - 1);
  segment.left = segment.right == 0 ? 0 : segment.right - 1;
  const double span = positions[segment.right] - positions[segment.left];
  segment.part = span > 0 ? std::clamp((at - positions[segment.left]) / span, 0.0, 1.0) : 0.0;
  return segment;
}

}  // namespace huestrip
