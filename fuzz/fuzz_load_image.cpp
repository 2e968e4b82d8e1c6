// libFuzzer target: arbitrary bytes as a picture file. Whatever loads is read
// pixel by pixel, the way the export run reads a row, and released again, so
// the sanitizers see what the decoders write and where each pixel read lands.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_store.h"

namespace {

// A few bytes can describe a huge picture that decodes to black (a BMP whose
// rows are left undecoded, or a short run-length stream). Past this many
// pixels only the edge rows and every 64th row are read, which still reaches
// both ends of the pixel memory without turning one input into a minute.
constexpr std::int64_t kEveryPixelLimit = std::int64_t{1} << 22;

bool RowIsRead(std::int64_t y, std::int64_t width, std::int64_t height) {
  return width * height <= kEveryPixelLimit || y <= 1 || y >= height - 2 || y % 64 == 0;
}

// Reads the pixels of the picture; the sum keeps the reads from being dropped.
std::int64_t ReadEveryPixel(huestrip::ImageHandle image) {
  const std::int64_t width = huestrip::ImagePixelWidth(image);
  const std::int64_t height = huestrip::ImagePixelHeight(image);
  if (huestrip::StartPixelSession(huestrip::MakePixelTarget(image)) == 0) {
    return 0;
  }
  std::int64_t sum = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    if (!RowIsRead(y, width, height)) {
      continue;
    }
    for (std::int64_t x = 0; x < width; ++x) {
      const huestrip::Colour colour = huestrip::ReadPixel(x, y);
      sum += huestrip::RedOf(colour) + huestrip::GreenOf(colour) + huestrip::BlueOf(colour);
    }
  }
  huestrip::StopPixelSession();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    huestrip::StartImageInput();
    return true;
  }();
  (void)started;
  huestrip::LoadProblem problem = huestrip::LoadProblem::none;
  const huestrip::ImageHandle image =
      huestrip::LoadImageMemory(-1, std::as_bytes(std::span(data, size)), &problem);
  if (image != 0) {
    volatile std::int64_t sink = ReadEveryPixel(image);
    (void)sink;
    huestrip::ReleaseImage(image);
  }
  return 0;
}
