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
};

// Reads the chosen line of the image, which the load kept, in a pixel
// session of its own.
RampSamples SampleRamp(ImageHandle image, const SampleChoice& choice);

// "sky.png has no row 9 (41 x 9)".
Text MissingLineText(const Text& fileName, const SampleChoice& choice, std::int64_t width, std::int64_t height);

}  // namespace huestrip
