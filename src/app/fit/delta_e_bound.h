#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/colour_difference.h"
#include "app/fit/delta_e_tube.h"
#include "app/fit/fit_units.h"
#include "app/ramp_fit.h"
#include "image/srgb_curve.h"

namespace huestrip::fit {

// The colour-difference bound of --delta-e: a segment fits when every pixel
// between its ends lies within CIEDE2000 E of the colour the map gives there
// (at the pixel's ideal position; the written positions are checked after).
// Checking a segment takes one CIEDE2000 a pixel, so the pixel that broke the
// last segment is tried first. For the exact search, the one that scans,
// each pixel also has a box of the colours within E (DeltaETube), which the
// scanner holds segments to as it holds them to a tolerance, so that a scan
// stops once no longer segment can fit; and an estimate of the formula,
// which lets a segment pass for now when every pixel is well inside. The
// search checks the segments of the path it finds with the formula, and
// searches again without those that fail.
class DeltaEBound {
 public:
  // With `weighed`, a pixel's colour difference (and its channels' under a
  // tolerance) counts times how much the pixel shows, 1 - its own fourth.
  // The map writes each channel with `decimals` decimals. `labs`, when
  // given, are the pixels' own colours in CIELAB, worked out already (a
  // window of a wide row takes its row's).
  DeltaEBound(std::span<const RampSample> samples, RampInterpolation interpolation,
              std::optional<std::int64_t> toleranceUnits, std::optional<std::int64_t> alphaUnits, int channels,
              bool weighed, int decimals, std::span<const Lab> labs = {})
      : samples_(samples),
        srgb_(interpolation == RampInterpolation::srgbLight),
        channels_(channels),
        weighed_(weighed && channels == 4),
        written_(decimals) {
    if (srgb_ && written_.Decimals() > 3) writtenLight_ = WrittenLightTable(written_.Decimals()).data();
    if (toleranceUnits) colourTolerance_ = static_cast<double>(*toleranceUnits) / kFullChannelUnits;
    if (alphaUnits) alphaTolerance_ = static_cast<double>(*alphaUnits) / kFullChannelUnits;
    if (labs.size() == samples.size()) {
      lab_.assign(labs.begin(), labs.end());
    } else {
      lab_.reserve(samples.size());
      for (std::size_t k = 0; k < samples.size(); ++k) {
        const RampSample& sample = samples[k];
        const bool written = sample.own[0] == 0 && sample.own[1] == 0 && sample.own[2] == 0;
        // Three decimals' light is the table's, to the bit.
        if (written && written_.Decimals() == 3 && InTable(sample)) {
          lab_.push_back(LabFromLinear((*light_)[static_cast<std::size_t>(sample.thousandths[0])],
                                       (*light_)[static_cast<std::size_t>(sample.thousandths[1])],
                                       (*light_)[static_cast<std::size_t>(sample.thousandths[2])]));
          continue;
        }
        lab_.push_back(written ? LabOf(Interpolated(k, k, 0))
                               : LabFromSrgb(OwnValue(sample, 0), OwnValue(sample, 1), OwnValue(sample, 2)));
      }
    }
    if (static_cast<std::int64_t>(samples.size()) <= kRampFitExactWidth) tube_.emplace(samples, lab_, srgb_, weighed_);
  }

  void SetLimit(double limit) {
    limit_ = limit;
    // A little more than the bound, for the rounding of what it is compared with.
    lightnessReach_ = limit * kLightnessWeightLimit + 1e-9;
    if (tube_) tube_->SetLimit(limit);
  }

  double Limit() const { return limit_; }

  // The boxes of the exact search, on rows it takes.
  const DeltaETube* Tube() const { return tube_ ? &*tube_ : nullptr; }

  // Whether a segment inside every pixel's inner box (DeltaETube) may pass
  // as Accepts would let it, on the estimate, without a pixel looked at.
  bool TrustsInnerBoxes() const { return tube_ && trusting_ && limit_ > 0 && limit_ <= kEstimatedLimit; }

  // Whether the segment fits or may: false only when the formula says a
  // pixel is out, true when it says every pixel the estimate is unsure of
  // is in. Verify tells the two apart on the path the search chose.
  bool Accepts(std::int64_t start, std::int64_t end) const {
    if (!tube_ || !trusting_ || limit_ <= 0 || limit_ > kEstimatedLimit) return Fits(start, end, false);
    if (tube_->Failed(start, end)) return false;
    const auto from = static_cast<std::size_t>(start), to = static_cast<std::size_t>(end);
    const double span = static_cast<double>(end - start);
    // The pixel that broke the last segment most often breaks this one too:
    // when the estimate doubts it, the formula decides it first.
    const bool witnessed = witness_ > start && witness_ < end;
    if (witnessed) {
      ++estimates_;
      const double along = static_cast<double>(witness_ - start) / span;
      const std::array<double, 3> colour = Interpolated(from, to, along);
      ++estimates_;
      if (tube_->Cut(witness_, colour)) return false;
      if (tube_->Share(witness_, colour) > kSureShare && !Within(start, end, witness_)) {
        estimates_ += kCutCost;
        tube_->AddCut(witness_, colour);
        return false;
      }
    }
    const auto inner = static_cast<std::size_t>(end - start - 1);
    shares_.resize(inner);
    estimates_ += static_cast<std::int64_t>(inner);
    double largest = 0;
    std::int64_t worst = -1;
    std::array<double, 3> first{}, rise{};
    for (std::size_t c = 0; c < 3; ++c) {
      first[c] = Value(start, c);
      rise[c] = Value(end, c) - first[c];
    }
    for (std::size_t n = 0; n < inner; ++n) {
      const std::int64_t k = start + 1 + static_cast<std::int64_t>(n);
      const double along = static_cast<double>(n + 1) / span;
      const double share = tube_->Share(
          k, {first[0] + rise[0] * along, first[1] + rise[1] * along, first[2] + rise[2] * along});
      shares_[n] = share;
      if (share > largest) {
        largest = share;
        worst = k;
      }
    }
    if (largest <= kSureShare) return true;
    const auto share = [&](std::int64_t k) { return shares_[static_cast<std::size_t>(k - start - 1)]; };
    // The formula for the pixels the estimate is unsure of, the likeliest
    // to fail first.
    // The witness, when it was doubted, has passed already.
    const std::int64_t passed = witnessed && share(witness_) > kSureShare ? witness_ : -1;
    if (worst != passed && !Within(start, end, worst)) {
      witness_ = worst;
      estimates_ += kCutCost;
      tube_->AddCut(worst, Interpolated(from, to, static_cast<double>(worst - start) / span));
      return false;
    }
    for (std::int64_t k = start + 1; k < end; ++k)
      if (k != passed && k != worst && share(k) > kTrustedShare && !Within(start, end, k)) {
        witness_ = k;
        return false;
      }
    return true;
  }

  // Checks each segment of `entries` with the formula; marks those that
  // fail so that Accepts refuses them, and says whether all fit.
  bool Verify(std::span<const std::int64_t> entries) const {
    bool all = true;
    for (std::size_t e = 1; e < entries.size(); ++e)
      if (!Fits(entries[e - 1], entries[e], false)) {
        if (tube_) tube_->MarkFailed(entries[e - 1], entries[e]);
        all = false;
      }
    return all;
  }

  // Whether Accepts may let a segment pass on the estimate.
  void TrustEstimates(bool trusting) const { trusting_ = trusting; }

  // Whether every pixel between start and end lies within the limit, and,
  // with withTolerance, within the channel tolerances too.
  bool Fits(std::int64_t start, std::int64_t end, bool withTolerance) const {
    // The tolerances first, over the whole segment: they cost a small share
    // of the formula, and most of a dithered row's long segments fail them.
    if (withTolerance && (colourTolerance_ || (alphaTolerance_ && channels_ == 4))) {
      const auto held = [&](std::int64_t k) { return WithinTolerance(start, end, k); };
      if (witness_ > start && witness_ < end && !held(witness_)) return false;
      for (std::int64_t k = start + 1; k < end; ++k)
        if (k != witness_ && !held(k)) {
          witness_ = k;
          return false;
        }
    }
    const auto within = [&](std::int64_t k) { return Within(start, end, k); };
    if (witness_ > start && witness_ < end && !within(witness_)) return false;
    for (std::int64_t k = start + 1; k < end; ++k)
      if (k != witness_ && !within(k)) {
        witness_ = k;
        return false;
      }
    return true;
  }

  // Each pixel's own colour in CIELAB.
  std::span<const Lab> Labs() const { return lab_; }

  // CIEDE2000 comparisons made since the last call.
  std::int64_t TakeComparisons() const { return std::exchange(comparisons_, 0); }
  std::int64_t PendingComparisons() const { return comparisons_; }
  // Whether the colour channels are held to a tolerance too.
  bool HoldsChannels() const { return colourTolerance_.has_value(); }
  // Checks of the channel tolerances alone made since the last call.
  std::int64_t TakeToleranceChecks() const { return std::exchange(toleranceChecks_, 0); }
  // Estimates made since the last call.
  std::int64_t TakeEstimates() const { return std::exchange(estimates_, 0); }
  std::int64_t PendingEstimates() const { return estimates_; }

 private:
  // A channel's value in the space of interpolation: the written number, or
  // its linear light for srgb colours.
  double Value(std::int64_t pixel, std::size_t channel) const {
    const RampSample& sample = samples_[static_cast<std::size_t>(pixel)];
    if (written_.Decimals() > 3) {
      if (!srgb_) return written_.Value(sample, channel);
      return writtenLight_[static_cast<std::size_t>(std::min(written_.Count(sample, channel), written_.CountsPerChannel()))];
    }
    const std::int32_t thousandths = sample.thousandths[channel];
    return srgb_ ? (*light_)[static_cast<std::size_t>(std::clamp(thousandths, 0, 1000))] : thousandths / 1000.0;
  }
  double Light(double value) const { return srgb_ ? value : SrgbToLight(value); }
  static bool InTable(const RampSample& sample) {
    return std::all_of(sample.thousandths.begin(), sample.thousandths.begin() + 3,
                       [](std::int16_t t) { return t >= 0 && t <= 1000; });
  }

  // The light of every three-decimal value, made once for all the bounds (a
  // wide row's windows make one each).
  static const std::array<double, 1001>& LightOfThousandths() {
    static const std::array<double, 1001> table = [] {
      std::array<double, 1001> light{};
      for (std::size_t value = 0; value <= 1000; ++value) light[value] = SrgbToLight(static_cast<double>(value) / 1000.0);
      return light;
    }();
    return table;
  }

  std::array<double, 3> Interpolated(std::size_t from, std::size_t to, double along) const {
    std::array<double, 3> colour{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double a = Value(static_cast<std::int64_t>(from), c);
      colour[c] = a + (Value(static_cast<std::int64_t>(to), c) - a) * along;
    }
    return colour;
  }

  Lab LabOf(const std::array<double, 3>& colour) const {
    return srgb_ ? LabFromLinear(colour[0], colour[1], colour[2]) : LabFromSrgb(colour[0], colour[1], colour[2]);
  }

  // How much of pixel k shows: all of it, or weighed, 1 - its fourth.
  double Shown(std::int64_t k) const {
    if (!weighed_) return 1.0;
    return 1.0 - std::clamp(OwnValue(samples_[static_cast<std::size_t>(k)], 3), 0.0, 1.0);
  }

  // Whether pixel k lies within the channel tolerances of the segment.
  bool WithinTolerance(std::int64_t start, std::int64_t end, std::int64_t k) const {
    ++toleranceChecks_;
    const double along = static_cast<double>(k - start) / static_cast<double>(end - start);
    const auto from = static_cast<std::size_t>(start), to = static_cast<std::size_t>(end);
    const RampSample& pixel = samples_[static_cast<std::size_t>(k)];
    if (colourTolerance_) {
      const std::array<double, 3> colour = Interpolated(from, to, along);
      const double shown = Shown(k);
      for (std::size_t c = 0; c < 3; ++c) {
        const double written = srgb_ ? LightToSrgb(colour[c]) : colour[c];
        if (std::abs(written - OwnValue(pixel, static_cast<int>(c))) * shown > *colourTolerance_ + 1e-12)
          return false;
      }
    }
    if (alphaTolerance_ && channels_ == 4) {
      const double a = written_.Value(samples_[from], 3);
      const double mapped = a + (written_.Value(samples_[to], 3) - a) * along;
      if (std::abs(mapped - OwnValue(pixel, 3)) > *alphaTolerance_ + 1e-12) return false;
    }
    return true;
  }

  // Whether pixel k lies within the colour difference of the segment.
  bool Within(std::int64_t start, std::int64_t end, std::int64_t k) const {
    ++comparisons_;
    const double along = static_cast<double>(k - start) / static_cast<double>(end - start);
    const auto from = static_cast<std::size_t>(start), to = static_cast<std::size_t>(end);
    const std::array<double, 3> colour = Interpolated(from, to, along);
    const double shown = Shown(k);
    if (shown == 0) return true;
    // The colour's light once: its CIELAB lightness is the lightness of its
    // luminance, to the last bit.
    const Lab& target = lab_[static_cast<std::size_t>(k)];
    const Lab lab = srgb_ ? LabFromLinear(colour[0], colour[1], colour[2])
                          : LabFromLinear(Light(colour[0]), Light(colour[1]), Light(colour[2]));
    const double limit = limit_ / shown;
    const double reach = weighed_ ? (lightnessReach_ - 1e-9) / shown + 1e-9 : lightnessReach_;
    if (std::abs(lab.lightness - target.lightness) > reach) return false;
    const Ciede2000Range range = Ciede2000Bounds(lab, target);
    if (range.high <= limit) return true;
    if (range.low > limit) return false;
    return Ciede2000(lab, target) <= limit;
  }

  // Shares of the bound squared (see DeltaETube::Share): a segment whose
  // pixels all lie below the first passes on the estimate; above it, the
  // formula decides every pixel above the second (a colour difference of
  // 0.8 of the bound, which the estimate would have to be off by a quarter
  // to put out). Up to a bound of 2.3 the estimate is off by more than a
  // tenth for about one direction in a hundred, by half for none found; the
  // path found is checked with the formula all the same.
  static constexpr double kSureShare = 0.81;
  // Above this bound the estimate is off by more than a tenth far more
  // often (one direction in six at 5), and the search that trusts it has
  // to search again: there every segment is left to the formula.
  static constexpr double kEstimatedLimit = 2.5;
  static constexpr double kTrustedShare = 0.64;
  // What making a cut costs, in estimates.
  static constexpr std::int64_t kCutCost = 8;

  std::span<const RampSample> samples_;
  bool srgb_;
  int channels_;
  bool weighed_;
  WrittenChannels written_;
  const double* writtenLight_ = nullptr;  // with more than three decimals
  std::optional<double> colourTolerance_, alphaTolerance_;  // as fractions of a channel
  const std::array<double, 1001>* light_ = &LightOfThousandths();
  std::vector<Lab> lab_;
  double limit_ = 0;
  double lightnessReach_ = 0;
  mutable std::int64_t witness_ = -1;
  mutable std::int64_t comparisons_ = 0;
  mutable std::int64_t toleranceChecks_ = 0;
  mutable std::int64_t estimates_ = 0;
  std::optional<DeltaETube> tube_;
  mutable bool trusting_ = true;
  mutable std::vector<double> shares_;
};

}  // namespace huestrip::fit
