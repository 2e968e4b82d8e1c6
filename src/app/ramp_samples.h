#pragma once

// The pixels an export samples: one row left to right, or one column from the
// bottom row up, each with its colour, its alpha and its ramp position.

#include <cstdint>
#include <vector>

#include "image/image_store.h"
#include "image/sample_choice.h"
#include "text/text.h"

namespace huestrip {

struct SampledPixel {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 255;  // 255 for a picture without alpha
  double position = 0.0;
};

struct RampSamples {
  std::vector<SampledPixel> pixels;
  // False without pixel access: no picture, an icon, no memory.
  bool pixelsRead = false;
  // The chosen row or column is not in the picture; nothing was read.
  bool lineOutside = false;
};

// The row or column the choice names in a picture this high: the given
// index, or row 1 (row 0 of a picture one row high) without one.
std::int64_t SampledLineIndex(const SampleChoice& choice, std::int64_t height);

// Reads the chosen line of the image in a pixel session of its own.
RampSamples SampleRamp(ImageHandle image, const SampleChoice& choice);

// "sky.png has no row 9 (41 x 9)".
Text MissingLineText(const Text& fileName, const SampleChoice& choice, std::int64_t width, std::int64_t height);

}  // namespace huestrip
