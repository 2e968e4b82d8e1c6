#include "app/fit/delta_e_tube.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/fit/delta_e_region.h"
#include "app/fit/fit_units.h"
#include "image/srgb_curve.h"

namespace huestrip::fit {
namespace {

// The transfer curve from a value to its light at 1024 points, read between
// them along the chord: within 3e-7 of the curve, plenty for an estimate.
constexpr std::size_t kCurveSteps = 1024;

struct CurveTable {
  std::array<double, kCurveSteps + 2> light{};
  CurveTable() {
    for (std::size_t point = 0; point <= kCurveSteps + 1; ++point)
      light[point] = SrgbToLight(std::min(1.0, static_cast<double>(point) / kCurveSteps));
  }
};

double ApproximateLight(double value) {
  static const CurveTable table;
  const double place = std::clamp(value, 0.0, 1.0) * kCurveSteps;
  const auto point = static_cast<std::size_t>(place);
  const double along = place - static_cast<double>(point);
  return table.light[point] + (table.light[point + 1] - table.light[point]) * along;
}

// Units of a written value, rounded outwards, one more for the rounding of
// the curve's power.
std::int64_t UnitsBelow(double value) {
  return static_cast<std::int64_t>(std::floor(value * static_cast<double>(kFullChannelUnits))) - 1;
}
std::int64_t UnitsAbove(double value) {
  return static_cast<std::int64_t>(std::ceil(value * static_cast<double>(kFullChannelUnits))) + 1;
}

}  // namespace

DeltaETube::DeltaETube(std::span<const RampSample> samples, std::span<const Lab> labs, bool srgb, bool weighed)
    : samples_(samples), labs_(labs), width_(static_cast<std::int64_t>(samples.size())), srgb_(srgb) {
  pixels_.resize(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    Pixel& pixel = pixels_[k];
    const RampSample& sample = samples[k];
    for (std::size_t c = 0; c < 3; ++c) pixel.light[c] = SrgbToLight(OwnValue(sample, static_cast<int>(c)));
    pixel.form = DeltaEFormAt(labs[k], pixel.light, true);
    if (weighed) pixel.shown = 1.0 - std::clamp(OwnValue(sample, 3), 0.0, 1.0);
  }
  units_.resize(samples.size() * 6);
  if (srgb_) light_.resize(samples.size() * 6);
}

void DeltaETube::SetLimit(double limit) {
  ++version_;
  failed_.clear();
  for (std::size_t k = 0; k < pixels_.size(); ++k) {
    Pixel& pixel = pixels_[k];
    const auto at = static_cast<std::int64_t>(k);
    if (pixel.shown == 0 || limit <= 0) {
      // A pixel that does not show takes any colour; a bound of 0 leaves
      // the formula to say which colour is its own.
      pixel.scale = pixel.shown == 0 ? 0.0 : std::numeric_limits<double>::infinity();
      for (std::size_t c = 0; c < 3; ++c) {
        units_[Index(at, c)] = pixel.shown == 0 ? -2 * kFullChannelUnits : UnitsBelow(OwnValue(samples_[k], static_cast<int>(c)));
        units_[Index(at, c) + 3] =
            pixel.shown == 0 ? 3 * kFullChannelUnits : UnitsAbove(OwnValue(samples_[k], static_cast<int>(c)));
        if (srgb_) {
          light_[Index(at, c)] = pixel.shown == 0 ? -1.0 : pixel.light[c] - 1e-9;
          light_[Index(at, c) + 3] = pixel.shown == 0 ? 2.0 : pixel.light[c] + 1e-9;
        }
      }
      continue;
    }
    const double own = limit / pixel.shown;
    pixel.scale = 1.0 / (own * own);
    const LightBox box = LightBoxWithin(labs_[k], own);
    for (std::size_t c = 0; c < 3; ++c) {
      if (srgb_) {
        light_[Index(at, c)] = box.low[c];
        light_[Index(at, c) + 3] = box.high[c];
        continue;
      }
      units_[Index(at, c)] = box.low[c] <= 0 ? -1 : UnitsBelow(LightToSrgb(box.low[c]));
      units_[Index(at, c) + 3] = box.high[c] >= 1 ? kFullChannelUnits + 1 : UnitsAbove(LightToSrgb(box.high[c]));
    }
  }
}

double DeltaETube::Share(std::int64_t k, const std::array<double, 3>& colour) const {
  const Pixel& pixel = pixels_[static_cast<std::size_t>(k)];
  std::array<double, 3> d{};
  for (std::size_t c = 0; c < 3; ++c) d[c] = (srgb_ ? colour[c] : ApproximateLight(colour[c])) - pixel.light[c];
  const auto& q = pixel.form;
  const double form = q[0] * d[0] * d[0] + q[1] * d[1] * d[1] + q[2] * d[2] * d[2] +
                      2.0 * (q[3] * d[0] * d[1] + q[4] * d[0] * d[2] + q[5] * d[1] * d[2]);
  return form * pixel.scale;
}

}  // namespace huestrip::fit
