// libFuzzer target: arbitrary bytes as a picture file, loaded once sampling a
// row and once a column, with the line chosen from the input's last byte, so
// the sanitizers see every row the decoders write into the line's sink.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/picture_load.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  const std::int64_t index = size > 0 ? data[size - 1] % 4 : 0;
  for (const huestrip::SampleLine line : {huestrip::SampleLine::row, huestrip::SampleLine::column}) {
    const huestrip::LineLoad load = huestrip::LoadSampledLine(bytes, {line, index});
    // A line that loads holds one pixel for each step along it.
    const std::int64_t along = line == huestrip::SampleLine::row ? load.line.width : load.line.height;
    if (load.problem == huestrip::LoadProblem::none && static_cast<std::int64_t>(load.line.pixels.size()) != along)
      __builtin_trap();
  }
  return 0;
}
