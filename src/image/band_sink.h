#pragma once

// The sink of an export that averages a band across its line, or samples a
// straight line. Where the rows come from the top down, once each, it adds
// every pixel to its sample's running sum as its row goes by, so that a
// band of any width costs memory for the line alone; otherwise (an
// interlaced PNG, a run-length BMP) it keeps the band's pixels inside the
// picture until the last row, and sums them then, in the same order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/colour_profile.h"
#include "image/decode_progress.h"
#include "image/row_sink.h"
#include "image/sample_choice.h"
#include "image/sample_points.h"
#include "image/sampled_line.h"

namespace huestrip {

// Whether the band's pixels go through the picture's own profile (the
// layout's, when it fits the picture) before they are averaged.
enum class BandProfile { asStored, toSrgb };

class BandSink final : public RowSink {
 public:
  // `progress`, when not null, hears of every row decoded.
  BandSink(const SampleChoice& choice, BandLight light, DecodeProgress* progress = nullptr,
           BandProfile profile = BandProfile::asStored)
      : choice_(choice), light_(light), profile_(profile), progress_(progress) {}

  // outsidePicture when the picture lacks the line (a straight line's end
  // outside it), tooLarge without memory for the line or the kept band.
  LoadProblem Begin(const PixelLayout& layout) override;
  std::byte* RowBuffer(std::int64_t y) override;
  void RowDone(std::int64_t y) override;
  void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) override;
  void ExpectPasses(int passes) override { passes_ = passes; }

  // One sample a point of the line, each the mean of the band's pixels
  // that the picture holds. Before Begin, only the size is known.
  SampledLine TakeLine(bool hasAlpha);

 private:
  // Offsets across the line from its point `sample` that land inside the
  // picture: a range, as the line's points are inside and the picture is
  // convex; nothing for none.
  struct OffsetRange {
    std::int64_t first = 0;
    std::int64_t last = -1;
  };
  OffsetRange InsideOffsets(std::int64_t sample) const;
  PixelPoint Centre(std::int64_t sample) const;
  bool Inside(PixelPoint point) const;
  std::uint16_t Top() const;
  BandPixel PixelAt(const std::byte* pixel, bool alpha) const;

  void BeginRunning();
  void BeginKept();
  void SumRow(std::int64_t y);
  // Adds a pixel to a sample's sum; the pixels wait in a small batch, so
  // that a profile converts many at once.
  void Add(std::int64_t sample, const BandPixel& pixel);
  void AddWaiting();

  // The kept points of row y: a range of byRow_.
  std::span<const std::int64_t> KeptOfRow(std::int64_t y) const;
  std::byte* KeptPixel(std::int64_t point);
  std::byte* RowPixel(std::int64_t x);

  SampleChoice choice_;
  BandLight light_;
  BandProfile profile_;
  PixelLayout layout_;
  DecodeProgress* progress_;
  int passes_ = 1;
  std::int64_t rowsDone_ = 0;
  bool begun_ = false;

  // The line and its band.
  PixelPoint from_;
  PixelPoint to_;
  std::int64_t samples_ = 0;
  BandNormal normal_;
  std::int64_t firstOffset_ = 0;
  std::int64_t lastOffset_ = 0;
  std::optional<SrgbConversion> conversion_;
  std::vector<std::byte> scratch_;  // a row

  // Running sums: one a sample, and for a line that is neither a row nor a
  // column, each sample's next offset and last one, with the samples that
  // have pixels in rows to come.
  bool running_ = false;
  std::vector<BandSum> sums_;
  OffsetRange shared_;  // the inside offsets of every sample of a row or a column
  std::vector<std::int32_t> nextOffset_;
  std::vector<std::int32_t> finalOffset_;
  std::vector<std::int32_t> waitingToStart_;  // by the row of their first pixel, the latest first
  std::vector<std::int32_t> active_;
  std::vector<std::int64_t> batchSamples_;
  std::vector<BandPixel> batchPixels_;

  // Kept pixels: the band's points inside the picture, sample by sample.
  std::vector<PixelPoint> keptPoints_;
  std::vector<std::int64_t> sampleStart_;  // where each sample's points begin; one more than the samples
  std::vector<std::int64_t> byRow_;        // indices of the kept points, by row and then column
  std::vector<std::int64_t> rowStart_;     // where each row's points begin in byRow_; one more than the rows
  std::vector<std::byte> kept_;            // one pixel of the layout a kept point
};

// Converts the pixels' colours from the profile's space to sRGB; false, with
// the colours as they were, for a profile that cannot be used.
bool ApplyProfile(std::span<const std::byte> profile, std::span<BandPixel> pixels, int bitDepth);

// The line's points before the band: a row left to right, a column from the
// bottom row up, or the straight line from its first end. Nothing when a
// straight line's end lies outside the picture.
std::optional<std::vector<PixelPoint>> LinePoints(const SampleChoice& choice, std::int64_t width, std::int64_t height);

// The ends of that line, first and last.
std::optional<std::array<PixelPoint, 2>> LineEnds(const SampleChoice& choice, std::int64_t width, std::int64_t height);

}  // namespace huestrip
