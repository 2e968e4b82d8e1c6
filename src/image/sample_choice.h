#pragma once

// Which pixels of a picture an export samples. The loader keeps only these,
// so that a picture costs memory for one line of it, not for all its rows.

#include <cstdint>
#include <optional>

namespace huestrip {

enum class SampleLine {
  row,     // one pixel row, left to right
  column,  // one pixel column, from the bottom row up
};

struct SampleChoice {
  SampleLine line = SampleLine::row;
  // Counted from the top row or the left column. Without an index: row 1,
  // or row 0 of a picture one row high.
  std::optional<std::int64_t> index;
};

}  // namespace huestrip
