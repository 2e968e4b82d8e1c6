#pragma once

// A colour map read as POV-Ray reads it, worked out here from the
// definitions rather than taken from the code under test: the entries of a
// written file, the sRGB curve both ways, and where a position falls between
// a map's entries.

#include <cstddef>
#include <string>
#include <vector>

namespace huestrip {

// A channel value of 0 to 255 as the files write it: value / 255 to three
// decimals, rounded as the C library rounds.
std::string WrittenChannel(int value);
// A colour as the files write it: "  KEYWORD < 0.100, 0.200, 0.300 >", with
// one WrittenChannel a value given.
std::string WrittenColour(const std::string& keyword, const std::vector<int>& values);

// An entry of a colour-map file, a line "   [ POSITION COLOUR ]", as
// written.
struct FileMapEntry {
  std::string position;
  std::string colour;  // "  rgb < 0.100, 0.200, 0.300 >", or srgb, rgbt ...
};

// The entries of a colour-map file's text, in order.
std::vector<FileMapEntry> ColourMapEntries(const std::string& file);

// The numbers of a colour text such as "  srgbt < 0.1, 0.2, 0.3, 0.4 >".
std::vector<double> ColourNumbers(const std::string& colour);

// An sRGB channel value (0 to 1) in linear light, and back.
double LinearFromSrgb(double value);
double SrgbFromLinear(double light);

// The entries a position is blended between: the last one before it (or
// the first), the next one at or after it (or the last), and the share of
// the way from the one to the other, 0 where they lie at one position.
struct MapSegment {
  std::size_t left = 0;
  std::size_t right = 0;
  double part = 0;
};

// `positions` rise and are not empty.
MapSegment SegmentAt(const std::vector<double>& positions, double at);

}  // namespace huestrip
