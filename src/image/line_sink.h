#pragma once

// The sink of an export: it keeps the pixels of one row or one column and
// nothing else, so that a picture costs memory for one line of it, not for
// all its rows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/decode_progress.h"
#include "image/row_sink.h"
#include "image/sample_choice.h"
#include "image/sampled_line.h"

namespace huestrip {

class LineSink final : public RowSink {
 public:
  // `progress`, when not null, hears of every row decoded.
  explicit LineSink(const SampleChoice& choice, DecodeProgress* progress = nullptr)
      : choice_(choice), progress_(progress) {}

  // outsidePicture when the picture has no such line, tooLarge without
  // memory for it.
  LoadProblem Begin(const PixelLayout& layout) override;
  std::byte* RowBuffer(std::int64_t y) override;
  void RowDone(std::int64_t y) override;
  void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) override;
  void ExpectPasses(int passes) override { passes_ = passes; }

  // The line the choice names, its pixels once every row is decoded: with
  // alpha only when the picture has it. Before Begin, only the size is
  // known.
  SampledLine TakeLine(bool hasAlpha);

 private:
  std::byte* KeptPixel(std::int64_t x, std::int64_t y);

  SampleChoice choice_;
  PixelLayout layout_;
  std::int64_t index_ = 0;
  std::vector<std::byte> kept_;     // the line, in the picture's order
  std::vector<std::byte> scratch_;  // a row that is not the line
  DecodeProgress* progress_;
  int passes_ = 1;
  std::int64_t rowsDone_ = 0;
};

}  // namespace huestrip
