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

// How far a direction's range reaches beyond what the arithmetic gives,
// for the rounding of the curve's powers and of a scan's slopes.
constexpr double kDirectionSlack = 1e-7;

// Units of a written value, rounded outwards, one more for the rounding of
// the curve's power.
std::int64_t UnitsBelow(double value) {
  return static_cast<std::int64_t>(std::floor(value * static_cast<double>(kFullChannelUnits))) - 1;
}
std::int64_t UnitsAbove(double value) {
  return static_cast<std::int64_t>(std::ceil(value * static_cast<double>(kFullChannelUnits))) + 1;
}

}  // namespace

namespace {

// The eigenvectors of a symmetric 3 x 3 matrix (xx, yy, zz, xy, xz, yz), by
// Jacobi's rotations.
std::array<std::array<double, 3>, 3> Axes(const std::array<double, 6>& q) {
  double a[3][3] = {{q[0], q[3], q[4]}, {q[3], q[1], q[5]}, {q[4], q[5], q[2]}};
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int sweep = 0; sweep < 30; ++sweep)
    for (int p = 0; p < 2; ++p)
      for (int r = p + 1; r < 3; ++r) {
        if (std::abs(a[p][r]) < 1e-300) continue;
        const double theta = (a[r][r] - a[p][p]) / (2.0 * a[p][r]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double kp = a[k][p], kr = a[k][r];
          a[k][p] = c * kp - s * kr;
          a[k][r] = s * kp + c * kr;
        }
        for (int k = 0; k < 3; ++k) {
          const double pk = a[p][k], rk = a[r][k];
          a[p][k] = c * pk - s * rk;
          a[r][k] = s * pk + c * rk;
        }
        for (int k = 0; k < 3; ++k) {
          const double kp = v[k][p], kr = v[k][r];
          v[k][p] = c * kp - s * kr;
          v[k][r] = s * kp + c * kr;
        }
      }
  std::array<std::array<double, 3>, 3> axes{};
  for (int e = 0; e < 3; ++e)
    for (int k = 0; k < 3; ++k) axes[e][k] = v[k][e];
  return axes;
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
  directed_ = std::all_of(samples.begin(), samples.end(), [](const RampSample& sample) {
    for (std::size_t c = 0; c < 3; ++c) {
      const double value = OwnValue(sample, static_cast<int>(c));
      if (sample.thousandths[c] < 0 || sample.thousandths[c] > 1000 || value < 0 || value > 1) return false;
    }
    return true;
  });
  if (directed_) {
    directions_.resize(samples.size() * 2 * kDirections);
    // The axes of the row's regions, on the whole: of the mean of the
    // pixels' forms (in the space the map blends in), each to its trace.
    std::array<double, 6> mean{};
    for (std::size_t k = 0; k < samples.size(); ++k) {
      std::array<double, 6> q = pixels_[k].form;
      if (!srgb_) {
        // d light / d value, to carry the form from light to values.
        std::array<double, 3> slope{};
        for (std::size_t c = 0; c < 3; ++c) {
          const double value = std::clamp(OwnValue(samples[k], static_cast<int>(c)), 0.0, 1.0);
          slope[c] = value <= 0.04045 ? 1.0 / 12.92 : 2.4 * pixels_[k].light[c] / (value + 0.055);
        }
        q = {q[0] * slope[0] * slope[0], q[1] * slope[1] * slope[1], q[2] * slope[2] * slope[2],
             q[3] * slope[0] * slope[1], q[4] * slope[0] * slope[2], q[5] * slope[1] * slope[2]};
      }
      const double trace = q[0] + q[1] + q[2];
      if (!(trace > 0) || !std::isfinite(trace)) continue;
      for (std::size_t i = 0; i < 6; ++i) mean[i] += q[i] / trace;
    }
    const auto axes = Axes(mean);
    // And the cube's body diagonals but one, (1, 1, 1), near the grey's lightness.
    const double third = 1.0 / std::sqrt(3.0);
    axes_ = {axes[0], axes[1], axes[2], {third, third, -third}, {third, -third, third}, {-third, third, third}};
  }
  units_.resize(samples.size() * 6);
  innerUnits_.resize(samples.size() * 6);
  if (srgb_) {
    light_.resize(samples.size() * 6);
    innerLight_.resize(samples.size() * 6);
  }
}

void DeltaETube::SetDirections(std::int64_t k, const LightBox* box) {
  if (!Directed()) return;
  double* low = directions_.data() + static_cast<std::size_t>(k) * 2 * kDirections;
  double* high = low + kDirections;
  if (box == nullptr) {
    std::fill_n(low, kDirections, -std::numeric_limits<double>::infinity());
    std::fill_n(high, kDirections, std::numeric_limits<double>::infinity());
    return;
  }
  const DeltaEReach& reach = reaches_[static_cast<std::size_t>(k)];
  const Pixel& pixel = pixels_[static_cast<std::size_t>(k)];
  // For srgb values, v = f(light) with f concave on 0 to 1: below its
  // tangent at the pixel's light, above its chord across the box. Each
  // bounds n . v on one side by a functional of light, whose range over
  // the colours within the bound RangeAlong gives.
  std::array<double, 3> tangentSlope{}, tangentAt{}, chordSlope{}, chordAt{};
  if (!srgb_)
    for (std::size_t c = 0; c < 3; ++c) {
      const double l = pixel.light[c];
      tangentSlope[c] = l <= 0.0031308 ? 12.92 : 1.055 / 2.4 * std::pow(l, 1.0 / 2.4 - 1.0);
      tangentAt[c] = LightToSrgb(l) - tangentSlope[c] * l;
      const double from = box->low[c], to = box->high[c];
      chordSlope[c] = to - from > 1e-12 ? (LightToSrgb(to) - LightToSrgb(from)) / (to - from) : 0.0;
      chordAt[c] = to - from > 1e-12 ? LightToSrgb(from) - chordSlope[c] * from : LightToSrgb(from);
    }
  for (std::size_t d = 0; d < kDirections; ++d) {
    const auto& n = Directions()[d];
    if (srgb_) {
      const LightRange range = RangeAlong(reach, n);
      low[d] = range.low - kDirectionSlack;
      high[d] = range.high + kDirectionSlack;
      continue;
    }
    std::array<double, 3> above{}, below{};
    double aboveAt = 0, belowAt = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const bool rising = n[c] > 0;
      above[c] = n[c] * (rising ? tangentSlope[c] : chordSlope[c]);
      aboveAt += n[c] * (rising ? tangentAt[c] : chordAt[c]);
      below[c] = n[c] * (rising ? chordSlope[c] : tangentSlope[c]);
      belowAt += n[c] * (rising ? chordAt[c] : tangentAt[c]);
    }
    high[d] = RangeAlong(reach, above).high + aboveAt + kDirectionSlack;
    low[d] = RangeAlong(reach, below).low + belowAt - kDirectionSlack;
  }
  // Never wider than the box's own reach along each: near black the curve
  // bends too much across the box for its tangent and chord.
  for (std::size_t d = 0; d < kDirections; ++d) {
    const auto& n = Directions()[d];
    double boxLow = 0, boxHigh = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double from = srgb_ ? box->low[c] : LightToSrgb(box->low[c]);
      const double to = srgb_ ? box->high[c] : LightToSrgb(box->high[c]);
      boxLow += n[c] * (n[c] > 0 ? from : to);
      boxHigh += n[c] * (n[c] > 0 ? to : from);
    }
    low[d] = std::max(low[d], boxLow - kDirectionSlack);
    high[d] = std::min(high[d], boxHigh + kDirectionSlack);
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
      SetDirections(at, nullptr);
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
    SetDirections(at, reaches_[k].bounded ? &box : nullptr);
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
