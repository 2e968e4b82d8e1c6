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

// What a sampled line holds for a ramp. A border, a margin or a cleared
// area gives none, which the user should hear of.
enum class LineContent {
  ramp,         // at least two colours, as written
  oneColour,    // every sample the same colour (and alpha, when it is written)
  transparent,  // every sample fully transparent
};

// Judges the samples as the files will show them: alpha counts only when it
// is written.
LineContent JudgeLine(const RampSamples& ramp, bool alphaWritten);

// "row 1", "column 3": the sampled line, as messages name it.
Text SampledLineText(const SampleChoice& choice, std::int64_t width, std::int64_t height);

// "sky.png has no row 9 (41 x 9)".
Text MissingLineText(const Text& fileName, const SampleChoice& choice, std::int64_t width, std::int64_t height);

}  // namespace huestrip
