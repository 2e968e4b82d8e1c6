#include "app/fit/delta_e_tube.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/fit/fit_units.h"
#include "image/srgb_curve.h"

namespace huestrip::fit {
namespace {

// The transfer curve from a value to its light at kCurveSteps points, read
// between them along the chord (DeltaETube::TableLight).
constexpr std::size_t kCurveSteps = DeltaETube::kCurveSteps;

struct CurveTable {
  std::array<double, kCurveSteps + 2> light{};
  CurveTable() {
    for (std::size_t point = 0; point <= kCurveSteps + 1; ++point)
      light[point] = SrgbToLight(std::min(1.0, static_cast<double>(point) / kCurveSteps));
  }
};

const CurveTable& Curve() {
  static const CurveTable table;
  return table;
}

inline double ApproximateLight(const CurveTable& table, double value) {
  return DeltaETube::TableLight(table.light.data(), value);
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
    : samples_(samples),
      labs_(labs),
      width_(static_cast<std::int64_t>(samples.size())),
      srgb_(srgb),
      curve_(Curve().light.data()) {
  pixels_.resize(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    Pixel& pixel = pixels_[k];
    const RampSample& sample = samples[k];
    for (std::size_t c = 0; c < 3; ++c) pixel.light[c] = SrgbToLight(OwnValue(sample, static_cast<int>(c)));
    pixel.form = DeltaEFormAt(labs[k], pixel.light, true);
    if (weighed) pixel.shown = 1.0 - std::clamp(OwnValue(sample, 3), 0.0, 1.0);
  }
  units_.resize(samples.size() * 6);
  innerUnits_.resize(samples.size() * 6);
  if (srgb_) {
    light_.resize(samples.size() * 6);
    innerLight_.resize(samples.size() * 6);
  }
}

void DeltaETube::SetInnerBox(std::int64_t k, double own) {
  const Pixel& pixel = pixels_[static_cast<std::size_t>(k)];
  const auto& q = pixel.form;
  const std::array<double, 3> root{std::sqrt(std::max(0.0, q[0])), std::sqrt(std::max(0.0, q[1])),
                                   std::sqrt(std::max(0.0, q[2]))};
  const bool empty = !(own > 0) || !(root[0] > 0) || !(root[1] > 0) || !(root[2] > 0);
  // A box of half-widths t / sqrt(q_cc) reaches, at its farthest corner,
  // t^2 (3 + 2 (|r_xy| + |r_xz| + |r_yz|)) with r the form's correlations.
  const double correlated =
      empty ? 0.0
            : std::abs(q[3]) / (root[0] * root[1]) + std::abs(q[4]) / (root[0] * root[2]) +
                  std::abs(q[5]) / (root[1] * root[2]);
  const double t = empty ? 0.0 : own * std::sqrt(kInnerShare / (3.0 + 2.0 * correlated));
  for (std::size_t c = 0; c < 3; ++c) {
    const std::size_t low = Index(k, c), high = low + 3;
    if (empty) {
      innerUnits_[low] = kFullChannelUnits + 1;
      innerUnits_[high] = -1;
      if (srgb_) {
        innerLight_[low] = 2.0;
        innerLight_[high] = -1.0;
      }
      continue;
    }
    const double half = t / root[c];
    // Never wider than the box that holds every colour within the bound.
    if (srgb_) {
      innerLight_[low] = std::max(light_[low], pixel.light[c] - half);
      innerLight_[high] = std::min(light_[high], pixel.light[c] + half);
      continue;
    }
    // Back to a value by the curve's tangent, which the curve, concave,
    // lies below: inside on the low side, and on the high side with the
    // slope at the box's top, which is at least l / (l + half) of the
    // pixel's. No powers: a row has a box a pixel.
    const double light = pixel.light[c];
    const double from = light - half, to = light + half;
    const double value = std::clamp(OwnValue(samples_[static_cast<std::size_t>(k)], static_cast<int>(c)), 0.0, 1.0);
    const double slope = value <= 0.04045 || !(light > 0) ? 12.92 : (value + 0.055) / (2.4 * light);
    const auto full = static_cast<double>(kFullChannelUnits);
    const std::int64_t lowUnits =
        from <= 0 ? -1 : static_cast<std::int64_t>(std::ceil((value - half * slope) * full));
    const std::int64_t highUnits =
        to >= 1 ? kFullChannelUnits + 1
                : static_cast<std::int64_t>(std::floor((value + half * slope * light / to) * full));
    innerUnits_[low] = std::max(units_[low], lowUnits);
    innerUnits_[high] = std::min(units_[high], highUnits);
  }
}

void DeltaETube::SetLimit(double limit) {
  ++version_;
  failed_.clear();
  limit_ = limit;
  cuts_.assign(pixels_.size(), Cuts{});
  reaches_.resize(pixels_.size());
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
      // Any colour is inside for a pixel that does not show; none for a
      // bound of 0.
      if (pixel.shown == 0) {
        std::copy_n(units_.begin() + static_cast<std::ptrdiff_t>(Index(at, 0)), 6,
                    innerUnits_.begin() + static_cast<std::ptrdiff_t>(Index(at, 0)));
        if (srgb_)
          std::copy_n(light_.begin() + static_cast<std::ptrdiff_t>(Index(at, 0)), 6,
                      innerLight_.begin() + static_cast<std::ptrdiff_t>(Index(at, 0)));
      } else {
        SetInnerBox(at, 0.0);
      }
      continue;
    }
    const double own = limit / pixel.shown;
    pixel.scale = 1.0 / (own * own);
    reaches_[k] = ReachWithin(labs_[k], own);
    const LightBox box = BoxOf(reaches_[k]);
    for (std::size_t c = 0; c < 3; ++c) {
      if (srgb_) {
        light_[Index(at, c)] = box.low[c];
        light_[Index(at, c) + 3] = box.high[c];
        continue;
      }
      units_[Index(at, c)] = box.low[c] <= 0 ? -1 : UnitsBelow(LightToSrgb(box.low[c]));
      units_[Index(at, c) + 3] = box.high[c] >= 1 ? kFullChannelUnits + 1 : UnitsAbove(LightToSrgb(box.high[c]));
    }
    SetInnerBox(at, own);
  }
}

namespace {

// How far the chord of the curve's table lies above the curve at most:
// the curve is convex, its second derivative below 3.1, its steps 1/1024.
constexpr double kChordRise = 4e-7;

}  // namespace

bool DeltaETube::Cut(std::int64_t k, const std::array<double, 3>& colour) const {
  const Cuts& cuts = cuts_[static_cast<std::size_t>(k)];
  if (cuts.count == 0) return false;
  std::array<double, 3> light{};
  const CurveTable& curve = Curve();
  for (std::size_t c = 0; c < 3; ++c) light[c] = srgb_ ? colour[c] : ApproximateLight(curve, colour[c]);
  for (std::size_t n = 0; n < cuts.count; ++n) {
    const auto& d = cuts.direction[n];
    // The table's light lies up to kChordRise above the colour's own.
    double along = 0, rise = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      along += d[c] * light[c];
      if (!srgb_) rise += std::max(0.0, d[c]) * kChordRise;
    }
    if (along - rise > cuts.reach[n]) return true;
  }
  return false;
}

void DeltaETube::AddCut(std::int64_t k, const std::array<double, 3>& colour) const {
  const Pixel& pixel = pixels_[static_cast<std::size_t>(k)];
  if (pixel.scale == 0 || limit_ <= 0) return;
  std::array<double, 3> d{};
  const CurveTable& curve = Curve();
  for (std::size_t c = 0; c < 3; ++c) d[c] = (srgb_ ? colour[c] : ApproximateLight(curve, colour[c])) - pixel.light[c];
  // The estimate's gradient there: the normal of its ellipse.
  const auto& q = pixel.form;
  std::array<double, 3> normal{q[0] * d[0] + q[3] * d[1] + q[4] * d[2], q[3] * d[0] + q[1] * d[1] + q[5] * d[2],
                               q[4] * d[0] + q[5] * d[1] + q[2] * d[2]};
  const double size = std::hypot(normal[0], normal[1], normal[2]);
  if (!(size > 0)) return;
  for (double& n : normal) n /= size;
  const LightRange range = RangeAlong(reaches_[static_cast<std::size_t>(k)], normal);
  // A cut that does not refuse this colour would refuse few others.
  double along = 0;
  for (std::size_t c = 0; c < 3; ++c) along += normal[c] * (d[c] + pixel.light[c]);
  if (along <= range.high) return;
  Cuts& cuts = cuts_[static_cast<std::size_t>(k)];
  cuts.direction[cuts.next] = normal;
  cuts.reach[cuts.next] = range.high;
  cuts.next = static_cast<std::uint8_t>((cuts.next + 1) % cuts.direction.size());
  cuts.count = static_cast<std::uint8_t>(std::min<std::size_t>(cuts.count + 1u, cuts.direction.size()));
}

}  // namespace huestrip::fit
