#pragma once

// What the exact search under a colour difference knows of each pixel
// before it compares any segment with the formula: the box of colours
// within the bound, which the scanner holds the segments to as it holds them
// to a tolerance, and the quadratic form that estimates the formula near the
// pixel for a fraction of its cost.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "app/colour_difference.h"
#include "app/fit/delta_e_region.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {

class DeltaETube {
 public:
  // For the pixels of `samples`, whose own colours are `labs`; `srgb` when the
  // map blends linear light, `weighed` when a pixel's difference counts times
  // how much it shows.
  DeltaETube(std::span<const RampSample> samples, std::span<const Lab> labs, bool srgb, bool weighed);

  // The boxes for CIEDE2000 `limit`: each channel's range in units (a
  // millionth of 1/255) of its written value, or with srgb, in light.
  void SetLimit(double limit);
  // Counts each new set of boxes, so that what is built from them knows
  // when it is old.
  std::uint64_t Version() const { return version_; }

  std::int64_t LowUnits(std::int64_t k, std::size_t c) const { return units_[Index(k, c)]; }
  std::int64_t HighUnits(std::int64_t k, std::size_t c) const { return units_[Index(k, c) + 3]; }
  double LowLight(std::int64_t k, std::size_t c) const { return light_[Index(k, c)]; }
  double HighLight(std::int64_t k, std::size_t c) const { return light_[Index(k, c) + 3]; }

  // The inner boxes: each channel's range (as above) inside which the
  // form's estimate stays below kInnerShare of the bound, so that a segment
  // inside every pixel's inner box passes on the estimate as one whose
  // pixels the estimate puts well inside does, with no pixel looked at. An
  // empty range (low above high) where the estimate says nothing.
  std::int64_t InnerLowUnits(std::int64_t k, std::size_t c) const { return innerUnits_[Index(k, c)]; }
  std::int64_t InnerHighUnits(std::int64_t k, std::size_t c) const { return innerUnits_[Index(k, c) + 3]; }
  double InnerLowLight(std::int64_t k, std::size_t c) const { return innerLight_[Index(k, c)]; }
  double InnerHighLight(std::int64_t k, std::size_t c) const { return innerLight_[Index(k, c) + 3]; }
  // Beyond the box, the range of each of a few directions over the colours
  // within the bound (in the space the map blends in: n . value for srgb
  // values, n . light for srgb light): the scanner holds segments to them as
  // to the box's channels, which refuses most of the segments past the last
  // that fits without an estimate or the formula, and ends a scan sooner,
  // as each region is far smaller than its box in three dimensions. The
  // directions are the axes of the row's regions on the whole (most are
  // flat across their lightness) and three of the cube's body diagonals.
  static constexpr std::size_t kDirections = 6;
  const std::array<std::array<double, 3>, kDirections>& Directions() const { return axes_; }
  // Whether the directions' ranges are kept: every written value of the
  // row lies in 0 to 1, where the curve between value and light is concave,
  // and the bound is at least kDirectedLimit. Below it a scan ends within a
  // few pixels of its last fit by the box alone, and the directions would
  // cost more than they spare.
  bool Directed() const { return directed_ && limit_ >= kDirectedLimit; }
  static constexpr double kDirectedLimit = 2.0;
  double DirectionLow(std::int64_t k, std::size_t d) const {
    return directions_[static_cast<std::size_t>(k) * 2 * kDirections + d];
  }
  double DirectionHigh(std::int64_t k, std::size_t d) const {
    return directions_[static_cast<std::size_t>(k) * 2 * kDirections + kDirections + d];
  }

  // The share of the bound squared an inner box reaches at its corners.
  static constexpr double kInnerShare = 0.81;

  // The form's estimate of pixel k's CIEDE2000 from `colour` (in the space
  // the map blends in), squared, over the pixel's own limit squared: about 1
  // at the bound, 0 for a pixel that does not show.
  // Inline: the exact search's estimates of a segment are a loop of these.
  double Share(std::int64_t k, const std::array<double, 3>& colour) const {
    const Pixel& pixel = pixels_[static_cast<std::size_t>(k)];
    std::array<double, 3> d{};
    for (std::size_t c = 0; c < 3; ++c) d[c] = (srgb_ ? colour[c] : TableLight(curve_, colour[c])) - pixel.light[c];
    const auto& q = pixel.form;
    const double form = q[0] * d[0] * d[0] + q[1] * d[1] * d[1] + q[2] * d[2] * d[2] +
                        2.0 * (q[3] * d[0] * d[1] + q[4] * d[0] * d[2] + q[5] * d[1] * d[2]);
    return form * pixel.scale;
  }

  // A value's light from a table of the curve at kCurveSteps + 2 points,
  // read between them along the chord: within 3e-7 of the curve, plenty
  // for an estimate.
  static constexpr std::size_t kCurveSteps = 1024;
  static double TableLight(const double* table, double value) {
    const double place = std::clamp(value, 0.0, 1.0) * kCurveSteps;
    const auto point = static_cast<std::size_t>(place);
    const double along = place - static_cast<double>(point);
    return table[point] + (table[point + 1] - table[point]) * along;
  }

  // Whether a cut of pixel k's (see AddCut) puts `colour` (in the space
  // the map blends in) out of the bound: if so, the formula would too.
  bool Cut(std::int64_t k, const std::array<double, 3>& colour) const;
  // After the formula has put `colour` out at pixel k: the range of the
  // colours within the bound across the estimate's ellipse there, which
  // refuses every colour beyond it with a dot product from then on.
  void AddCut(std::int64_t k, const std::array<double, 3>& colour) const;

  // Segments the formula has failed although the form let them pass.
  bool Failed(std::int64_t start, std::int64_t end) const {
    return !failed_.empty() && failed_.contains(Key(start, end));
  }
  void MarkFailed(std::int64_t start, std::int64_t end) const { failed_.insert(Key(start, end)); }

 private:
  // Pixel k's ranges along the directions, unbounded where there is no
  // region to bound them.
  void SetDirections(std::int64_t k, const LightBox* box);

  // Pixel k's inner box for its own limit `own` (0 for none), once its
  // outer box is set.
  void SetInnerBox(std::int64_t k, double own);

  std::size_t Index(std::int64_t k, std::size_t c) const { return static_cast<std::size_t>(k) * 6 + c; }
  std::uint64_t Key(std::int64_t start, std::int64_t end) const {
    return static_cast<std::uint64_t>(start) * static_cast<std::uint64_t>(width_) + static_cast<std::uint64_t>(end);
  }

  // What a pixel's estimate needs: its light, the form and how much it shows.
  struct Pixel {
    std::array<double, 3> light{};
    std::array<double, 6> form{};
    double shown = 1;
    double scale = 0;  // 1 / (limit / shown)^2, 0 for a pixel that does not show
  };

  std::span<const RampSample> samples_;
  std::span<const Lab> labs_;
  std::int64_t width_;
  bool srgb_;
  const double* curve_;  // the table of TableLight
  std::vector<Pixel> pixels_;
  // A few cuts of each pixel, the newest replacing the oldest: a direction
  // of light and the most the colours within the bound reach along it.
  struct Cuts {
    std::array<std::array<double, 3>, 2> direction{};
    std::array<double, 2> reach{};
    std::uint8_t count = 0, next = 0;
  };
  mutable std::vector<Cuts> cuts_;
  std::vector<DeltaEReach> reaches_;  // of each pixel that shows, for the cuts
  double limit_ = 0;
  std::vector<std::int64_t> units_;  // low then high of each channel, six a pixel
  std::vector<double> light_;        // the same in light, for srgb
  std::vector<std::int64_t> innerUnits_;  // the inner boxes, laid out the same
  std::vector<double> innerLight_;
  bool directed_ = false;
  std::array<std::array<double, 3>, kDirections> axes_{};
  std::vector<double> directions_;  // each pixel's lows then highs, kDirections each
  mutable std::unordered_set<std::uint64_t> failed_;
  std::uint64_t version_ = 0;
};

}  // namespace huestrip::fit
