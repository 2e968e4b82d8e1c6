/*
 * Reads one row or column of an image into ordered samples, then judges and names that line.
 * SampleRamp opens and closes the pixel session within which ReadSample runs; JudgeLine needs only
 * the stored samples. The text functions find the line through the same ChosenLineIndex call as
 * the sampler, so given the same size a message names the line that was read.
 */
#include "app/ramp_samples.h"

#include <algorithm>

#include "app/output_texts.h"
#include "text/number_text.h"

namespace huestrip {
namespace {

// Position stays 0 here because it depends on the step along the line, which only SampleRamp
// knows.
SampledPixel ReadSample(std::int64_t x, std::int64_t y) {
  const Colour colour = ReadPixel(x, y);
  return {RedOf(colour), GreenOf(colour), BlueOf(colour), ReadAlpha(x, y), 0.0};
}

}  // namespace

RampSamples SampleRamp(ImageHandle image, const SampleChoice& choice) {
  RampSamples result;
  const std::int64_t width = ImagePixelWidth(image);
  const std::int64_t height = ImagePixelHeight(image);
  const bool column = choice.line == SampleLine::column;
  const std::int64_t index = ChosenLineIndex(choice, width, height);
  const std::int64_t count = column ? height : width;  // pixels along the line
  // The memory comes first: when it runs out, no pixel session is left open.
  if (count > 0) result.pixels.reserve(static_cast<std::size_t>(count));
  result.pixelsRead = StartPixelSession(MakePixelTarget(image)) != 0;
  if (!result.pixelsRead) return result;
  for (std::int64_t step = 0; step < count; ++step) {
    // A column runs from the bottom row up, so that its map fits gradient y
    // with 0 at the horizon.
    SampledPixel pixel = column ? ReadSample(index, height - 1 - step) : ReadSample(step, index);
    // Position follows the step, not y: in a column of 5 pixels, step 0 reads y = 4 at position 0
    // and step 4 reads y = 0 at position 1.
    pixel.position = RampPosition(step, count);
    result.pixels.push_back(pixel);
  }
  StopPixelSession();
  return result;
}

LineContent JudgeLine(const RampSamples& ramp, bool alphaWritten) {
  const std::vector<SampledPixel>& pixels = ramp.pixels;
  // Must come first: all_of is true for no pixels, which would report transparent, and front()
  // needs an element.
  if (pixels.empty()) return LineContent::ramp;
  const auto clear = [](const SampledPixel& pixel) { return pixel.alpha == 0; };
  // Tested before the colours and whatever alphaWritten says, so a fully clear line of one colour
  // counts as transparent, not oneColour.
  if (std::all_of(pixels.begin(), pixels.end(), clear)) return LineContent::transparent;
  const SampledPixel& first = pixels.front();
  const auto same = [&](const SampledPixel& pixel) {
    return pixel.red == first.red && pixel.green == first.green && pixel.blue == first.blue &&
           (!alphaWritten || pixel.alpha == first.alpha);
  };
  return std::all_of(pixels.begin(), pixels.end(), same) ? LineContent::oneColour : LineContent::ramp;
}

Text SampledLineText(const SampleChoice& choice, std::int64_t width, std::int64_t height) {
  const Text line = choice.line == SampleLine::column ? u"column " : u"row ";
  return line + FormatInteger(ChosenLineIndex(choice, width, height));
}

Text MissingLineText(const Text& fileName, const SampleChoice& choice, std::int64_t width, std::int64_t height) {
  return fileName + u" has no " + SampledLineText(choice, width, height) + u" (" + FormatInteger(width) + u" x " +
         FormatInteger(height) + u")";
}

}  // namespace huestrip
