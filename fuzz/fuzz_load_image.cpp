// libFuzzer target: arbitrary bytes as a picture file, loaded once sampling a
// row and once a column, with the line chosen from the input's last byte,
// then along a band of lines and along a straight line across the picture
// with a band across it, so the sanitizers see every row the decoders write
// into each kind of sink, and the profile of a picture that carries one
// applied.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/picture_load.h"

namespace {

// A line that loads holds one pixel for each step along it.
void CheckLength(const huestrip::LineLoad& load, std::int64_t along) {
  if (load.problem == huestrip::LoadProblem::none && static_cast<std::int64_t>(load.line.pixels.size()) != along)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const std::uint8_t last = size > 0 ? data[size - 1] : 0;
  const std::int64_t index = last % 4;
  std::int64_t width = 0;
  std::int64_t height = 0;
  for (const huestrip::SampleLine line : {huestrip::SampleLine::row, huestrip::SampleLine::column}) {
    const huestrip::LineLoad load = huestrip::LoadSampledLine(bytes, {line, index});
    CheckLength(load, line == huestrip::SampleLine::row ? load.line.width : load.line.height);
    width = load.line.width;
    height = load.line.height;
  }
  if (width <= 0 || height <= 0) return 0;
  const huestrip::LineReading reading{last & 16 ? huestrip::BandLight::linear : huestrip::BandLight::asStored,
                                      (last & 32) != 0};
  huestrip::SampleChoice band{last & 8 ? huestrip::SampleLine::column : huestrip::SampleLine::row, index};
  band.band = 1 + last % 7;
  CheckLength(huestrip::LoadSampledLine(bytes, band, reading),
              band.line == huestrip::SampleLine::row ? width : height);
  // From a corner to a point chosen by the last byte, with a band of up to 5.
  huestrip::SampleChoice straight;
  straight.line = huestrip::SampleLine::straight;
  straight.ends = {0, height - 1, std::min<std::int64_t>(width - 1, last * 3), std::min<std::int64_t>(height - 1, last % 13)};
  straight.band = 1 + last % 5;
  CheckLength(huestrip::LoadSampledLine(bytes, straight, reading),
              std::max(straight.ends[2] - straight.ends[0], straight.ends[1] - straight.ends[3]) + 1);
  return 0;
}
