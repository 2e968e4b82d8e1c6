#pragma once

// The sink of an export that averages a band across its line, or samples a
// straight line: it keeps the pixels that the line's samples take and
// nothing else, so that a picture costs memory for the band, not for all
// its rows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode_progress.h"
#include "image/row_sink.h"
#include "image/sample_choice.h"
#include "image/sample_points.h"
#include "image/sampled_line.h"

namespace huestrip {

class BandSink final : public RowSink {
 public:
  // `progress`, when not null, hears of every row decoded.
  BandSink(const SampleChoice& choice, BandLight light, DecodeProgress* progress = nullptr)
      : choice_(choice), light_(light), progress_(progress) {}

  // outsidePicture when the picture lacks the line (a straight line's end
  // outside it), tooLarge without memory for the band.
  LoadProblem Begin(const PixelLayout& layout) override;
  std::byte* RowBuffer(std::int64_t y) override;
  void RowDone(std::int64_t y) override;
  void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) override;
  void ExpectPasses(int passes) override { passes_ = passes; }

  // One sample a point of the line, each the mean of the band's pixels
  // that the picture holds; the colours first converted with `profile`
  // when one is given. Before Begin, only the size is known.
  SampledLine TakeLine(bool hasAlpha, std::span<const std::byte> profile = {});

 private:
  // The kept points of row y: a range of byRow_.
  std::span<const std::int64_t> PointsOfRow(std::int64_t y) const;
  std::size_t PixelBytes() const;
  // A point's kept pixel, and its pixel in the row being decoded.
  std::byte* KeptPixel(std::int64_t point);
  std::byte* RowPixel(std::int64_t point);

  SampleChoice choice_;
  BandLight light_;
  PixelLayout layout_;
  SamplePoints points_;
  std::vector<std::int64_t> byRow_;     // indices of the inside points, by row and then column
  std::vector<std::int64_t> rowStart_;  // where each row's points begin in byRow_; one more than the rows
  std::vector<std::byte> kept_;         // one pixel of the layout a point
  std::vector<std::byte> scratch_;      // a row
  DecodeProgress* progress_;
  int passes_ = 1;
  std::int64_t rowsDone_ = 0;
};

// Converts the pixels' colours from the profile's space to sRGB; false, with
// the colours as they were, for a profile that cannot be used.
bool ApplyProfile(std::span<const std::byte> profile, std::span<BandPixel> pixels, int bitDepth);

// The line's points before the band: a row left to right, a column from the
// bottom row up, or the straight line from its first end. Nothing when a
// straight line's end lies outside the picture.
std::optional<std::vector<PixelPoint>> LinePoints(const SampleChoice& choice, std::int64_t width, std::int64_t height);

}  // namespace huestrip
