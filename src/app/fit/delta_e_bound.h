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
#include "app/fit/fit_units.h"
#include "app/ramp_fit.h"
#include "image/srgb_curve.h"

namespace huestrip::fit {

// The colour-difference bound of --delta-e: a segment fits when every pixel
// between its ends lies within CIEDE2000 E of the colour the map gives there
// (at the pixel's ideal position; the written positions are checked after).
// Checking a segment takes one CIEDE2000 a pixel, so the pixel that broke the
// last segment is tried first. A scan stops once no longer segment can fit:
// CIEDE2000 is at least |ΔL*| / kLightnessWeightLimit, so each pixel confines
// the map's luminance there, and through it each channel's slope to a range;
// when a channel's range is empty, so is every longer segment's.
class DeltaEBound {
 public:
  // Each channel's slope, per pixel, in the space POV-Ray interpolates in;
  // for srgb colours, whose luminance is linear along a segment, the slope
  // of the luminance too.
  struct Box {
    std::array<double, 3> low{}, high{};
    double lowLuminance = 0, highLuminance = 0;
  };

  // With `weighed`, a pixel's colour difference (and its channels' under a
  // tolerance) counts times how much the pixel shows, 1 - its fourth.
  DeltaEBound(std::span<const RampSample> samples, RampInterpolation interpolation,
              std::optional<std::int64_t> toleranceUnits, std::optional<std::int64_t> alphaUnits, int channels,
              bool weighed = false)
      : samples_(samples),
        srgb_(interpolation == RampInterpolation::srgbLight),
        channels_(channels),
        weighed_(weighed && channels == 4) {
    if (toleranceUnits) colourTolerance_ = static_cast<double>(*toleranceUnits) / 255e9;
    if (alphaUnits) alphaTolerance_ = static_cast<double>(*alphaUnits) / 255e9;
    for (std::int32_t value = 0; value <= 1000; ++value)
      light_[static_cast<std::size_t>(value)] = SrgbToLight(value / 1000.0);
    for (std::size_t point = 0; point <= kCurvePoints; ++point)
      srgbCurve_[point] = LightToSrgb(static_cast<double>(point) / static_cast<double>(kCurvePoints));
    lab_.reserve(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const RampSample& sample = samples[k];
      const bool written = sample.own[0] == 0 && sample.own[1] == 0 && sample.own[2] == 0;
      lab_.push_back(written ? LabOf(Interpolated(k, k, 0))
                             : LabFromSrgb(OwnValue(sample, 0), OwnValue(sample, 1), OwnValue(sample, 2)));
    }
  }

  void SetLimit(double limit) {
    limit_ = limit;
    // A little more than the bound, for the rounding of what it is compared with.
    lightnessReach_ = limit * kLightnessWeightLimit + 1e-9;
  }

  // Whether every pixel between start and end lies within the limit, and,
  // with withTolerance, within the channel tolerances too.
  bool Fits(std::int64_t start, std::int64_t end, bool withTolerance) const {
    const auto within = [&](std::int64_t k) { return Within(start, end, k, withTolerance); };
    if (witness_ > start && witness_ < end && !within(witness_)) return false;
    for (std::int64_t k = start + 1; k < end; ++k)
      if (k != witness_ && !within(k)) {
        witness_ = k;
        return false;
      }
    return true;
  }

  Box OpenBox() const {
    Box box;
    box.low.fill(-std::numeric_limits<double>::infinity());
    box.high.fill(std::numeric_limits<double>::infinity());
    box.lowLuminance = -std::numeric_limits<double>::infinity();
    box.highLuminance = std::numeric_limits<double>::infinity();
    return box;
  }

  // Narrows the slopes to those that keep pixel j's lightness within reach;
  // false when some channel has none left.
  bool Tighten(std::int64_t start, std::int64_t j, Box& box) const {
    const double span = static_cast<double>(j - start);
    const double shown = Shown(j);
    // A pixel that does not show confines nothing.
    if (shown == 0) return true;
    const double reach = weighed_ ? (lightnessReach_ - 1e-9) / shown + 1e-9 : lightnessReach_;
    const double lightness = lab_[static_cast<std::size_t>(j)].lightness;
    const double lowest = LuminanceOfLightness(std::max(0.0, lightness - reach));
    const double highest = LuminanceOfLightness(std::min(100.0, lightness + reach));
    if (srgb_) {
      // Three values from a table: cheaper to find again than to keep for a
      // million pixels.
      const auto from = static_cast<std::size_t>(start);
      const std::array<double, 3> light = Interpolated(from, from, 0);
      const double origin = LuminanceFromLinear(light[0], light[1], light[2]);
      box.lowLuminance = std::max(box.lowLuminance, (lowest - origin) / span);
      box.highLuminance = std::min(box.highLuminance, (highest - origin) / span);
      return box.lowLuminance <= box.highLuminance + 1e-12;
    }
    std::array<double, 3> origin{}, low{}, high{};
    for (std::size_t c = 0; c < 3; ++c) {
      origin[c] = Value(start, c);
      low[c] = std::clamp(origin[c] + box.low[c] * span, 0.0, 1.0);
      high[c] = std::clamp(origin[c] + box.high[c] * span, 0.0, 1.0);
    }
    std::array<double, 3> lowLight{}, highLight{};
    for (std::size_t c = 0; c < 3; ++c) {
      lowLight[c] = kLuminanceWeights[c] * Light(low[c]);
      highLight[c] = kLuminanceWeights[c] * Light(high[c]);
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const double othersLow = lowLight[0] + lowLight[1] + lowLight[2] - lowLight[c];
      const double othersHigh = highLight[0] + highLight[1] + highLight[2] - highLight[c];
      const double most = (highest - othersLow) / kLuminanceWeights[c];
      const double least = (lowest - othersHigh) / kLuminanceWeights[c];
      if (most < 0 || least > 1) return false;
      // Most pixels' bounds are looser than the box's already, which a
      // table's bound of the curve proves without its power.
      const double leastLight = std::max(least, 0.0), mostLight = std::min(most, 1.0);
      const double lowFloor = std::max(box.low[c], -origin[c] / span);
      const double highCeiling = std::min(box.high[c], (1 - origin[c]) / span);
      box.low[c] = (SrgbAtMost(leastLight) - origin[c]) / span < lowFloor
                       ? lowFloor
                       : std::max(lowFloor, (ValueOfLight(leastLight) - origin[c]) / span);
      box.high[c] = (SrgbAtLeast(mostLight) - origin[c]) / span > highCeiling
                        ? highCeiling
                        : std::min(highCeiling, (ValueOfLight(mostLight) - origin[c]) / span);
      if (box.low[c] > box.high[c] + 1e-12) return false;
    }
    return true;
  }

  // Each pixel's own colour in CIELAB.
  std::span<const Lab> Labs() const { return lab_; }

  // CIEDE2000 comparisons made since the last call.
  std::int64_t TakeComparisons() const { return std::exchange(comparisons_, 0); }
  std::int64_t PendingComparisons() const { return comparisons_; }

 private:
  // A channel's value in the space of interpolation: the written number, or
  // its linear light for srgb colours.
  double Value(std::int64_t pixel, std::size_t channel) const {
    const std::int32_t thousandths = samples_[static_cast<std::size_t>(pixel)].thousandths[channel];
    return srgb_ ? light_[static_cast<std::size_t>(std::clamp(thousandths, 0, 1000))] : thousandths / 1000.0;
  }
  double Light(double value) const { return srgb_ ? value : SrgbToLight(value); }

  // Bounds of LightToSrgb(light), light from 0 to 1, from its values at
  // the table's points on either side, as it only grows; a little more
  // than a power's rounding apart. Near black, where the curve's two pieces
  // meet, there are none.
  double SrgbAtMost(double light) const {
    const auto point = static_cast<std::size_t>(light * kCurvePoints);
    if (point < kFirstCurvePoint) return std::numeric_limits<double>::infinity();
    return srgbCurve_[std::min(point + 1, kCurvePoints)] + 1e-12;
  }
  double SrgbAtLeast(double light) const {
    const auto point = static_cast<std::size_t>(light * kCurvePoints);
    if (point < kFirstCurvePoint) return -std::numeric_limits<double>::infinity();
    return srgbCurve_[std::min(point, kCurvePoints)] - 1e-12;
  }
  double ValueOfLight(double light) const { return srgb_ ? light : LightToSrgb(light); }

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
    return 1.0 - std::clamp<std::int32_t>(samples_[static_cast<std::size_t>(k)].thousandths[3], 0, 1000) / 1000.0;
  }

  bool Within(std::int64_t start, std::int64_t end, std::int64_t k, bool withTolerance) const {
    ++comparisons_;
    const double along = static_cast<double>(k - start) / static_cast<double>(end - start);
    const auto from = static_cast<std::size_t>(start), to = static_cast<std::size_t>(end);
    const std::array<double, 3> colour = Interpolated(from, to, along);
    const RampSample& pixel = samples_[static_cast<std::size_t>(k)];
    const double shown = Shown(k);
    if (withTolerance) {
      if (colourTolerance_)
        for (std::size_t c = 0; c < 3; ++c) {
          const double written = srgb_ ? LightToSrgb(colour[c]) : colour[c];
          if (std::abs(written - OwnValue(pixel, static_cast<int>(c))) * shown > *colourTolerance_ + 1e-12)
            return false;
        }
      if (alphaTolerance_ && channels_ == 4) {
        const double a = samples_[from].thousandths[3] / 1000.0;
        const double mapped = a + (samples_[to].thousandths[3] / 1000.0 - a) * along;
        if (std::abs(mapped - OwnValue(pixel, 3)) > *alphaTolerance_ + 1e-12) return false;
      }
    }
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

  static constexpr std::size_t kCurvePoints = 4096;
  static constexpr std::size_t kFirstCurvePoint = 17;  // above 0.0031308, the curve's joint

  std::span<const RampSample> samples_;
  bool srgb_;
  int channels_;
  bool weighed_;
  std::array<double, kCurvePoints + 1> srgbCurve_{};
  std::optional<double> colourTolerance_, alphaTolerance_;  // as fractions of a channel
  std::array<double, 1001> light_{};
  std::vector<Lab> lab_;
  double limit_ = 0;
  double lightnessReach_ = 0;
  mutable std::int64_t witness_ = -1;
  mutable std::int64_t comparisons_ = 0;
};

}  // namespace huestrip::fit
