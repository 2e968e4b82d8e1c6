#pragma once

// One line of a picture as a value: what an export samples, taken out of
// the picture whole and handed down the export by value.

#include <cstdint>
#include <vector>

#include "image/sample_choice.h"

namespace huestrip {

// A pixel at the picture's own precision: each channel from 0 to
// 2^bitDepth - 1 of the line it belongs to.
struct LinePixel {
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t alpha = 0;  // the top of the range for a picture without alpha
};

struct SampledLine {
  std::int64_t width = 0;  // of the picture
  std::int64_t height = 0;
  SampleLine line = SampleLine::row;
  std::int64_t index = 0;  // the row from the top, or the column from the left
  bool hasAlpha = false;
  int bitDepth = 8;  // of every channel of `pixels`: 8, or 16
  // In ramp order: a row from the left, a column from the bottom row up, so
  // that a column's map fits gradient y with 0 at the horizon; a straight
  // line from its first end.
  std::vector<LinePixel> pixels;
  // How many lines of a band the samples averaged: fewer than the band
  // where the picture's edge cuts it.
  std::int64_t fewestAveraged = 1;
  std::int64_t mostAveraged = 1;
  // Whether the picture's own colour profile turned the colours into sRGB.
  bool profileApplied = false;
};

// A channel as the 8 bits the output texts are made of: its high byte.
constexpr int EightBitChannel(std::uint16_t value, int bitDepth) { return value >> (bitDepth - 8); }

}  // namespace huestrip
