// libFuzzer target: arbitrary bytes as a picture file, loaded once sampling a
// row and once a column, with the line chosen from the input's last byte. What
// loads is read along its kept line and off it, and released again, so the
// sanitizers see what the decoders write and where each pixel read lands.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_store.h"

namespace {

// Reads the kept line and one pixel on either side of it; the sum keeps the
// reads from being dropped.
std::int64_t ReadKeptLine(const huestrip::LoadResult& loaded, const huestrip::SampleChoice& sample,
                          std::int64_t index) {
  if (huestrip::StartPixelSession(huestrip::MakePixelTarget(loaded.image)) == 0) return 0;
  const bool row = sample.line == huestrip::SampleLine::row;
  const std::int64_t length = row ? loaded.width : loaded.height;
  std::int64_t sum = 0;
  for (std::int64_t at = 0; at < length; ++at) {
    for (std::int64_t across = index - 1; across <= index + 1; ++across) {
      const std::int64_t x = row ? at : across;
      const std::int64_t y = row ? across : at;
      const huestrip::Colour colour = huestrip::ReadPixel(x, y);
      sum += huestrip::RedOf(colour) + huestrip::GreenOf(colour) + huestrip::BlueOf(colour) +
             huestrip::ReadAlpha(x, y);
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
  const auto bytes = std::as_bytes(std::span(data, size));
  const std::int64_t index = size > 0 ? data[size - 1] % 4 : 0;
  for (const huestrip::SampleLine line : {huestrip::SampleLine::row, huestrip::SampleLine::column}) {
    const huestrip::SampleChoice sample{line, index};
    const huestrip::LoadResult loaded = huestrip::LoadImageMemory(-1, bytes, sample);
    if (loaded.image != 0) {
      volatile std::int64_t sink = ReadKeptLine(loaded, sample, index);
      (void)sink;
      huestrip::ReleaseImage(loaded.image);
    }
  }
  return 0;
}
