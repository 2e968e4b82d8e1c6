#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "app/fit/delta_e_bound.h"
#include "app/fit/fit_units.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {

// A slope bound as a fraction over a positive pixel span; a span of 0 stands
// for an unbounded side (-1/0 below, +1/0 above).
struct SlopeBound {
  std::int64_t numerator;
  std::int64_t span;
};

// Which segments from a start pixel stay within the tolerance. Each later
// pixel k confines the slope of each channel (per pixel, in the space where
// POV-Ray interpolates) to an interval; a segment i -> j fits when j's own
// slope lies inside the intervals of every pixel between, and no segment
// longer fits once the intervals leave nothing.
class SegmentScanner {
 public:
  // The map writes each channel with `decimals` decimals (WrittenChannels).
  SegmentScanner(std::span<const RampSample> samples, int channels, RampInterpolation interpolation,
                 int decimals);

  std::int64_t Width() const { return width_; }
  // The cost of every scan so far: pixels looked at, times the channels
  // (an srgb layout one more, for its powers and divisions).
  std::int64_t Scanned() const { return scanned_; }

  void SetTolerance(std::int64_t toleranceUnits) { SetTolerances(toleranceUnits, toleranceUnits); }

  // One tolerance for the colour channels and one for a fourth. The light of
  // each written value's band is a table, as a channel has only 1001 values.
  void SetTolerances(std::int64_t colourUnits, std::int64_t fourthUnits);

  // Calls fits(j) for every j from start + 1 on, up to start + maxSpan, whose
  // segment fits, until fits returns false or no longer segment can fit.
  // wants(j) says whether a search still needs to know of j: fits is asked
  // only of the pixels it wants, so it must take any other as fitting and
  // change nothing. (Under a colour difference that spares the check that
  // costs most, comparing every pixel between.) Returns the pixel by which
  // the slopes left nothing, beyond which no segment fits (the last, once
  // the scan passed it), or Width() where the scan ended before that was
  // known: at any smaller tolerance none fits either, as every pixel's
  // bounds only narrow.
  template <typename Fits, typename Wants = bool (*)(std::int64_t)>
  std::int64_t Scan(std::int64_t start, std::int64_t maxSpan, Fits fits,
                    Wants wants = [](std::int64_t) { return true; }) const {
    return ScanPast(start, maxSpan, fits, [](std::int64_t j) { return j - 1; }, wants);
  }

  // The same for a search that needs to hear of no pixel from j to
  // known(j), the last of a run it has seen already (j - 1 for none): the
  // slopes a long run allows are found from hulls of its pixels' bounds
  // instead of pixel by pixel, so that it costs a few binary searches. Under
  // a colour difference the bounds are the boxes of DeltaETube.
  template <typename Fits, typename Known, typename Wants = bool (*)(std::int64_t)>
  std::int64_t ScanPast(std::int64_t start, std::int64_t maxSpan, Fits fits, Known known,
                        Wants wants = [](std::int64_t) { return true; }) const {
    if (!boundsReady_) PrepareBounds();
    std::int64_t closed = width_;
    if (deltaE_ != nullptr) {
      const std::int64_t pixels = Dispatch<true>(start, known, maxSpan, fits, wants, closed);
      scanned_ += pixels * (channels_ + 1) + deltaE_->TakeComparisons() * kComparisonCost +
                  deltaE_->TakeEstimates() * kEstimateCost;
    } else {
      scanned_ += Dispatch<false>(start, known, maxSpan, fits, wants, closed) *
                  (channels_ + (srgbChannels_.empty() ? 0 : 1));
    }
    return closed;
  }

  void Charge(std::int64_t comparisons, std::int64_t cost = kComparisonCost) const {
    scanned_ += comparisons * cost;
  }
  // The cost of another scanner's scans, which share this one's budget.
  void AddCost(const SegmentScanner& other) const { scanned_ += other.scanned_; }

  // A scan with a colour-difference bound can cost far more than the pixels
  // it passes: it stops once the cost would pass the limit, and Truncated
  // says so until the next limit is set.
  void StopScansAt(std::int64_t limit) const {
    stopAt_ = limit;
    truncated_ = false;
  }
  bool Truncated() const { return truncated_; }

  const std::array<std::int64_t, 4>& Tolerances() const { return tolerances_; }

  // With a fourth channel of transmit or filter, whether each colour
  // channel's deviation counts times how much the pixel shows.
  void WeighByOpacity(bool weighed) {
    weighed_ = weighed && channels_ == 4;
    hullLeaves_ = 0;
    boundsReady_ = false;
  }

  // With a colour-difference bound, a segment must meet it as well.
  void SetDeltaE(const DeltaEBound* bound) {
    deltaE_ = bound;
    tube_ = bound != nullptr ? bound->Tube() : nullptr;
    hullLeaves_ = 0;
  }
  const DeltaEBound* DeltaE() const { return deltaE_; }

 private:
  // What one CIEDE2000 comparison costs, in the units of Scanned.
  static constexpr std::int64_t kComparisonCost = 120;
  // What the estimate of one pixel's difference costs.
  static constexpr std::int64_t kEstimateCost = 2;

  template <bool kDeltaE, typename Fits, typename Known, typename Wants>
  std::int64_t Dispatch(std::int64_t start, Known& known, std::int64_t maxSpan, Fits& fits, Wants& wants,
                        std::int64_t& closed) const {
    if (srgbChannels_.empty())
      return channels_ == 4 ? ScanWith<0, 4, 0, kDeltaE>(start, known, maxSpan, fits, wants, closed)
                            : ScanWith<0, 3, 0, kDeltaE>(start, known, maxSpan, fits, wants, closed);
    return channels_ == 4 ? ScanWith<3, 1, 3, kDeltaE>(start, known, maxSpan, fits, wants, closed)
                          : ScanWith<3, 0, 3, kDeltaE>(start, known, maxSpan, fits, wants, closed);
  }

  // The channel layout is fixed at compile time: this loop is where the fit
  // spends nearly all its time. Linear channels are kLinearFirst onwards,
  // srgb channels 0 to kSrgbCount - 1.
  template <int kLinearFirst, int kLinearCount, int kSrgbCount, bool kDeltaE, typename Fits, typename Known,
            typename Wants>
  std::int64_t ScanWith(std::int64_t start, Known& known, std::int64_t maxSpan, Fits& fits, Wants& wants,
                        std::int64_t& closed) const {
    std::array<SlopeBound, 4> low{}, high{};
    std::array<double, 4> lowSlope{}, highSlope{};
    for (std::size_t c = 0; c < 4; ++c) {
      low[c] = {-1, 0};
      high[c] = {1, 0};
      lowSlope[c] = -std::numeric_limits<double>::infinity();
      highSlope[c] = std::numeric_limits<double>::infinity();
    }
    // Under a colour difference the slopes the pixels' inner boxes allow
    // too: a segment within them passes on the estimate at once. They are
    // given up once a run is passed through the hulls.
    std::array<SlopeBound, 4> lowInner = low, highInner = high;
    std::array<double, 4> lowInnerSlope = lowSlope, highInnerSlope = highSlope;
    bool innerOpen = false;
    if constexpr (kDeltaE) innerOpen = deltaE_->TrustsInnerBoxes();
    // Under a colour difference, the slopes of the tube's directions too,
    // pixel by pixel (a run passed through the hulls leaves them wider).
    constexpr std::size_t kDirections = DeltaETube::kDirections;
    std::array<double, kDirections> lowDirection{}, highDirection{}, originDirection{};
    bool directed = false;
    if constexpr (kDeltaE) {
      directed = tube_ != nullptr && tube_->Directed();
      if (directed) {
        const std::array<double, 3> colour = Written<kSrgbCount>(start);
        for (std::size_t d = 0; d < kDirections; ++d) {
          const auto& n = tube_->Directions()[d];
          originDirection[d] = n[0] * colour[0] + n[1] * colour[1] + n[2] * colour[2];
          lowDirection[d] = -std::numeric_limits<double>::infinity();
          highDirection[d] = std::numeric_limits<double>::infinity();
        }
      }
    }
    std::array<std::int64_t, 4> origin{};
    for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c)
      origin[c] = written_.Units(samples_[static_cast<std::size_t>(start)], c);
    std::array<double, 4> originLight{};
    for (std::size_t c = 0; c < kSrgbCount; ++c) originLight[c] = WrittenLight(start, c);
    const std::int64_t end = std::min(width_ - 1, start + maxSpan);
    // What the scan cost: the pixels it passed one by one, and the runs.
    std::int64_t cost = 0, skipped = 0;
    const auto passed = [&](std::int64_t j) { return j - start - skipped + cost; };
    // Where the slopes left nothing, or the row's end, ends the scan.
    const auto ends = [&](std::int64_t j) {
      if (j < end || end == width_ - 1) closed = j;
      return passed(j);
    };
    std::int64_t askAgain = start + 1;  // where the next run may begin
    for (std::int64_t j = start + 1; j <= end; ++j) {
      {
        if (j == askAgain) {
          const std::int64_t through = std::min(known(j), end);
          askAgain = std::max(j, through) + 1;
          if (through - j >= 2 * kHullBlock) {
            const std::int64_t narrowed = Narrow<kLinearFirst, kLinearCount, kSrgbCount>(
                start, j, through, origin, low, high, lowSlope, highSlope);
            cost += std::abs(narrowed);
            skipped += through - j + 1;
            innerOpen = false;
            if (narrowed < 0) return ends(through);
            j = through;
            continue;
          }
        }
      }
      const std::int64_t span = j - start;
      const RampSample& sample = samples_[static_cast<std::size_t>(j)];
      // Where the segment would end, as written, and what the pixel's own value allows.
      std::array<std::int64_t, 4> here{}, own{};
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        here[c] = written_.Units(sample, c);
        own[c] = OwnUnits(sample, c);
      }
      // A pixel the search need not hear of is not asked whether its
      // segment fits (an srgb layout's check costs three divisions), only
      // how it narrows the slopes.
      bool inside = wants(j);
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t rise = here[c] - origin[c];
        inside &= (rise * low[c].span >= low[c].numerator * span) & (rise * high[c].span <= high[c].numerator * span);
      }
      if constexpr (kSrgbCount > 0) inside = inside && SrgbInside<kSrgbCount>(start, j, originLight, lowSlope, highSlope);
      std::array<double, kDirections> alongDirection{};
      if constexpr (kDeltaE) {
        if (directed && inside) {
          const std::array<double, 3> colour = Written<kSrgbCount>(j);
          const auto reach = static_cast<double>(span);
          for (std::size_t d = 0; d < kDirections; ++d) {
            const auto& n = tube_->Directions()[d];
            alongDirection[d] = n[0] * colour[0] + n[1] * colour[1] + n[2] * colour[2] - originDirection[d];
            inside &= (alongDirection[d] >= lowDirection[d] * reach) & (alongDirection[d] <= highDirection[d] * reach);
          }
        }
        if (inside) {
          bool sure = innerOpen;
          for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
            const std::int64_t rise = here[c] - origin[c];
            sure &= (rise * lowInner[c].span >= lowInner[c].numerator * span) &
                    (rise * highInner[c].span <= highInner[c].numerator * span);
          }
          if constexpr (kSrgbCount > 0)
            sure = sure && SrgbInside<kSrgbCount>(start, j, originLight, lowInnerSlope, highInnerSlope);
          sure = sure && !tube_->Failed(start, j);
          if (!sure) inside = deltaE_->Accepts(start, j);
        }
      }
      if (inside && !fits(j)) return passed(j);
      bool empty = false;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        std::int64_t below = 0, above = 0;
        if constexpr (kDeltaE) {
          below = LinearBound(j, c, 0) - origin[c];
          above = LinearBound(j, c, 1) - origin[c];
        } else {
          const std::int64_t tolerance = ToleranceAt(j, c);
          below = own[c] - tolerance - origin[c];
          above = own[c] + tolerance - origin[c];
        }
        if (below * low[c].span > low[c].numerator * span) low[c] = {below, span};
        if (above * high[c].span < high[c].numerator * span) high[c] = {above, span};
        empty |= low[c].numerator * high[c].span > high[c].numerator * low[c].span;
      }
      if constexpr (kSrgbCount > 0)
        empty = empty || !TightenSrgb<kSrgbCount>(start, j, originLight, lowSlope, highSlope);
      if constexpr (kDeltaE) {
        if (directed) {
          const auto reach = static_cast<double>(span);
          for (std::size_t d = 0; d < kDirections; ++d) {
            lowDirection[d] = std::max(lowDirection[d], (tube_->DirectionLow(j, d) - originDirection[d]) / reach);
            highDirection[d] = std::min(highDirection[d], (tube_->DirectionHigh(j, d) - originDirection[d]) / reach);
            empty |= lowDirection[d] > highDirection[d];
          }
        }
      }
      if (empty) return ends(j);
      if constexpr (kDeltaE) {
        if (innerOpen) {
          bool shut = false;
          for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
            const std::int64_t below = InnerBound(j, c, 0) - origin[c], above = InnerBound(j, c, 1) - origin[c];
            if (below * lowInner[c].span > lowInner[c].numerator * span) lowInner[c] = {below, span};
            if (above * highInner[c].span < highInner[c].numerator * span) highInner[c] = {above, span};
            shut |= lowInner[c].numerator * highInner[c].span > highInner[c].numerator * lowInner[c].span;
          }
          if constexpr (kSrgbCount > 0) {
            const double reach = static_cast<double>(span);
            for (std::size_t c = 0; c < kSrgbCount; ++c) {
              lowInnerSlope[c] = std::max(lowInnerSlope[c], (InnerSrgbBound(j, c, 0) - originLight[c]) / reach);
              highInnerSlope[c] = std::min(highInnerSlope[c], (InnerSrgbBound(j, c, 1) - originLight[c]) / reach);
              shut |= lowInnerSlope[c] > highInnerSlope[c];
            }
          }
          innerOpen = !shut;
        }
        if (scanned_ + deltaE_->PendingComparisons() * kComparisonCost +
                deltaE_->PendingEstimates() * kEstimateCost >
            stopAt_) {
          truncated_ = true;
          return passed(j);
        }
      }
    }
    return ends(end);
  }

  // Pixels a hull's block holds: the stretches before the first block and
  // after the last are narrowed pixel by pixel.
  static constexpr std::int64_t kHullBlock = 8;

  // Narrows the slopes from `start` to those every pixel from `from` to
  // `through` allows: the pixels of partial blocks one by one, whole blocks through
  // the hulls of their bounds, whose steepest (or flattest) point seen from
  // the start is the one that bounds the slope. The cost, or minus the cost
  // once no slope is left.
  template <int kLinearFirst, int kLinearCount, int kSrgbCount>
  std::int64_t Narrow(std::int64_t start, std::int64_t from, std::int64_t through,
                      const std::array<std::int64_t, 4>& origin,
                      std::array<SlopeBound, 4>& low, std::array<SlopeBound, 4>& high,
                      std::array<double, 4>& lowSlope, std::array<double, 4>& highSlope) const {
    std::int64_t cost = 0;
    bool empty = false;
    std::array<double, 4> originLight{};
    for (std::size_t c = 0; c < kSrgbCount; ++c) originLight[c] = WrittenLight(start, c);
    const auto pixel = [&](std::int64_t k) {
      ++cost;
      const std::int64_t span = k - start;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t below = LinearBound(k, c, 0) - origin[c], above = LinearBound(k, c, 1) - origin[c];
        if (below * low[c].span > low[c].numerator * span) low[c] = {below, span};
        if (above * high[c].span < high[c].numerator * span) high[c] = {above, span};
      }
      if constexpr (kSrgbCount > 0) empty |= !TightenSrgb<kSrgbCount>(start, k, originLight, lowSlope, highSlope);
    };
    const std::int64_t firstBlock = (from + kHullBlock - 1) / kHullBlock;  // the first wholly from `from`
    const std::int64_t lastBlock = (through + 1) / kHullBlock - 1;         // the last wholly up to through
    for (std::int64_t k = from; k < firstBlock * kHullBlock; ++k) pixel(k);
    for (std::int64_t k = (lastBlock + 1) * kHullBlock; k <= through; ++k) pixel(k);
    if (empty) return -cost;
    PrepareHulls();
    const auto narrowBy = [&](std::size_t node) {
      BuildHulls(node);
      cost += kHullSearchCost;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t k = Tangent<false>(node, c, 0, start, origin[c]);
        const std::int64_t h = Tangent<false>(node, c, 1, start, origin[c]);
        const SlopeBound below{LinearBound(k, c, 0) - origin[c], k - start};
        const SlopeBound above{LinearBound(h, c, 1) - origin[c], h - start};
        if (below.numerator * low[c].span > low[c].numerator * below.span) low[c] = below;
        if (above.numerator * high[c].span < high[c].numerator * above.span) high[c] = above;
      }
      for (std::size_t c = 0; c < kSrgbCount; ++c) {
        const std::int64_t k = Tangent<true>(node, c, 0, start, originLight[c]);
        const std::int64_t h = Tangent<true>(node, c, 1, start, originLight[c]);
        lowSlope[c] = std::max(lowSlope[c], (SrgbBound(k, c, 0) - originLight[c]) / static_cast<double>(k - start));
        highSlope[c] = std::min(highSlope[c], (SrgbBound(h, c, 1) - originLight[c]) / static_cast<double>(h - start));
      }
    };
    VisitNodes(1, 0, hullLeaves_ - 1, firstBlock, lastBlock, narrowBy);
    for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c)
      empty |= low[c].numerator * high[c].span > high[c].numerator * low[c].span;
    for (std::size_t c = 0; c < kSrgbCount; ++c) empty |= lowSlope[c] > highSlope[c];
    return empty ? -cost : cost;
  }

  // What a node's binary searches, two a channel, cost in scanned pixels
  // (each of which counts once for every channel).
  static constexpr std::int64_t kHullSearchCost = 12;

  // A pixel's bound of a channel: side 0 the lowest value it allows, side 1
  // the highest; in units for a linear channel, in linear light for srgb.
  // Under a colour difference a colour channel's box narrows the band.
  std::int64_t LinearBound(std::int64_t k, std::size_t c, int side) const {
    const std::int64_t here = OwnUnits(samples_[static_cast<std::size_t>(k)], c);
    const std::int64_t band = side == 0 ? here - ToleranceAt(k, c) : here + ToleranceAt(k, c);
    if (tube_ == nullptr || c >= 3) return band;
    return side == 0 ? std::max(band, tube_->LowUnits(k, c)) : std::min(band, tube_->HighUnits(k, c));
  }
  // The same within the pixel's inner box (DeltaETube), under a colour
  // difference only.
  std::int64_t InnerBound(std::int64_t k, std::size_t c, int side) const {
    const std::int64_t here = OwnUnits(samples_[static_cast<std::size_t>(k)], c);
    const std::int64_t band = side == 0 ? here - ToleranceAt(k, c) : here + ToleranceAt(k, c);
    if (c >= 3) return band;
    return side == 0 ? std::max(band, tube_->InnerLowUnits(k, c)) : std::min(band, tube_->InnerHighUnits(k, c));
  }
  double InnerSrgbBound(std::int64_t k, std::size_t c, int side) const {
    const double band = SrgbBand(k, c, side);
    return side == 0 ? std::max(band, tube_->InnerLowLight(k, c)) : std::min(band, tube_->InnerHighLight(k, c));
  }
  double SrgbBound(std::int64_t k, std::size_t c, int side) const {
    const double band = SrgbBand(k, c, side);
    if (tube_ == nullptr) return band;
    return side == 0 ? std::max(band, tube_->LowLight(k, c)) : std::min(band, tube_->HighLight(k, c));
  }
  // The band around the pixel's own value in linear light, side 0 its
  // bottom, side 1 its top: kept for every pixel of a row the exact search
  // takes, which asks for each many times over.
  double SrgbBand(std::int64_t k, std::size_t c, int side) const {
    if (!bounds_.empty()) return bounds_[static_cast<std::size_t>((k * 3 + static_cast<std::int64_t>(c)) * 2 + side)];
    return WorkedOutSrgbBound(k, c, side);
  }
  // Keeps them, for the tolerances set, before a scan needs them.
  void PrepareBounds() const;
  // The band from the written value's table when they agree, from an 8-bit
  // value's, or worked out.
  double WorkedOutSrgbBound(std::int64_t k, std::size_t c, int side) const {
    const RampSample& sample = samples_[static_cast<std::size_t>(k)];
    const bool weighed = weighed_ && Shown(k) < kFullChannelUnits;
    if (!weighed && sample.own[c] == 0)
      return side == 0 ? lowLight_[Thousandths(k, c)] : highLight_[Thousandths(k, c)];
    const std::int64_t units = OwnUnits(sample, c);
    if (!weighed && units >= 0 && units <= kFullChannelUnits && units % 1'000'000 == 0) {
      const auto value = static_cast<std::size_t>(units / 1'000'000);
      return side == 0 ? lowByteLight_[value] : highByteLight_[value];
    }
    // Weighed, a band of its own, wider as the pixel shows less.
    const double band =
        weighed ? static_cast<double>(ToleranceAt(k, c)) / static_cast<double>(kFullChannelUnits) : band_;
    const double value = std::clamp(OwnValue(sample, static_cast<int>(c)), 0.0, 1.0);
    return SrgbToLight(side == 0 ? std::max(0.0, value - band) : std::min(1.0, value + band));
  }

  // How much of pixel k shows, in units: 1 - its own transmit or filter.
  std::int64_t Shown(std::int64_t k) const {
    return kFullChannelUnits - std::clamp(OwnUnits(samples_[static_cast<std::size_t>(k)], 3), std::int64_t{0},
                                          kFullChannelUnits);
  }

  // A channel's tolerance at pixel k: with the colour weighed by how much
  // the pixel shows, the colour's tolerance over that share (any colour for
  // a pixel that does not show); the fourth channel keeps its own.
  std::int64_t ToleranceAt(std::int64_t k, std::size_t c) const {
    if (!weighed_ || c == 3) return tolerances_[c];
    const std::int64_t shown = Shown(k);
    if (shown == 0) return 2 * kFullChannelUnits;
    return std::min(2 * kFullChannelUnits, tolerances_[c] * kFullChannelUnits / shown);
  }

  template <typename Visit>
  void VisitNodes(std::size_t node, std::int64_t from, std::int64_t to, std::int64_t first, std::int64_t last,
                  Visit& visit) const {
    if (last < from || to < first) return;
    if (first <= from && to <= last) {
      visit(node);
      return;
    }
    const std::int64_t middle = from + (to - from) / 2;
    VisitNodes(2 * node, from, middle, first, last, visit);
    VisitNodes(2 * node + 1, middle + 1, to, first, last, visit);
  }

  // The hulls are made as scans first need them, for the tolerances set.
  void PrepareHulls() const;

  // Side 0: the upper hull of the pixels' lowest values, whose steepest
  // point from the left bounds the slope below; side 1: the lower hull of
  // their highest values.
  template <bool kSrgb>
  bool Drops(std::size_t c, int side, std::int64_t a, std::int64_t b, std::int64_t d) const;

  void BuildHulls(std::size_t node) const;

  // The point of a node's hull that bounds the slope from `start` most
  // tightly: slopes to the hull's points rise, then fall (side 0), so a
  // binary search finds where.
  template <bool kSrgb, typename Origin>
  std::int64_t Tangent(std::size_t node, std::size_t c, int side, std::int64_t start, Origin origin) const {
    const HullSpan& span = hulls_[node].spans[c][static_cast<std::size_t>(side)];
    const std::int32_t* hull = hullPool_.data() + span.offset;
    // Whether the slope to q is tighter than the slope to p.
    const auto tighter = [&](std::int64_t p, std::int64_t q) {
      if constexpr (kSrgb) {
        const double left = (SrgbBound(q, c, side) - origin) * static_cast<double>(p - start);
        const double right = (SrgbBound(p, c, side) - origin) * static_cast<double>(q - start);
        return side == 0 ? left > right : left < right;
      } else {
        const std::int64_t left = (LinearBound(q, c, side) - origin) * (p - start);
        const std::int64_t right = (LinearBound(p, c, side) - origin) * (q - start);
        return side == 0 ? left > right : left < right;
      }
    };
    std::size_t lowIndex = 0, highIndex = span.length - 1;
    while (lowIndex < highIndex) {
      const std::size_t middle = lowIndex + (highIndex - lowIndex) / 2;
      if (tighter(hull[middle], hull[middle + 1])) {
        lowIndex = middle + 1;
      } else {
        highIndex = middle;
      }
    }
    return hull[lowIndex];
  }

  struct HullSpan {
    std::uint32_t offset = 0, length = 0;
  };
  struct HullNode {
    std::array<std::array<HullSpan, 2>, 4> spans{};
    bool built = false;
  };

  // The linear light of a pixel's channel as written, where a segment from
  // or to it ends.
  // A pixel's written colour in the space the map blends in: its light
  // with srgb channels, else its values.
  template <int kSrgbCount>
  std::array<double, 3> Written(std::int64_t pixel) const {
    std::array<double, 3> colour{};
    for (std::size_t c = 0; c < 3; ++c)
      colour[c] = kSrgbCount > 0 ? WrittenLight(pixel, c)
                                 : static_cast<double>(written_.Units(samples_[static_cast<std::size_t>(pixel)], c)) /
                                       static_cast<double>(kFullChannelUnits);
    return colour;
  }
  double WrittenLight(std::int64_t pixel, std::size_t channel) const {
    if (writtenLight_ == nullptr) return light_[Thousandths(pixel, channel)];
    return FinerWrittenLight(pixel, channel);
  }
  double FinerWrittenLight(std::int64_t pixel, std::size_t channel) const;

  std::size_t Thousandths(std::int64_t pixel, std::size_t channel) const {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(samples_[static_cast<std::size_t>(pixel)].thousandths[channel], 0, 1000));
  }

  // The srgb channels are the first kSrgbCount; originLight is each one's
  // light at the scan's start.
  template <int kSrgbCount>
  bool SrgbInside(std::int64_t start, std::int64_t j, const std::array<double, 4>& originLight,
                  const std::array<double, 4>& lowSlope, const std::array<double, 4>& highSlope) const {
    const double span = static_cast<double>(j - start);
    for (std::size_t c = 0; c < kSrgbCount; ++c) {
      const double slope = (WrittenLight(j, c) - originLight[c]) / span;
      if (slope < lowSlope[c] || slope > highSlope[c]) return false;
    }
    return true;
  }

  // Narrows each srgb channel's slopes by pixel j's bounds; false once a
  // channel has none left (the slopes are then of no further use, so every
  // channel is narrowed before the one test).
  template <int kSrgbCount>
  bool TightenSrgb(std::int64_t start, std::int64_t j, const std::array<double, 4>& originLight,
                   std::array<double, 4>& lowSlope, std::array<double, 4>& highSlope) const {
    const double span = static_cast<double>(j - start);
    std::array<double, 2 * kSrgbCount> slopes{};
    if (tube_ == nullptr && !bounds_.empty()) {
      // The bounds kept lie side by side, so that the six divisions go two
      // at a time and none waits for a comparison: made one after another,
      // they were most of the scan.
      const double* bound = bounds_.data() + static_cast<std::size_t>(j) * 6;
      for (std::size_t n = 0; n < 2 * kSrgbCount; ++n) slopes[n] = (bound[n] - originLight[n / 2]) / span;
    } else {
      for (std::size_t n = 0; n < 2 * kSrgbCount; ++n)
        slopes[n] = (SrgbBound(j, n / 2, static_cast<int>(n % 2)) - originLight[n / 2]) / span;
    }
    bool empty = false;
    for (std::size_t c = 0; c < kSrgbCount; ++c) {
      lowSlope[c] = std::max(lowSlope[c], slopes[2 * c]);
      highSlope[c] = std::min(highSlope[c], slopes[2 * c + 1]);
      empty |= lowSlope[c] > highSlope[c];
    }
    return !empty;
  }

  // Read in place, not copied: a million pixels are 16 MB. Each channel
  // times kUnitsPerThousandth is in units; unused channels are 0.
  std::span<const RampSample> samples_;
  std::int64_t width_;
  int channels_;
  std::vector<int> linearChannels_, srgbChannels_;
  // Linear light of each written value, and of the bottom and top of its band.
  std::array<double, 1001> light_{}, lowLight_{}, highLight_{};
  // The same bands around the own values of 8-bit pixels, and their width.
  std::array<double, 256> lowByteLight_{}, highByteLight_{};
  double band_ = 0;
  std::array<std::int64_t, 4> tolerances_{};
  // With more than three decimals, the light of each written value.
  WrittenChannels written_;
  const double* writtenLight_ = nullptr;
  const DeltaEBound* deltaE_ = nullptr;
  const DeltaETube* tube_ = nullptr;
  mutable std::uint64_t hullVersion_ = 0;  // of the tube the hulls were built for
  bool weighed_ = false;
  // Hulls of each block of pixels and of each run of blocks a tree of them
  // holds, for the tolerances set; none until a scan needs them.
  mutable std::int64_t hullLeaves_ = 0;
  mutable std::vector<HullNode> hulls_;
  mutable std::vector<std::int32_t> hullPool_, hullScratch_;
  // SrgbBound's values, when kept, and whether they are for the tolerances set.
  mutable std::vector<double> bounds_;
  mutable bool boundsReady_ = false;
  mutable std::int64_t scanned_ = 0;
  mutable std::int64_t stopAt_ = std::numeric_limits<std::int64_t>::max();
  mutable bool truncated_ = false;
};

}  // namespace huestrip::fit
