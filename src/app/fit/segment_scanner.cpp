/*
 * Prepares what the scans of a row read: light tables for srgb channels, the kept bands of each
 * pixel, and a tree of hulls over blocks of pixels. Tables are filled at once, by the constructor
 * and whenever tolerances are set. Bands and hulls are mutable caches that const scans fill on
 * demand, so new tolerances must mark both stale. ScanPast asks for the bands first; a long known
 * run then goes through PrepareHulls and BuildHulls before Tangent searches the result.
 */
#include "app/fit/segment_scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "image/srgb_curve.h"

namespace huestrip::fit {

SegmentScanner::SegmentScanner(std::span<const RampSample> samples, int channels, RampInterpolation interpolation,
                               int decimals)
    : samples_(samples),
      width_(static_cast<std::int64_t>(samples.size())),
      channels_(std::clamp(channels, 3, 4)),
      written_(decimals) {
  for (int channel = 0; channel < channels_; ++channel)
    (IsSrgbChannel(channel, interpolation) ? srgbChannels_ : linearChannels_).push_back(channel);
  if (!srgbChannels_.empty())
    for (std::int32_t value = 0; value <= 1000; ++value)
      light_[static_cast<std::size_t>(value)] = SrgbToLight(value / 1000.0);
  // Only a pointer is kept, so the table must outlive the scanner; while it is null, WrittenLight
  // reads light_ instead.
  if (!srgbChannels_.empty() && written_.Decimals() > 3) writtenLight_ = WrittenLightTable(written_.Decimals()).data();
}

double SegmentScanner::FinerWrittenLight(std::int64_t pixel, std::size_t channel) const {
  const std::int64_t count = written_.Count(samples_[static_cast<std::size_t>(pixel)], channel);
  // The cap keeps a count above full from reading past the table's end.
  return writtenLight_[static_cast<std::size_t>(std::min(count, written_.CountsPerChannel()))];
}

void SegmentScanner::SetTolerances(std::int64_t colourUnits, std::int64_t fourthUnits) {
  tolerances_ = {colourUnits, colourUnits, colourUnits, fourthUnits};
  // Zero leaves make PrepareHulls start over, as hulls built from the old bands would allow the
  // wrong slopes.
  hullLeaves_ = 0;
  boundsReady_ = false;
  if (srgbChannels_.empty()) return;
  const double band = static_cast<double>(colourUnits) / static_cast<double>(kFullChannelUnits);
  band_ = band;
  // The own values of 8-bit pixels, which most rows have, have tables too.
  for (std::size_t value = 0; value < 256; ++value) {
    // Clamped before the conversion: with a band of 0.1, value 51 (0.2) spans 0.1 to 0.3, but
    // value 0 spans 0 to 0.1.
    lowByteLight_[value] = SrgbToLight(std::max(0.0, static_cast<double>(value) / 255.0 - band));
    highByteLight_[value] = SrgbToLight(std::min(1.0, static_cast<double>(value) / 255.0 + band));
  }
  for (std::int32_t thousandths = 0; thousandths <= 1000; ++thousandths) {
    const double value =
        static_cast<double>(thousandths * kUnitsPerThousandth) / static_cast<double>(kFullChannelUnits);
    lowLight_[static_cast<std::size_t>(thousandths)] = SrgbToLight(std::max(0.0, value - band));
    highLight_[static_cast<std::size_t>(thousandths)] = SrgbToLight(std::min(1.0, value + band));
  }
}

void SegmentScanner::PrepareBounds() const {
  // Set even when nothing is kept, so that later scans do not come back here; SrgbBand then works
  // out each band as asked.
  boundsReady_ = true;
  bounds_.clear();
  // Wider rows get bounded searches, which scan each pixel a few times.
  if (srgbChannels_.empty() || width_ > kRampFitExactWidth) return;
  std::vector<double> kept(static_cast<std::size_t>(width_ * 6));
  // TightenSrgb reads a pixel's six bounds in this order: pixel 2, channel 1, top is at (2 * 3 +
  // 1) * 2 + 1 = 15.
  for (std::int64_t k = 0; k < width_; ++k)
    for (std::size_t c = 0; c < 3; ++c)
      for (int side = 0; side < 2; ++side)
        kept[static_cast<std::size_t>((k * 3 + static_cast<std::int64_t>(c)) * 2 + side)] =
            WorkedOutSrgbBound(k, c, side);
  bounds_ = std::move(kept);
}

void SegmentScanner::PrepareHulls() const {
  const std::uint64_t version = tube_ != nullptr ? tube_->Version() : 0;
  // A new tube version means other boxes, and so other bounds under the hulls, even at the same
  // tolerances.
  if (hullLeaves_ > 0 && version == hullVersion_) return;
  hullVersion_ = version;
  const std::int64_t blocks = (width_ + kHullBlock - 1) / kHullBlock;
  // Node 1 is the root and node n has children 2n and 2n + 1, so the leaves must be a power of
  // two: 13 blocks get 16 leaves and 32 slots, slot 0 unused.
  hullLeaves_ = 1;
  while (hullLeaves_ < blocks) hullLeaves_ *= 2;
  hulls_.assign(static_cast<std::size_t>(2 * hullLeaves_), {});
  hullPool_.clear();
}

template <bool kSrgb>
bool SegmentScanner::Drops(std::size_t c, int side, std::int64_t a, std::int64_t b, std::int64_t d) const {
  // Whether b lies on or beyond the line from a to d, away from the hull's outside.
  if constexpr (kSrgb) {
    const double ya = SrgbBound(a, c, side), yb = SrgbBound(b, c, side), yd = SrgbBound(d, c, side);
    // Slopes compared without dividing, which needs a < b < d. On side 0, heights 0, 1, 4 at
    // pixels 0, 1, 2 give 2 <= 4, so b goes; a point on the line goes too.
    const double left = (yb - ya) * static_cast<double>(d - a), right = (yd - ya) * static_cast<double>(b - a);
    return side == 0 ? left <= right : left >= right;
  } else {
    const std::int64_t ya = LinearBound(a, c, side), yb = LinearBound(b, c, side), yd = LinearBound(d, c, side);
    const std::int64_t left = (yb - ya) * (d - a), right = (yd - ya) * (b - a);
    return side == 0 ? left <= right : left >= right;
  }
}

void SegmentScanner::BuildHulls(std::size_t node) const {
  if (hulls_[node].built) return;
  const bool leaf = node >= static_cast<std::size_t>(hullLeaves_);
  // Children come first because hullScratch_ is shared: a recursive call further down would
  // overwrite a hull in the making.
  if (!leaf) {
    BuildHulls(2 * node);
    BuildHulls(2 * node + 1);
  }
  for (int channel = 0; channel < channels_; ++channel) {
    const auto c = static_cast<std::size_t>(channel);
    const bool srgb = std::find(srgbChannels_.begin(), srgbChannels_.end(), channel) != srgbChannels_.end();
    for (int side = 0; side < 2; ++side) {
      hullScratch_.clear();
      const auto add = [&](std::int64_t k) {
        // One new point can hide several earlier ones, so the test repeats; pixels must arrive in
        // rising order.
        while (hullScratch_.size() >= 2 &&
               (srgb ? Drops<true>(c, side, hullScratch_.end()[-2], hullScratch_.back(), k)
                     : Drops<false>(c, side, hullScratch_.end()[-2], hullScratch_.back(), k)))
          hullScratch_.pop_back();
        hullScratch_.push_back(static_cast<std::int32_t>(k));
      };
      if (leaf) {
        const std::int64_t from = (static_cast<std::int64_t>(node) - hullLeaves_) * kHullBlock;
        // Leaves past the row's last block get empty hulls, which Narrow never searches, as it
        // visits whole blocks only.
        for (std::int64_t k = from; k < std::min(width_, from + kHullBlock); ++k) add(k);
      } else {
        // A point off its child's hull cannot be on the parent's, so merging the two hulls is
        // enough; left before right keeps the order.
        for (const std::size_t child : {2 * node, 2 * node + 1}) {
          const HullSpan& part = hulls_[child].spans[c][static_cast<std::size_t>(side)];
          for (std::uint32_t n = 0; n < part.length; ++n) add(hullPool_[part.offset + n]);
        }
      }
      // Taken before the insert, while the pool's size is still the offset where this hull will
      // start.
      hulls_[node].spans[c][static_cast<std::size_t>(side)] = {static_cast<std::uint32_t>(hullPool_.size()),
                                                              static_cast<std::uint32_t>(hullScratch_.size())};
      hullPool_.insert(hullPool_.end(), hullScratch_.begin(), hullScratch_.end());
    }
  }
  hulls_[node].built = true;
}

}  // namespace huestrip::fit
