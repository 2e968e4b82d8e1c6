// libFuzzer target: arbitrary bytes as a picture file. Whatever loads is read
// pixel by pixel, the way the export run reads a row, and released again, so
// the sanitizers see what the decoders write and where each pixel read lands.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_store.h"

namespace {

// A few bytes can describe a huge picture that decodes to black (a BMP whose
// rows are left undecoded, or a short run-length stream). Up to kEveryPixel
// pixels every one is read; beyond that both ends of each direction and an
// even spread between them, which still reaches the first and last bytes of
// the pixel memory without turning one input into a minute.
constexpr std::int64_t kEveryPixel = std::int64_t{1} << 22;

struct Sampling {
  std::int64_t count;
  std::int64_t ends;  // this many at each end are always read
  std::int64_t step;  // and every step-th one between them

  std::int64_t Next(std::int64_t at) const {
    if (at + 1 < ends || at + 1 >= count - ends) return at + 1;
    const std::int64_t spread = (at / step + 1) * step;
    return spread < count - ends ? spread : count - ends;
  }
};

Sampling Every(std::int64_t count) { return {count, count, 1}; }

// Reads the pixels of the picture; the sum keeps the reads from being dropped.
std::int64_t ReadEveryPixel(huestrip::ImageHandle image) {
  const std::int64_t width = huestrip::ImagePixelWidth(image);
  const std::int64_t height = huestrip::ImagePixelHeight(image);
  if (huestrip::StartPixelSession(huestrip::MakePixelTarget(image)) == 0) {
    return 0;
  }
  const bool everyPixel = width <= kEveryPixel && height <= kEveryPixel / (width > 0 ? width : 1);
  const Sampling rows = everyPixel || height <= 64 ? Every(height) : Sampling{height, 2, height / 64};
  const Sampling columns = everyPixel || width <= 65536 ? Every(width) : Sampling{width, 4096, width / 4096};
  std::int64_t sum = 0;
  for (std::int64_t y = 0; y < height; y = rows.Next(y)) {
    for (std::int64_t x = 0; x < width; x = columns.Next(x)) {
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
