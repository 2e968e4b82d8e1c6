#pragma once

// The units the fit measures in, and what every part of it knows of a
// pixel's values. Shared by the fit's own files only; its callers see
// app/ramp_fit.h.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/ramp_fit.h"

namespace huestrip::fit {

// The fit measures deviations in whole units of a millionth of 1/255 of a
// channel, so that a linear channel (thousandths times 255000) and any
// tolerance of up to six decimals are integers, and the scanner's slope
// comparisons stay exact in 64 bits: numerators below 2^30 times spans below 2^33.
inline constexpr std::int64_t kUnitsPerThousandth = 255000;
inline constexpr double kUnitsPerStep = 1e6;  // one step is 1/255 of a channel
inline constexpr std::int64_t kFullChannelUnits = 255000000;

// What rounding the written positions may add to the target, and how close
// the search for a given entry count comes to the smallest deviation: the
// two together stay within 0.01/255 of it.
inline constexpr double kRoundingAllowance = 0.01;
inline constexpr double kEntriesRoundingAllowance = 0.006;
inline constexpr std::int64_t kEntriesSearchResolution = 3000;

// A pixel's own value, in units, and as a fraction of its channel.
inline constexpr std::int64_t kUnitsPerOwnStep = 8;
inline std::int64_t OwnUnits(const RampSample& sample, std::size_t channel) {
  return sample.thousandths[channel] * kUnitsPerThousandth + sample.own[channel] * kUnitsPerOwnStep;
}
inline double OwnValue(const RampSample& sample, int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const double written = sample.thousandths[c] / 1000.0;
  return sample.own[c] == 0 ? written : written + sample.own[c] * kRampOwnStep;
}

inline constexpr int kMinimumDecimals = 4;
// Positions with 15 decimals are integers below 2^53 when scaled; by then a
// position lies within 5e-16 of its pixel's, far closer than any two pixels.
inline constexpr int kMaximumDecimals = 15;

// How the map writes a pixel's channel: with three decimals, its
// thousandths; with more, the pixel's own value rounded to them, which its
// own offset gives exactly (RampOwnOffset with the written value sees to
// it). An entry's colour is its pixel's, so what a segment ends on is this.
class WrittenChannels {
 public:
  explicit WrittenChannels(int decimals) : decimals_(std::clamp(decimals, 3, 6)) {}

  int Decimals() const { return decimals_; }

  // The written value in units.
  std::int64_t Units(const RampSample& sample, std::size_t channel) const {
    if (decimals_ == 3) return sample.thousandths[channel] * kUnitsPerThousandth;
    return Count(sample, channel) * UnitsPerCount();
  }
  // The written value as a fraction of the channel, as the text reads.
  double Value(const RampSample& sample, std::size_t channel) const {
    if (decimals_ == 3) return sample.thousandths[channel] / 1000.0;
    return static_cast<double>(Count(sample, channel)) / static_cast<double>(CountsPerChannel());
  }
  // The written value in units of 10^-decimals.
  std::int64_t Count(const RampSample& sample, std::size_t channel) const {
    if (decimals_ == 3) return sample.thousandths[channel];
    return FinerCount(OwnUnits(sample, channel));
  }
  std::int64_t CountsPerChannel() const {
    return decimals_ == 3 ? 1'000 : decimals_ == 4 ? 10'000 : decimals_ == 5 ? 100'000 : 1'000'000;
  }
  std::int64_t UnitsPerCount() const { return kFullChannelUnits / CountsPerChannel(); }

 private:
  // Out of line, so that the three decimals' scans stay small enough to be
  // inlined whole.
  std::int64_t FinerCount(std::int64_t ownUnits) const;

  int decimals_;
};

// The linear light of every value written with `decimals` decimals (4 to
// 6), by its count of 10^-decimals: made once, when first asked for.
const std::vector<double>& WrittenLightTable(int decimals);

inline bool IsSrgbChannel(int channel, RampInterpolation interpolation) {
  return interpolation == RampInterpolation::srgbLight && channel < 3;
}

// A tolerance in whole units, never above what was asked for beyond the
// noise of the decimal-to-binary conversion.
inline std::int64_t ToleranceUnits(double tolerance) {
  const double scaled = (tolerance > 0 ? std::min(tolerance, 255.0) : 0.0) * kUnitsPerStep;
  const double nearest = std::round(scaled);
  return static_cast<std::int64_t>(std::abs(scaled - nearest) < 1e-6 ? nearest : std::floor(scaled));
}

}  // namespace huestrip::fit
