#pragma once

// Which pixels of a picture an export samples. The loader keeps only these,
// so that a picture costs memory for one line of it, not for all its rows.

#include <array>
#include <cstdint>
#include <optional>

namespace huestrip {

enum class SampleLine {
  row,       // one pixel row, left to right
  column,    // one pixel column, from the bottom row up
  straight,  // a straight line from one pixel's centre to another's
};

struct SampleChoice {
  SampleLine line = SampleLine::row;
  // Counted from the top row or the left column. Without an index: row 1,
  // or row 0 of a picture one row high.
  std::optional<std::int64_t> index;
  // A straight line's ends: x0, y0, x1, y1, from the top left pixel.
  std::array<std::int64_t, 4> ends{};
  // Each sample the mean of this many lines across the line (1: the line
  // alone), cut where the picture ends.
  std::int64_t band = 1;
};

// The row or column the choice names in a picture of this size: its index,
// or without one line 1 (line 0 of a picture one line across). The index may
// lie outside the picture.
constexpr std::int64_t ChosenLineIndex(const SampleChoice& sample, std::int64_t width, std::int64_t height) {
  const std::int64_t across = sample.line == SampleLine::row ? height : width;
  return sample.index.value_or(across == 1 ? 0 : 1);
}

}  // namespace huestrip
