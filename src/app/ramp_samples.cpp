#include "app/ramp_samples.h"

#include "app/output_texts.h"
#include "text/number_text.h"

namespace huestrip {
namespace {

constexpr std::int64_t kDefaultRow = 1;

struct LineExtent {
  std::int64_t index = 0;
  std::int64_t count = 0;   // pixels along the line
  std::int64_t across = 0;  // lines of its kind in the picture: its rows, or its columns
};

LineExtent ExtentOf(const SampleChoice& choice, std::int64_t width, std::int64_t height) {
  if (choice.line == SampleLine::column) return {SampledLineIndex(choice, height), height, width};
  return {SampledLineIndex(choice, height), width, height};
}

SampledPixel ReadSample(std::int64_t x, std::int64_t y) {
  const Colour colour = ReadPixel(x, y);
  return {RedOf(colour), GreenOf(colour), BlueOf(colour), ReadAlpha(x, y), 0.0};
}

}  // namespace

std::int64_t SampledLineIndex(const SampleChoice& choice, std::int64_t height) {
  if (choice.index) return *choice.index;
  if (choice.line == SampleLine::column) return 0;
  // A picture one row high has no row 1; its only row is sampled instead.
  return height == 1 ? 0 : kDefaultRow;
}

RampSamples SampleRamp(ImageHandle image, const SampleChoice& choice) {
  RampSamples result;
  const std::int64_t width = ImagePixelWidth(image);
  const std::int64_t height = ImagePixelHeight(image);
  const LineExtent line = ExtentOf(choice, width, height);
  // A picture that did not load has no lines to miss.
  if (width > 0 && height > 0 && (line.index < 0 || line.index >= line.across)) {
    result.lineOutside = true;
    return result;
  }
  result.pixelsRead = StartPixelSession(MakePixelTarget(image)) != 0;
  if (!result.pixelsRead) return result;
  result.pixels.reserve(static_cast<std::size_t>(line.count));
  for (std::int64_t step = 0; step < line.count; ++step) {
    // A column runs from the bottom row up, so that its map fits gradient y
    // with 0 at the horizon.
    SampledPixel pixel = choice.line == SampleLine::column ? ReadSample(line.index, height - 1 - step)
                                                           : ReadSample(step, line.index);
    pixel.position = RampPosition(step, line.count);
    result.pixels.push_back(pixel);
  }
  StopPixelSession();
  return result;
}

Text MissingLineText(const Text& fileName, const SampleChoice& choice, std::int64_t width, std::int64_t height) {
  const Text line = choice.line == SampleLine::column ? u" has no column " : u" has no row ";
  return fileName + line + FormatInteger(SampledLineIndex(choice, height)) + u" (" + FormatInteger(width) + u" x " +
         FormatInteger(height) + u")";
}

}  // namespace huestrip
