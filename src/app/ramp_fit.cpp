#include "app/ramp_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "app/colour_difference.h"
#include "app/ramp_position.h"
#include "image/srgb_curve.h"

namespace huestrip {
namespace {

// The fit measures deviations in whole units of a millionth of 1/255 of a
// channel, so that a linear channel (thousandths times 255000) and any
// tolerance of up to six decimals are integers, and the slope comparisons
// below stay exact in 64 bits: numerators below 2^30 times spans below 2^33.
constexpr std::int64_t kUnitsPerThousandth = 255000;
constexpr double kUnitsPerStep = 1e6;  // one step is 1/255 of a channel
constexpr std::int64_t kFullChannelUnits = 255000000;

// What rounding the written positions may add to the target, and how close
// the search for a given entry count comes to the smallest deviation: the
// two together stay within 0.01/255 of it.
constexpr double kRoundingAllowance = 0.01;
constexpr double kEntriesRoundingAllowance = 0.006;
constexpr std::int64_t kEntriesSearchResolution = 3000;

// What one fit's searches may spend, in scan cost (3 to 5 ns each on the
// machine the benchmark ran on): the exact search about 1.5 s, all searches
// together about 2 s less what the rest of the export costs a pixel, so that
// a row of a million pixels stays within 3 s. Rows of pictures need far
// less, except noisy rows of 30,000 pixels fitted to a few hundred entries.
constexpr std::int64_t kExactScanLimit = 360'000'000;
constexpr std::int64_t kTotalScanLimit = 420'000'000;
constexpr std::int64_t kExportCostPerPixel = 100;
// Under a colour difference the measure of the map as written costs a
// CIEDE2000 a pixel for each count of decimals tried, about 150 ns each.
constexpr std::int64_t kDeltaEExportCostPerPixel = 150;
// What the doubling steps' check of one pixel of a segment against the
// bound costs, measured the same way: about 145 ns. On a row of a million
// pixels they check each pixel four to six times.
constexpr std::int64_t kSteppedComparisonCost = 48;

// A pixel's own value, in units, and as a fraction of its channel.
constexpr std::int64_t kUnitsPerOwnStep = 8;
std::int64_t OwnUnits(const RampSample& sample, std::size_t channel) {
  return sample.thousandths[channel] * kUnitsPerThousandth + sample.own[channel] * kUnitsPerOwnStep;
}
double OwnValue(const RampSample& sample, int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const double written = sample.thousandths[c] / 1000.0;
  return sample.own[c] == 0 ? written : written + sample.own[c] * kRampOwnStep;
}

constexpr int kMinimumDecimals = 4;
// Positions with 15 decimals are integers below 2^53 when scaled; by then a
// position lies within 5e-16 of its pixel's, far closer than any two pixels.
constexpr int kMaximumDecimals = 15;

bool IsSrgbChannel(int channel, RampInterpolation interpolation) {
  return interpolation == RampInterpolation::srgbLight && channel < 3;
}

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
  SegmentScanner(std::span<const RampSample> samples, int channels, RampInterpolation interpolation)
      : samples_(samples), width_(static_cast<std::int64_t>(samples.size())), channels_(std::clamp(channels, 3, 4)) {
    for (int channel = 0; channel < channels_; ++channel)
      (IsSrgbChannel(channel, interpolation) ? srgbChannels_ : linearChannels_).push_back(channel);
    if (!srgbChannels_.empty())
      for (std::int32_t value = 0; value <= 1000; ++value)
        light_[static_cast<std::size_t>(value)] = SrgbToLight(value / 1000.0);
  }

  std::int64_t Width() const { return width_; }
  // The cost of every scan so far: pixels looked at, times the channels
  // (an srgb layout one more, for its powers and divisions).
  std::int64_t Scanned() const { return scanned_; }

  void SetTolerance(std::int64_t toleranceUnits) { SetTolerances(toleranceUnits, toleranceUnits); }

  // One tolerance for the colour channels and one for a fourth. The light of
  // each written value's band is a table, as a channel has only 1001 values.
  void SetTolerances(std::int64_t colourUnits, std::int64_t fourthUnits) {
    tolerances_ = {colourUnits, colourUnits, colourUnits, fourthUnits};
    hullLeaves_ = 0;
    if (srgbChannels_.empty()) return;
    const double band = static_cast<double>(colourUnits) / static_cast<double>(kFullChannelUnits);
    band_ = band;
    // The own values of 8-bit pixels, which most rows have, have tables too.
    for (std::size_t value = 0; value < 256; ++value) {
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

  // Calls fits(j) for every j from start + 1 on, up to start + maxSpan, whose
  // segment fits, until fits returns false or no longer segment can fit.
  // wants(j) says whether a search still needs to know of j: with a
  // colour-difference bound, the one check that costs, comparing every pixel
  // between, is made only for the pixels a search wants.
  template <typename Fits, typename Wants = bool (*)(std::int64_t)>
  void Scan(std::int64_t start, std::int64_t maxSpan, Fits fits,
            Wants wants = [](std::int64_t) { return true; }) const {
    ScanPast(start, maxSpan, fits, [](std::int64_t j) { return j - 1; }, wants);
  }

  // The same for a search that needs to hear of no pixel from j to
  // known(j), the last of a run it has seen already (j - 1 for none): the
  // slopes a long run allows are found from hulls of its pixels' bounds
  // instead of pixel by pixel, so that it costs a few binary searches. (Not
  // under a colour difference, whose bounds are no tube.)
  template <typename Fits, typename Known, typename Wants = bool (*)(std::int64_t)>
  void ScanPast(std::int64_t start, std::int64_t maxSpan, Fits fits, Known known,
                Wants wants = [](std::int64_t) { return true; }) const {
    if (deltaE_ != nullptr) {
      const std::int64_t pixels = Dispatch<true>(start, known, maxSpan, fits, wants);
      scanned_ += pixels * (channels_ + 3) + deltaE_->TakeComparisons() * kComparisonCost;
    } else {
      scanned_ += Dispatch<false>(start, known, maxSpan, fits, wants) * (channels_ + (srgbChannels_.empty() ? 0 : 1));
    }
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
  }

  // With a colour-difference bound, a segment must meet it as well.
  void SetDeltaE(const DeltaEBound* bound) { deltaE_ = bound; }
  const DeltaEBound* DeltaE() const { return deltaE_; }

 private:
  // What one CIEDE2000 comparison costs, in the units of Scanned.
  static constexpr std::int64_t kComparisonCost = 120;

  template <bool kDeltaE, typename Fits, typename Known, typename Wants>
  std::int64_t Dispatch(std::int64_t start, Known& known, std::int64_t maxSpan, Fits& fits, Wants& wants) const {
    if (srgbChannels_.empty())
      return channels_ == 4 ? ScanWith<0, 4, 0, kDeltaE>(start, known, maxSpan, fits, wants)
                            : ScanWith<0, 3, 0, kDeltaE>(start, known, maxSpan, fits, wants);
    return channels_ == 4 ? ScanWith<3, 1, 3, kDeltaE>(start, known, maxSpan, fits, wants)
                          : ScanWith<3, 0, 3, kDeltaE>(start, known, maxSpan, fits, wants);
  }

  // The channel layout is fixed at compile time: this loop is where the fit
  // spends nearly all its time. Linear channels are kLinearFirst onwards,
  // srgb channels 0 to kSrgbCount - 1.
  template <int kLinearFirst, int kLinearCount, int kSrgbCount, bool kDeltaE, typename Fits, typename Known,
            typename Wants>
  std::int64_t ScanWith(std::int64_t start, Known& known, std::int64_t maxSpan, Fits& fits, Wants& wants) const {
    DeltaEBound::Box box;
    if constexpr (kDeltaE) box = deltaE_->OpenBox();
    std::array<SlopeBound, 4> low{}, high{};
    std::array<double, 4> lowSlope{}, highSlope{};
    for (std::size_t c = 0; c < 4; ++c) {
      low[c] = {-1, 0};
      high[c] = {1, 0};
      lowSlope[c] = -std::numeric_limits<double>::infinity();
      highSlope[c] = std::numeric_limits<double>::infinity();
    }
    std::array<std::int64_t, 4> origin{};
    for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c)
      origin[c] = samples_[static_cast<std::size_t>(start)].thousandths[c] * kUnitsPerThousandth;
    const std::int64_t end = std::min(width_ - 1, start + maxSpan);
    // What the scan cost: the pixels it passed one by one, and the runs.
    std::int64_t cost = 0, skipped = 0;
    const auto passed = [&](std::int64_t j) { return j - start - skipped + cost; };
    std::int64_t askAgain = start + 1;  // where the next run may begin
    for (std::int64_t j = start + 1; j <= end; ++j) {
      if constexpr (!kDeltaE) {
        if (j == askAgain) {
          const std::int64_t through = std::min(known(j), end);
          askAgain = std::max(j, through) + 1;
          if (through - j >= 2 * kHullBlock) {
            const std::int64_t narrowed = Narrow<kLinearFirst, kLinearCount, kSrgbCount>(
                start, j, through, origin, low, high, lowSlope, highSlope);
            cost += std::abs(narrowed);
            skipped += through - j + 1;
            if (narrowed < 0) return passed(through);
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
        here[c] = sample.thousandths[c] * kUnitsPerThousandth;
        own[c] = OwnUnits(sample, c);
      }
      bool inside = true;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t rise = here[c] - origin[c];
        inside &= (rise * low[c].span >= low[c].numerator * span) & (rise * high[c].span <= high[c].numerator * span);
      }
      if constexpr (kSrgbCount > 0) inside = inside && SrgbInside(start, j, lowSlope, highSlope);
      if constexpr (kDeltaE) inside = inside && wants(j) && deltaE_->Fits(start, j, false);
      if (inside && !fits(j)) return passed(j);
      bool empty = false;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t tolerance = ToleranceAt(j, c);
        const std::int64_t below = own[c] - tolerance - origin[c];
        const std::int64_t above = own[c] + tolerance - origin[c];
        if (below * low[c].span > low[c].numerator * span) low[c] = {below, span};
        if (above * high[c].span < high[c].numerator * span) high[c] = {above, span};
        empty |= low[c].numerator * high[c].span > high[c].numerator * low[c].span;
      }
      if (empty) return passed(j);
      if constexpr (kSrgbCount > 0)
        if (!TightenSrgb(start, j, lowSlope, highSlope)) return passed(j);
      if constexpr (kDeltaE) {
        if (!deltaE_->Tighten(start, j, box)) return passed(j);
        if (scanned_ + deltaE_->PendingComparisons() * kComparisonCost > stopAt_) {
          truncated_ = true;
          return passed(j);
        }
      }
    }
    return passed(end);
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
    const auto pixel = [&](std::int64_t k) {
      ++cost;
      const std::int64_t span = k - start;
      const RampSample& sample = samples_[static_cast<std::size_t>(k)];
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t here = OwnUnits(sample, c);
        const std::int64_t tolerance = ToleranceAt(k, c);
        const std::int64_t below = here - tolerance - origin[c], above = here + tolerance - origin[c];
        if (below * low[c].span > low[c].numerator * span) low[c] = {below, span};
        if (above * high[c].span < high[c].numerator * span) high[c] = {above, span};
      }
      if constexpr (kSrgbCount > 0) empty |= !TightenSrgb(start, k, lowSlope, highSlope);
    };
    const std::int64_t firstBlock = (from + kHullBlock - 1) / kHullBlock;  // the first wholly from `from`
    const std::int64_t lastBlock = (through + 1) / kHullBlock - 1;         // the last wholly up to through
    for (std::int64_t k = from; k < firstBlock * kHullBlock; ++k) pixel(k);
    for (std::int64_t k = (lastBlock + 1) * kHullBlock; k <= through; ++k) pixel(k);
    if (empty) return -cost;
    PrepareHulls();
    std::array<double, 4> originLight{};
    for (std::size_t c = 0; c < kSrgbCount; ++c) originLight[c] = light_[Thousandths(start, c)];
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
  std::int64_t LinearBound(std::int64_t k, std::size_t c, int side) const {
    const std::int64_t here = OwnUnits(samples_[static_cast<std::size_t>(k)], c);
    return side == 0 ? here - ToleranceAt(k, c) : here + ToleranceAt(k, c);
  }
  // The band around the pixel's own value: from the written value's table
  // when they agree, from an 8-bit value's, or worked out.
  double SrgbBound(std::int64_t k, std::size_t c, int side) const {
    const RampSample& sample = samples_[static_cast<std::size_t>(k)];
    const bool weighed = weighed_ && Shown(k) < 1000;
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

  // How much of pixel k shows, in thousandths: 1 - its transmit or filter.
  std::int64_t Shown(std::int64_t k) const {
    return 1000 - std::clamp<std::int32_t>(samples_[static_cast<std::size_t>(k)].thousandths[3], 0, 1000);
  }

  // A channel's tolerance at pixel k: with the colour weighed by how much
  // the pixel shows, the colour's tolerance over that share (any colour for
  // a pixel that does not show); the fourth channel keeps its own.
  std::int64_t ToleranceAt(std::int64_t k, std::size_t c) const {
    if (!weighed_ || c == 3) return tolerances_[c];
    const std::int64_t shown = Shown(k);
    if (shown == 0) return 2 * kFullChannelUnits;
    return std::min(2 * kFullChannelUnits, tolerances_[c] * 1000 / shown);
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
  void PrepareHulls() const {
    if (hullLeaves_ > 0) return;
    const std::int64_t blocks = (width_ + kHullBlock - 1) / kHullBlock;
    hullLeaves_ = 1;
    while (hullLeaves_ < blocks) hullLeaves_ *= 2;
    hulls_.assign(static_cast<std::size_t>(2 * hullLeaves_), {});
    hullPool_.clear();
  }

  // Side 0: the upper hull of the pixels' lowest values, whose steepest
  // point from the left bounds the slope below; side 1: the lower hull of
  // their highest values.
  template <bool kSrgb>
  bool Drops(std::size_t c, int side, std::int64_t a, std::int64_t b, std::int64_t d) const {
    // Whether b lies on or beyond the line from a to d, away from the hull's outside.
    if constexpr (kSrgb) {
      const double ya = SrgbBound(a, c, side), yb = SrgbBound(b, c, side), yd = SrgbBound(d, c, side);
      const double left = (yb - ya) * static_cast<double>(d - a), right = (yd - ya) * static_cast<double>(b - a);
      return side == 0 ? left <= right : left >= right;
    } else {
      const std::int64_t ya = LinearBound(a, c, side), yb = LinearBound(b, c, side), yd = LinearBound(d, c, side);
      const std::int64_t left = (yb - ya) * (d - a), right = (yd - ya) * (b - a);
      return side == 0 ? left <= right : left >= right;
    }
  }

  void BuildHulls(std::size_t node) const {
    if (hulls_[node].built) return;
    const bool leaf = node >= static_cast<std::size_t>(hullLeaves_);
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
          while (hullScratch_.size() >= 2 &&
                 (srgb ? Drops<true>(c, side, hullScratch_.end()[-2], hullScratch_.back(), k)
                       : Drops<false>(c, side, hullScratch_.end()[-2], hullScratch_.back(), k)))
            hullScratch_.pop_back();
          hullScratch_.push_back(static_cast<std::int32_t>(k));
        };
        if (leaf) {
          const std::int64_t from = (static_cast<std::int64_t>(node) - hullLeaves_) * kHullBlock;
          for (std::int64_t k = from; k < std::min(width_, from + kHullBlock); ++k) add(k);
        } else {
          for (const std::size_t child : {2 * node, 2 * node + 1}) {
            const HullSpan& part = hulls_[child].spans[c][static_cast<std::size_t>(side)];
            for (std::uint32_t n = 0; n < part.length; ++n) add(hullPool_[part.offset + n]);
          }
        }
        hulls_[node].spans[c][static_cast<std::size_t>(side)] = {static_cast<std::uint32_t>(hullPool_.size()),
                                                                static_cast<std::uint32_t>(hullScratch_.size())};
        hullPool_.insert(hullPool_.end(), hullScratch_.begin(), hullScratch_.end());
      }
    }
    hulls_[node].built = true;
  }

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

  std::size_t Thousandths(std::int64_t pixel, std::size_t channel) const {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(samples_[static_cast<std::size_t>(pixel)].thousandths[channel], 0, 1000));
  }

  bool SrgbInside(std::int64_t start, std::int64_t j, const std::array<double, 4>& lowSlope,
                  const std::array<double, 4>& highSlope) const {
    const double span = static_cast<double>(j - start);
    for (const int channel : srgbChannels_) {
      const auto c = static_cast<std::size_t>(channel);
      const double slope = (light_[Thousandths(j, c)] - light_[Thousandths(start, c)]) / span;
      if (slope < lowSlope[c] || slope > highSlope[c]) return false;
    }
    return true;
  }

  bool TightenSrgb(std::int64_t start, std::int64_t j, std::array<double, 4>& lowSlope,
                   std::array<double, 4>& highSlope) const {
    const double span = static_cast<double>(j - start);
    for (const int channel : srgbChannels_) {
      const auto c = static_cast<std::size_t>(channel);
      const double origin = light_[Thousandths(start, c)];
      lowSlope[c] = std::max(lowSlope[c], (SrgbBound(j, c, 0) - origin) / span);
      highSlope[c] = std::min(highSlope[c], (SrgbBound(j, c, 1) - origin) / span);
      if (lowSlope[c] > highSlope[c]) return false;
    }
    return true;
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
  const DeltaEBound* deltaE_ = nullptr;
  bool weighed_ = false;
  // Hulls of each block of pixels and of each run of blocks a tree of them
  // holds, for the tolerances set; none until a scan needs them.
  mutable std::int64_t hullLeaves_ = 0;
  mutable std::vector<HullNode> hulls_;
  mutable std::vector<std::int32_t> hullPool_, hullScratch_;
  mutable std::int64_t scanned_ = 0;
  mutable std::int64_t stopAt_ = std::numeric_limits<std::int64_t>::max();
  mutable bool truncated_ = false;
};

// What the searches of one fit may spend, in scan cost (SegmentScanner's
// Scanned), and how it went. The exact search is quadratic on a row that one
// long segment nearly covers; past its limit the bounded searches take over,
// and past the total limit an entry-count search stops refining.
struct SearchBudget {
  std::int64_t exactLimit;
  std::int64_t totalLimit;
  bool proven = true;     // every search so far was exact
  bool exhausted = false;  // the total limit was passed
};

// How a search ended: the entries, none within the entry limit, or none
// before the scans passed scanLimit.
struct Path {
  std::optional<std::vector<std::int64_t>> entries;
  bool outOfScans = false;
};

// The fewest entries whose segments all fit, by a breadth-first walk over
// the segments, layer by layer: the first layer that reaches the last pixel
// gives a shortest path. Each layer scans from its farthest pixel first, so
// that a row one long segment nearly covers, whose last layer holds nearly
// every pixel, ends with the first scan of that layer rather than after all
// of them. A scan passes the pixels that already have a path through hulls
// of their bounds: on a smooth row, where every pixel's wedge stays open
// for thousands of pixels, it costs a few binary searches up to where the
// search has not been yet, and only from there pixel by pixel.
Path ShortestPath(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit) {
  const std::int64_t width = scanner.Width();
  const std::int64_t last = width - 1;
  std::vector<std::int64_t> previous(static_cast<std::size_t>(width), -1);
  // The first pixel from each on that has no path yet, as a forest whose
  // links are shortened as they are followed.
  std::vector<std::int64_t> unreached(static_cast<std::size_t>(width + 1));
  for (std::int64_t pixel = 0; pixel <= width; ++pixel) unreached[static_cast<std::size_t>(pixel)] = pixel;
  const auto firstUnreached = [&](std::int64_t pixel) {
    while (unreached[static_cast<std::size_t>(pixel)] != pixel) {
      auto& link = unreached[static_cast<std::size_t>(pixel)];
      link = unreached[static_cast<std::size_t>(link)];
      pixel = link;
    }
    return pixel;
  };
  std::vector<std::int64_t> layer{0}, next;
  previous[0] = 0;
  unreached[0] = 1;
  scanner.StopScansAt(scanLimit);
  for (std::int64_t entries = 1; previous[static_cast<std::size_t>(last)] < 0; ++entries) {
    if (layer.empty() || entries + 1 > entryLimit) return {std::nullopt, scanner.Truncated()};
    std::sort(layer.begin(), layer.end(), std::greater<>());
    next.clear();
    for (const std::int64_t start : layer) {
      if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
      scanner.ScanPast(
          start, width,
          [&](std::int64_t j) {
            auto& from = previous[static_cast<std::size_t>(j)];
            if (from >= 0) return true;
            from = start;
            unreached[static_cast<std::size_t>(j)] = j + 1;
            next.push_back(j);
            return j != last;
          },
          [&](std::int64_t j) { return firstUnreached(j) - 1; },
          [&](std::int64_t j) { return previous[static_cast<std::size_t>(j)] < 0; });
      if (previous[static_cast<std::size_t>(last)] >= 0) break;
    }
    std::swap(layer, next);
  }
  // A scan cut short may have missed a shorter path.
  if (scanner.Truncated()) return {std::nullopt, true};
  std::vector<std::int64_t> entries{last};
  while (entries.back() != 0) entries.push_back(previous[static_cast<std::size_t>(entries.back())]);
  std::reverse(entries.begin(), entries.end());
  return {std::move(entries)};
}

// Each entry followed by the farthest pixel whose segment fits within
// maxSpan: about two scans of the row on a picture's row, where the shortest
// path scans every pixel's reach. A scan may run far past its farthest fit,
// so a small maxSpan is what bounds it on any row.
Path LongestSteps(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit,
                  std::int64_t maxSpan) {
  const std::int64_t last = scanner.Width() - 1;
  std::vector<std::int64_t> entries{0};
  while (entries.back() != last) {
    if (static_cast<std::int64_t>(entries.size()) + 1 > entryLimit) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    std::int64_t farthest = entries.back() + 1;
    scanner.Scan(entries.back(), maxSpan, [&](std::int64_t j) {
      farthest = j;
      return true;
    });
    entries.push_back(farthest);
  }
  return {std::move(entries)};
}

// The breadth-first walk again, but each layer scans only from kBeamWidth
// of its pixels, spread evenly over it from its farthest: on a wide row the
// reach of every pixel is too long to scan from all of them.
constexpr std::size_t kBeamWidth = 16;

void SpreadOverLayer(std::vector<std::int64_t>& layer) {
  if (layer.size() <= kBeamWidth) return;
  std::sort(layer.begin(), layer.end(), std::greater<>());
  const std::size_t stride = (layer.size() - 1) / (kBeamWidth - 1);
  for (std::size_t n = 1; n < kBeamWidth; ++n) layer[n] = layer[n * stride];
  layer.resize(kBeamWidth);
}

Path BeamPath(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit) {
  const std::int64_t width = scanner.Width();
  const std::int64_t last = width - 1;
  std::vector<std::int64_t> previous(static_cast<std::size_t>(width), -1);
  previous[0] = 0;
  std::vector<std::int64_t> layer{0}, next;
  for (std::int64_t entries = 1; previous[static_cast<std::size_t>(last)] < 0; ++entries) {
    if (entries + 1 > entryLimit || layer.empty()) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    SpreadOverLayer(layer);
    next.clear();
    for (std::size_t n = 0; n < layer.size() && previous[static_cast<std::size_t>(last)] < 0; ++n)
      scanner.Scan(layer[n], width, [&](std::int64_t j) {
        auto& from = previous[static_cast<std::size_t>(j)];
        if (from >= 0) return true;
        from = layer[n];
        next.push_back(j);
        return j != last;
      });
    std::swap(layer, next);
  }
  std::vector<std::int64_t> entries{last};
  while (entries.back() != 0) entries.push_back(previous[static_cast<std::size_t>(entries.back())]);
  std::reverse(entries.begin(), entries.end());
  return {std::move(entries)};
}

// The span that bounds the last resort's scans: n pixels cost at most n
// times this, whatever the row.
constexpr std::int64_t kLastResortSpan = 64;

// With a colour-difference bound a scan checks every pixel of every segment
// it passes, so the bounded search takes steps from each entry that double
// while the segment fits, then halves the gap between the last that fitted
// and the first that did not a few times. The steps fit; the farthest fit is
// not sought.
constexpr int kStepHalvings = 4;

Path DoublingSteps(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit) {
  const DeltaEBound& bound = *scanner.DeltaE();
  const std::int64_t last = scanner.Width() - 1;
  bool overBudget = false;
  const auto fits = [&](std::int64_t start, std::int64_t end) {
    overBudget = overBudget || scanner.Scanned() > scanLimit;
    if (overBudget) return false;
    const bool fit = bound.Fits(start, end, true);
    scanner.Charge(bound.TakeComparisons(), kSteppedComparisonCost);
    return fit;
  };
  std::vector<std::int64_t> entries{0};
  while (entries.back() != last) {
    if (static_cast<std::int64_t>(entries.size()) + 1 > entryLimit) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    const std::int64_t start = entries.back();
    std::int64_t fitting = start + 1, failing = last + 1;
    for (std::int64_t span = 2;; span *= 2) {
      const std::int64_t end = std::min(start + span, last);
      if (!fits(start, end)) {
        failing = end;
        break;
      }
      fitting = end;
      if (end == last) break;
    }
    for (int halving = 0; halving < kStepHalvings && failing - fitting > 1; ++halving) {
      const std::int64_t middle = fitting + (failing - fitting) / 2;
      (fits(start, middle) ? fitting : failing) = middle;
    }
    if (overBudget) return {std::nullopt, true};
    entries.push_back(fitting);
  }
  return {std::move(entries)};
}

// The exact search while the row is narrow enough and the budget allows;
// otherwise the better of the bounded searches; nothing once the budget is
// spent (then LastResort: the longest steps within a short span).
std::optional<std::vector<std::int64_t>> FewestEntries(const SegmentScanner& scanner, std::int64_t entryLimit,
                                                       SearchBudget& budget) {
  if (budget.exhausted) return std::nullopt;
  if (scanner.Width() <= kRampFitExactWidth && budget.proven) {
    Path exact = ShortestPath(scanner, entryLimit, budget.exactLimit);
    if (!exact.outOfScans) return std::move(exact.entries);
  }
  budget.proven = false;
  if (scanner.DeltaE() != nullptr) {
    Path steps = DoublingSteps(scanner, entryLimit, budget.totalLimit);
    budget.exhausted = steps.outOfScans;
    return std::move(steps.entries);
  }
  Path steps = LongestSteps(scanner, entryLimit, budget.totalLimit, scanner.Width());
  if (!steps.outOfScans) {
    const std::int64_t beamLimit = steps.entries ? static_cast<std::int64_t>(steps.entries->size()) - 1 : entryLimit;
    Path beam = BeamPath(scanner, beamLimit, budget.totalLimit);
    if (beam.entries) return std::move(beam.entries);
    if (!beam.outOfScans) return std::move(steps.entries);
  }
  budget.exhausted = true;
  return std::move(steps.entries);
}

// The farthest steps within a short span. Under a colour-difference bound,
// which would cost a comparison for each pixel a step passes, the colour
// channels are held exactly instead: a map that gives every pixel its own
// colour meets any bound.
std::optional<std::vector<std::int64_t>> LastResort(SegmentScanner& scanner, std::int64_t entryLimit) {
  if (const DeltaEBound* bound = scanner.DeltaE()) {
    scanner.SetDeltaE(nullptr);
    scanner.SetTolerances(0, scanner.Tolerances()[3]);
    auto entries = LongestSteps(scanner, entryLimit, std::numeric_limits<std::int64_t>::max(), kLastResortSpan).entries;
    scanner.SetDeltaE(bound);
    return entries;
  }
  return std::move(LongestSteps(scanner, entryLimit, std::numeric_limits<std::int64_t>::max(), kLastResortSpan).entries);
}

// A tolerance in whole units, never above what was asked for beyond the
// noise of the decimal-to-binary conversion.
std::int64_t ToleranceUnits(double tolerance) {
  const double scaled = (tolerance > 0 ? std::min(tolerance, 255.0) : 0.0) * kUnitsPerStep;
  const double nearest = std::round(scaled);
  return static_cast<std::int64_t>(std::abs(scaled - nearest) < 1e-6 ? nearest : std::floor(scaled));
}

struct Fitted {
  std::vector<std::int64_t> entries;
  std::int64_t toleranceUnits;
};

// The entries, at most entryLimit, with the smallest tolerance that allows
// them: more tolerance never needs more entries. The search starts at 1/255
// (or a ΔE of 1) and doubles or halves from there before it bisects, because
// a tolerance far above the answer makes every segment long and every scan
// slow. setLevel sets the tolerance in units; at fullLevel the two ends fit.
// A known map within some level starts the search there instead.
template <typename SetLevel>
Fitted BestWithin(SegmentScanner& scanner, std::int64_t entryLimit, SearchBudget& budget, SetLevel setLevel,
                  std::int64_t fullLevel, std::optional<Fitted> known = std::nullopt) {
  setLevel(0);
  if (auto exact = FewestEntries(scanner, entryLimit, budget)) return {std::move(*exact), 0};
  std::int64_t failing = 0;
  std::int64_t passing = known ? known->toleranceUnits : static_cast<std::int64_t>(kUnitsPerStep);
  std::vector<std::int64_t> kept = known ? std::move(known->entries) : std::vector<std::int64_t>{};
  // Keeps the entries of the last tolerance that passed; once the budget is
  // spent, every later tolerance counts as failing.
  const auto probe = [&](std::int64_t tolerance) {
    if (budget.exhausted) return false;
    setLevel(tolerance);
    auto entries = FewestEntries(scanner, entryLimit, budget);
    if (!entries) return false;
    kept = std::move(*entries);
    return true;
  };
  if (known || probe(passing)) {
    while (passing / 2 > failing && probe(passing / 2)) passing /= 2;
    failing = std::max(failing, passing / 2);
  } else {
    failing = passing;
    for (passing = std::min(2 * failing, fullLevel); passing < fullLevel && !probe(passing);
         passing = std::min(2 * failing, fullLevel))
      failing = passing;
    if (passing == fullLevel) kept = {0, scanner.Width() - 1};
  }
  while (passing - failing > kEntriesSearchResolution) {
    const std::int64_t middle = failing + (passing - failing) / 2;
    (probe(middle) ? passing : failing) = middle;
  }
  return {std::move(kept), passing};
}

// A position as written, in units of 10^-decimals.
std::int64_t WrittenPosition(std::int64_t pixel, std::int64_t width, int decimals) {
  return WrittenRampPosition(RampPosition(pixel, width), decimals);
}

// position * scale - written, with the product carried exactly by fma.
double ScaledOffset(double position, double scale, std::int64_t written) {
  const double product = position * scale;
  const double error = std::fma(position, scale, -product);
  return (product - static_cast<double>(written)) + error;
}

double ChannelValue(const RampSample& sample, int channel) {
  return sample.thousandths[static_cast<std::size_t>(channel)] / 1000.0;
}

// The linear light of each written value, for the srgb channels' blend.
class LightTable {
 public:
  LightTable() {
    for (std::int32_t value = 0; value <= 1000; ++value)
      light_[static_cast<std::size_t>(value)] = SrgbToLight(value / 1000.0);
  }
  double operator()(const RampSample& sample, int channel) const {
    const std::int32_t value = sample.thousandths[static_cast<std::size_t>(channel)];
    return value >= 0 && value <= 1000 ? light_[static_cast<std::size_t>(value)] : SrgbToLight(value / 1000.0);
  }

 private:
  std::array<double, 1001> light_{};
};

// A colour map as written: each entry at its written position (in units of
// 10^-decimals) with its colour in thousandths. A map read once keeps
// neither: without colours each entry takes its pixel's, and without
// positions each is worked out as it is reached, since a map of every pixel
// of a million would hold 24 MB of them.
struct WrittenEntries {
  std::span<const std::int64_t> entries;
  std::span<const RampSample> colours;
  std::span<const std::int64_t> written;
  double scale = 1;
  int decimals = kMinimumDecimals;
};

std::vector<std::int64_t> WrittenPositions(std::span<const std::int64_t> entries, std::int64_t width, int decimals) {
  std::vector<std::int64_t> written(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) written[e] = WrittenPosition(entries[e], width, decimals);
  return written;
}

// ReadWrittenMap's loop, for a map that keeps its positions and colours
// (the choice of entry colours reads its own many times over) or one that
// works them out.
template <bool kWorkedOut, typename Measure>
void ReadMapOf(std::span<const RampSample> samples, const WrittenEntries& map, std::int64_t first,
               std::int64_t last, std::size_t next, int channels, RampInterpolation interpolation,
               Measure& measure) {
  const auto width = static_cast<std::int64_t>(samples.size());
  static const LightTable light;
  const std::size_t count = map.entries.size();
  const auto colour = [&](std::size_t entry) -> const RampSample& {
    if constexpr (!kWorkedOut) return map.colours[entry];
    return map.colours.empty() ? samples[static_cast<std::size_t>(map.entries[entry])] : map.colours[entry];
  };
  // The reading asks for two neighbouring entries' positions at a time, so
  // one of each parity is kept when they are worked out.
  std::array<std::size_t, 2> workedOut{count, count};
  std::array<std::int64_t, 2> workedOutPosition{};
  const auto written = [&](std::size_t entry) {
    if constexpr (!kWorkedOut) return map.written[entry];
    const std::size_t slot = entry % 2;
    if (workedOut[slot] != entry) {
      workedOut[slot] = entry;
      workedOutPosition[slot] = WrittenPosition(map.entries[entry], width, map.decimals);
    }
    return workedOutPosition[slot];
  };
  std::array<double, 4> mapped{};
  for (std::int64_t pixel = first; pixel <= last; ++pixel) {
    const double position = RampPosition(pixel, width);
    while (next < count && ScaledOffset(position, map.scale, written(next)) > 0) ++next;
    const RampSample* only = nullptr;  // the entry that decides alone, if one does
    double along = 0;
    if (next == count) {
      only = &colour(count - 1);
    } else if (next == 0 || ScaledOffset(position, map.scale, written(next)) == 0) {
      only = &colour(next);
    } else {
      along = ScaledOffset(position, map.scale, written(next - 1)) /
              static_cast<double>(written(next) - written(next - 1));
    }
    for (int channel = 0; channel < channels; ++channel) {
      double& value = mapped[static_cast<std::size_t>(channel)];
      if (only != nullptr) {
        value = ChannelValue(*only, channel);
      } else {
        const RampSample& fromSample = colour(next - 1);
        const RampSample& toSample = colour(next);
        if (IsSrgbChannel(channel, interpolation)) {
          const double from = light(fromSample, channel);
          value = LightToSrgb(from + (light(toSample, channel) - from) * along);
        } else {
          const double from = ChannelValue(fromSample, channel);
          value = from + (ChannelValue(toSample, channel) - from) * along;
        }
      }
    }
    measure(pixel, mapped);
  }
}

// POV-Ray's reading of a colour map at the own positions of the pixels from
// `first` to `last`: the first entry at or past a position decides; before
// it lies the segment it interpolates on. `next` is an entry at or before
// the first pixel's segment. measure(pixel, mapped) sees each pixel with the
// map's channels there, as written values.
template <typename Measure>
void ReadWrittenMap(std::span<const RampSample> samples, const WrittenEntries& map, std::int64_t first,
                    std::int64_t last, std::size_t next, int channels, RampInterpolation interpolation,
                    Measure measure) {
  if (map.written.empty() || map.colours.empty()) {
    ReadMapOf<true>(samples, map, first, last, next, channels, interpolation, measure);
  } else {
    ReadMapOf<false>(samples, map, first, last, next, channels, interpolation, measure);
  }
}

std::vector<RampSample> PixelColours(std::span<const RampSample> samples, std::span<const std::int64_t> entries) {
  std::vector<RampSample> colours;
  colours.reserve(entries.size());
  for (const std::int64_t entry : entries) colours.push_back(samples[static_cast<std::size_t>(entry)]);
  return colours;
}

// The same over every pixel, the entries with the given colours, or with
// their pixels' own when `colours` is empty.
template <typename Measure>
void ReadMapAtPixels(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int decimals,
                     int channels, RampInterpolation interpolation, Measure measure,
                     std::span<const RampSample> colours = {}) {
  const auto width = static_cast<std::int64_t>(samples.size());
  const WrittenEntries map{entries, colours, {}, std::pow(10.0, decimals), decimals};
  ReadWrittenMap(samples, map, 0, width - 1, 0, channels, interpolation, measure);
}

// The largest difference of channels first to channels - 1, in 1/255.
// How much a pixel's colour channel counts: all of it, or with the colour
// weighed by opacity, the share of the pixel that shows (1 - its fourth).
double ChannelWeight(const RampSample& pixel, int channel, bool weighed) {
  if (!weighed || channel == 3) return 1.0;
  return 1.0 - std::clamp<std::int32_t>(pixel.thousandths[3], 0, 1000) / 1000.0;
}

double LargestPixelDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                             int decimals, int first, int channels, RampInterpolation interpolation,
                             std::span<const RampSample> colours = {}, bool weighed = false) {
  double largest = 0;
  weighed = weighed && channels == 4;
  ReadMapAtPixels(
      samples, entries, decimals, channels, interpolation,
      [&](std::int64_t pixel, const std::array<double, 4>& mapped) {
        const RampSample& value = samples[static_cast<std::size_t>(pixel)];
        for (int channel = first; channel < channels; ++channel)
          largest = std::max(largest, std::abs(mapped[static_cast<std::size_t>(channel)] - OwnValue(value, channel)) *
                                          ChannelWeight(value, channel, weighed));
      },
      colours);
  return largest * 255.0;
}

// The work the choice of entry colours may do, in channels blended: about
// a fifth of a second, less for wide rows, whose fit has spent more already.
constexpr std::int64_t kColourWorkLimit = 25'000'000;
constexpr std::int64_t kColourWorkPerPixel = 25;

// Entry colours of the fit's own choosing. The entries of a pixel-coloured
// fit stay where they are; each entry's colour, channel by channel, moves to
// the written value that makes the largest deviation of the pixels it
// blends into smaller, and a move is taken only when it does. Then entries
// are dropped where their neighbours, with colours chosen again, keep every
// pixel they reach within `bound`. The pixels a change does not reach keep
// their deviation, so the largest never grows, and with a bound no pixel
// leaves it.
class EntryColours {
 public:
  EntryColours(std::span<const RampSample> samples, std::vector<std::int64_t> entries, int decimals, int channels,
               RampInterpolation interpolation, bool weighed = false)
      : samples_(samples),
        weighed_(weighed && channels == 4),
        entries_(std::move(entries)),
        colours_(PixelColours(samples, entries_)),
        written_(WrittenPositions(entries_, static_cast<std::int64_t>(samples.size()), decimals)),
        scale_(std::pow(10.0, decimals)),
        channels_(channels),
        interpolation_(interpolation),
        work_(std::max<std::int64_t>(
            0, kColourWorkLimit - kColourWorkPerPixel * static_cast<std::int64_t>(samples.size()))) {}

  // Every entry's colour, `sweeps` times over.
  void ChooseColours(int sweeps) {
    for (int sweep = 0; sweep < sweeps; ++sweep)
      for (std::size_t entry = 0; entry < entries_.size() && work_ > 0; ++entry) ChooseColour(entry);
  }

  // Drops each inner entry whose neighbours can take over its pixels within
  // limit: a fraction of a channel, or with a score, its largest.
  void DropEntries(double limit) {
    for (std::size_t entry = 1; entry + 1 < entries_.size() && work_ > 0;) {
      const std::int64_t pixel = entries_[entry], written = written_[entry];
      const RampSample colour = colours_[entry], before = colours_[entry - 1], after = colours_[entry + 1];
      Erase(entry);
      for (int sweep = 0; sweep < 2; ++sweep) {
        ChooseColour(entry - 1);
        ChooseColour(entry);
      }
      const std::size_t low = entry >= 2 ? entry - 2 : 0, high = std::min(entry + 1, entries_.size() - 1);
      if (work_ > 0 && Largest(low, high, 0, channels_, true) <= limit) continue;
      Insert(entry, pixel, written, colour);
      colours_[entry - 1] = before;
      colours_[entry + 1] = after;
      ++entry;
    }
  }

  // A pixel's share of its bounds that the map there uses, 1 at a bound:
  // with a score, every channel's colour is chosen by it and Largest is its
  // largest. `cost` is what one score costs in the units of the work.
  // A score that the bounds keep below `floor`, the largest so far, may be
  // given as any value up to it.
  using Score = std::function<double(std::int64_t, const std::array<double, 4>&, double floor)>;
  void SetScore(Score score, std::int64_t cost) {
    score_ = std::move(score);
    scoreCost_ = cost;
  }

  std::vector<std::int64_t>& Entries() { return entries_; }
  std::vector<RampSample>& Colours() { return colours_; }

 private:
  // Pattern search over one channel's written values: the steps halve once
  // neither direction helps.
  void ChooseColour(std::size_t entry) {
    const std::size_t low = entry > 0 ? entry - 1 : 0, high = std::min(entry + 1, entries_.size() - 1);
    for (int channel = 0; channel < channels_ && work_ > 0; ++channel) {
      std::int16_t& value = colours_[entry].thousandths[static_cast<std::size_t>(channel)];
      const int first = score_ ? 0 : channel, end = score_ ? channels_ : channel + 1;
      double best = Largest(low, high, first, end, false);
      for (std::int32_t step = 16; step >= 1 && work_ > 0; step /= 2) {
        for (bool moved = true; moved && work_ > 0;) {
          moved = false;
          for (const std::int32_t direction : {step, -step}) {
            const std::int32_t current = value, candidate = std::clamp(current + direction, 0, 1000);
            if (candidate == current) continue;
            value = static_cast<std::int16_t>(candidate);
            const double deviation = Largest(low, high, first, end, false);
            if (deviation < best) {
              best = deviation;
              moved = true;
              break;
            }
            value = static_cast<std::int16_t>(current);
          }
        }
      }
    }
  }

  // The largest deviation of channels first to end - 1 over the pixels from
  // entry low to entry high, with those two pixels or without them; entry
  // low's own pixel lies on its segment or at it.
  double Largest(std::size_t low, std::size_t high, int first, int end, bool withEnds) {
    const std::int64_t from = entries_[low] + (withEnds || low == 0 ? 0 : 1);
    const std::int64_t to = entries_[high] - (withEnds || high + 1 == entries_.size() ? 0 : 1);
    if (from > to) return 0;
    // Each pixel blends channels 0 to end - 1, and finds its place, about
    // two more; an srgb channel's blend costs a power, about three plain ones.
    work_ -= (to - from + 1) * ((end + 2) * (interpolation_ == RampInterpolation::srgbLight ? 3 : 1) + scoreCost_);
    double largest = 0;
    const WrittenEntries map{entries_, colours_, written_, scale_};
    ReadWrittenMap(samples_, map, from, to, low, end, interpolation_,
                   [&](std::int64_t pixel, const std::array<double, 4>& mapped) {
                     if (score_) {
                       largest = std::max(largest, score_(pixel, mapped, largest));
                       return;
                     }
                     const RampSample& value = samples_[static_cast<std::size_t>(pixel)];
                     for (int channel = first; channel < end; ++channel)
                       largest = std::max(largest, std::abs(mapped[static_cast<std::size_t>(channel)] -
                                                            OwnValue(value, channel)) *
                                                       ChannelWeight(value, channel, weighed_));
                   });
    return largest;
  }

  void Erase(std::size_t entry) {
    work_ -= static_cast<std::int64_t>(entries_.size() - entry);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(entry));
    written_.erase(written_.begin() + static_cast<std::ptrdiff_t>(entry));
    colours_.erase(colours_.begin() + static_cast<std::ptrdiff_t>(entry));
  }
  void Insert(std::size_t entry, std::int64_t pixel, std::int64_t written, const RampSample& colour) {
    work_ -= static_cast<std::int64_t>(entries_.size() - entry);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(entry), pixel);
    written_.insert(written_.begin() + static_cast<std::ptrdiff_t>(entry), written);
    colours_.insert(colours_.begin() + static_cast<std::ptrdiff_t>(entry), colour);
  }

  std::span<const RampSample> samples_;
  bool weighed_;
  std::vector<std::int64_t> entries_;
  std::vector<RampSample> colours_;
  std::vector<std::int64_t> written_;
  double scale_;
  int channels_;
  RampInterpolation interpolation_;
  std::int64_t work_;
  Score score_;
  std::int64_t scoreCost_ = 0;
};

// Gives a pixel-coloured fit colours of its own choosing, with no more
// entries and no larger deviation; within `bound` (1/255) when given, then
// with entries dropped where the bound allows. The map as a whole is
// measured again as written, and the pixel colours stay where it would not
// keep its promise.
void ChooseEntryColours(std::span<const RampSample> samples, const RampFitSettings& settings,
                        std::optional<double> bound, RampFit& fit) {
  // Rows this wide have spent the whole export's time on the fit already.
  if (kColourWorkPerPixel * static_cast<std::int64_t>(samples.size()) >= kColourWorkLimit) return;
  const int channels = std::clamp(settings.channels, 3, 4);
  EntryColours chosen(samples, fit.entries, fit.positionDecimals, channels, settings.interpolation,
                      settings.weighByOpacity);
  chosen.ChooseColours(1);
  if (bound) {
    chosen.DropEntries(*bound / 255.0);
    chosen.ChooseColours(1);
  }
  const double deviation = RampDeviation(samples, chosen.Entries(), fit.positionDecimals, channels,
                                         settings.interpolation, chosen.Colours(), settings.weighByOpacity);
  if (deviation > (bound ? *bound : fit.largestDeviation) || chosen.Entries().size() > fit.entries.size()) return;
  fit.entries = std::move(chosen.Entries());
  fit.colours = std::move(chosen.Colours());
  fit.largestDeviation = deviation;
}

std::vector<std::int64_t> EveryPixel(std::int64_t width) {
  std::vector<std::int64_t> entries(static_cast<std::size_t>(width));
  for (std::int64_t pixel = 0; pixel < width; ++pixel) entries[static_cast<std::size_t>(pixel)] = pixel;
  return entries;
}

}  // namespace

double RampDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                     int positionDecimals, int channels, RampInterpolation interpolation,
                     std::span<const RampSample> colours, bool weighByOpacity) {
  if (samples.empty() || entries.empty() || (!colours.empty() && colours.size() != entries.size())) return 0;
  return LargestPixelDeviation(samples, entries, positionDecimals, 0, std::clamp(channels, 3, 4), interpolation,
                               colours, weighByOpacity);
}

namespace {

std::vector<Lab> PixelLabs(std::span<const RampSample> samples) {
  std::vector<Lab> labs;
  labs.reserve(samples.size());
  for (const RampSample& sample : samples)
    labs.push_back(LabFromSrgb(OwnValue(sample, 0), OwnValue(sample, 1), OwnValue(sample, 2)));
  return labs;
}

// A pixel that the map gives its own colour, as most of a noisy row's, costs
// no comparison; once one is above stopAbove, the rest cost none either.
double LargestDeltaE(std::span<const RampSample> samples, std::span<const Lab> pixelLabs,
                     std::span<const std::int64_t> entries, int positionDecimals, RampInterpolation interpolation,
                     double stopAbove = std::numeric_limits<double>::infinity(),
                     std::span<const RampSample> colours = {}, bool weighed = false) {
  double largest = 0;
  ReadMapAtPixels(samples, entries, positionDecimals, 3, interpolation,
                  [&](std::int64_t pixel, const std::array<double, 4>& mapped) {
                    if (largest > stopAbove) return;
                    const RampSample& value = samples[static_cast<std::size_t>(pixel)];
                    if (mapped[0] == OwnValue(value, 0) && mapped[1] == OwnValue(value, 1) &&
                        mapped[2] == OwnValue(value, 2))
                      return;
                    const double shown = ChannelWeight(value, 0, weighed);
                    if (shown == 0) return;
                    const Lab lab = LabFromSrgb(mapped[0], mapped[1], mapped[2]);
                    const Lab& target = pixelLabs[static_cast<std::size_t>(pixel)];
                    // A pixel the bounds keep below the largest so far cannot change it.
                    if (Ciede2000Bounds(lab, target).high * shown < largest) return;
                    largest = std::max(largest, Ciede2000(lab, target) * shown);
                  },
                  colours);
  return largest;
}

}  // namespace

double RampDeltaE(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int positionDecimals,
                  RampInterpolation interpolation, std::span<const RampSample> colours, bool weighByOpacity) {
  if (samples.empty() || entries.empty() || (!colours.empty() && colours.size() != entries.size())) return 0;
  return LargestDeltaE(samples, PixelLabs(samples), entries, positionDecimals, interpolation,
                       std::numeric_limits<double>::infinity(), colours, weighByOpacity);
}

namespace {

// CIEDE2000 in millionths, as the entry-count search probes it; no two sRGB
// colours are 200 apart.
constexpr double kUnitsPerDeltaE = 1e6;
constexpr std::int64_t kFullDeltaEUnits = 200'000'000;

std::int64_t DeltaEUnits(double deltaE) {
  return static_cast<std::int64_t>(std::floor(std::clamp(deltaE, 0.0, 100.0) * kUnitsPerDeltaE + 1e-6));
}

// What one CIEDE2000 costs in the work of choosing entry colours.
constexpr std::int64_t kDeltaEColourCost = 60;

// Entry colours of the fit's own choosing under a colour difference: a
// pixel's score is the largest share it uses of the CIEDE2000 bound and of
// the tolerances. deltaEBound is the bound met, or without dropping, the
// largest of the pixel-coloured map, which no change may then pass.
void ChooseDeltaEColours(std::span<const RampSample> samples, std::span<const Lab> labs,
                         const RampFitSettings& settings, double deltaEBound, bool dropping, int firstBounded,
                         double deviationTarget, RampFit& fit) {
  if (kColourWorkPerPixel * static_cast<std::int64_t>(samples.size()) >= kColourWorkLimit) return;
  const int channels = std::clamp(settings.channels, 3, 4);
  const bool weighed = settings.weighByOpacity && channels == 4;
  EntryColours chosen(samples, fit.entries, fit.positionDecimals, channels, settings.interpolation);
  const double deltaELimit = std::max(deltaEBound, 1e-9), channelLimit = std::max(deviationTarget, 1e-9) / 255.0;
  chosen.SetScore(
      [&](std::int64_t pixel, const std::array<double, 4>& mapped, double floor) {
        const RampSample& value = samples[static_cast<std::size_t>(pixel)];
        double score = 0;
        for (int channel = firstBounded; channel < channels; ++channel)
          score = std::max(score, std::abs(mapped[static_cast<std::size_t>(channel)] - OwnValue(value, channel)) *
                                      ChannelWeight(value, channel, weighed) / channelLimit);
        const double shown = ChannelWeight(value, 0, weighed);
        if (shown == 0) return score;
        const Lab lab = LabFromSrgb(mapped[0], mapped[1], mapped[2]);
        const Lab& target = labs[static_cast<std::size_t>(pixel)];
        if (Ciede2000Bounds(lab, target).high * shown / deltaELimit < std::max(floor, score)) return score;
        return std::max(score, Ciede2000(lab, target) * shown / deltaELimit);
      },
      kDeltaEColourCost);
  chosen.ChooseColours(1);
  if (dropping) {
    chosen.DropEntries(1.0);
    chosen.ChooseColours(1);
  }
  const double deltaE = LargestDeltaE(samples, labs, chosen.Entries(), fit.positionDecimals, settings.interpolation,
                                      std::numeric_limits<double>::infinity(), chosen.Colours(), weighed);
  const double deviation =
      LargestPixelDeviation(samples, chosen.Entries(), fit.positionDecimals, firstBounded,
                            firstBounded < channels ? channels : 0, settings.interpolation, chosen.Colours(), weighed);
  if (deltaE > deltaEBound || deviation > deviationTarget || chosen.Entries().size() > fit.entries.size()) return;
  fit.entries = std::move(chosen.Entries());
  fit.colours = std::move(chosen.Colours());
  fit.largestDeltaE = deltaE;
  fit.largestDeviation = deviation;
}

// How far the entries' written colours, their pixels', lie from the pixels'
// own values in channels first to end - 1, in 1/255: no count of position
// decimals brings the map closer than that.
double WrittenFloor(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int first, int end,
                    bool weighed) {
  double largest = 0;
  for (const std::int64_t entry : entries) {
    const RampSample& sample = samples[static_cast<std::size_t>(entry)];
    for (int channel = first; channel < end; ++channel)
      largest = std::max(largest, std::abs(sample.own[static_cast<std::size_t>(channel)] * kRampOwnStep) *
                                      ChannelWeight(sample, channel, weighed && end == 4));
  }
  return largest * 255.0;
}

// The positions' decimals and, when asked for, the entries' own colours of
// a fit under a colour difference, whose search chose `entries`.
RampFit FinishDeltaEFit(std::span<const RampSample> samples, const RampFitSettings& settings,
                        const DeltaEBound& bound, std::vector<std::int64_t> entries, bool toleranceMet,
                        std::int64_t deltaEUnits, double allowance, bool proven,
                        std::optional<std::int64_t> colourUnits, std::optional<std::int64_t> fourthUnits) {
  RampFit fit;
  const int channels = std::clamp(settings.channels, 3, 4);
  fit.entries = std::move(entries);
  fit.toleranceMet = toleranceMet;
  fit.proven = proven;

  // The tolerance holds the colour channels when given, else only a fourth.
  const int firstBounded = colourUnits ? 0 : 3;
  const double deltaETarget = static_cast<double>(deltaEUnits) / kUnitsPerDeltaE + allowance;
  const double deviationTarget = std::max(
      static_cast<double>(colourUnits.value_or(fourthUnits.value_or(0))) / kUnitsPerStep + kRoundingAllowance,
      WrittenFloor(samples, fit.entries, firstBounded, firstBounded < channels ? channels : 0,
                   settings.weighByOpacity));
  for (fit.positionDecimals = kMinimumDecimals;; ++fit.positionDecimals) {
    // A count of decimals that fails is left as soon as it does.
    const bool last = fit.positionDecimals == kMaximumDecimals;
    fit.largestDeltaE = LargestDeltaE(samples, bound.Labs(), fit.entries, fit.positionDecimals, settings.interpolation,
                                      last ? std::numeric_limits<double>::infinity() : deltaETarget, {},
                                      settings.weighByOpacity);
    fit.largestDeviation =
        LargestPixelDeviation(samples, fit.entries, fit.positionDecimals, firstBounded,
                              firstBounded < channels ? channels : 0, settings.interpolation, {}, settings.weighByOpacity);
    const bool met = fit.largestDeltaE <= deltaETarget && fit.largestDeviation <= deviationTarget;
    if (met || last) break;
  }
  if (settings.freeColours) {
    const bool dropping = fit.toleranceMet && fit.largestDeltaE <= deltaETarget &&
                          fit.largestDeviation <= deviationTarget;
    ChooseDeltaEColours(samples, bound.Labs(), settings,
                        dropping ? deltaETarget : fit.largestDeltaE, dropping, firstBounded,
                        std::max(deviationTarget, fit.largestDeviation), fit);
  }
  return fit;
}

// The fit under a colour-difference bound, with a fourth channel (and the
// colour channels, when a tolerance is given) held within a tolerance too.
RampFit FitWithinDeltaE(std::span<const RampSample> samples, const RampFitSettings& settings, std::int64_t entryLimit) {
  RampFit fit;
  const auto width = static_cast<std::int64_t>(samples.size());
  const int channels = std::clamp(settings.channels, 3, 4);
  const std::optional<std::int64_t> colourUnits =
      settings.tolerance ? std::optional(ToleranceUnits(*settings.tolerance)) : std::nullopt;
  const std::optional<std::int64_t> fourthUnits =
      channels == 4 ? std::optional(colourUnits.value_or(ToleranceUnits(1.0))) : std::nullopt;
  DeltaEBound bound(samples, settings.interpolation, colourUnits, fourthUnits, channels, settings.weighByOpacity);
  SegmentScanner scanner(samples, channels, settings.interpolation);
  scanner.WeighByOpacity(settings.weighByOpacity);
  scanner.SetTolerances(colourUnits.value_or(kFullChannelUnits), fourthUnits.value_or(kFullChannelUnits));
  scanner.SetDeltaE(&bound);
  SearchBudget budget{kExactScanLimit, kTotalScanLimit - kDeltaEExportCostPerPixel * width};

  std::int64_t deltaEUnits = DeltaEUnits(*settings.deltaE);
  bound.SetLimit(static_cast<double>(deltaEUnits) / kUnitsPerDeltaE);
  // As under a tolerance: searched as the bound alone searches it, so that
  // an entry limit the bound's fit keeps to changes nothing.
  const bool choosing = settings.freeColours && kColourWorkPerPixel * width < kColourWorkLimit;
  const std::int64_t searchLimit = choosing ? std::numeric_limits<std::int64_t>::max() : entryLimit;
  auto within = FewestEntries(scanner, searchLimit, budget);
  if (!within && budget.exhausted) within = LastResort(scanner, searchLimit);
  if (within && static_cast<std::int64_t>(within->size()) > entryLimit) {
    RampFit alone = FinishDeltaEFit(samples, settings, bound, std::move(*within), true, deltaEUnits,
                                    kRoundingAllowance, budget.proven, colourUnits, fourthUnits);
    if (static_cast<std::int64_t>(alone.entries.size()) <= entryLimit) return alone;
    within.reset();
    if (budget.exhausted)
      budget = SearchBudget{scanner.Scanned() + kExactScanLimit,
                            scanner.Scanned() + kTotalScanLimit - kDeltaEExportCostPerPixel * width};
  }
  double allowance = kRoundingAllowance;
  if (within) {
    fit.entries = std::move(*within);
  } else {
    fit.toleranceMet = false;
    // The map of the smallest deviation in 1/255 with these entries, cheap
    // to find, bounds the colour difference to beat: the search starts at its
    // CIEDE2000 and keeps it if the budget allows nothing better.
    SegmentScanner byChannel(samples, channels, settings.interpolation);
    byChannel.WeighByOpacity(settings.weighByOpacity);
    SearchBudget channelBudget{budget.exactLimit - scanner.Scanned(), budget.totalLimit - scanner.Scanned()};
    channelBudget.exhausted = channelBudget.totalLimit < 0;
    Fitted known = BestWithin(
        byChannel, entryLimit, channelBudget,
        [&](std::int64_t units) { byChannel.SetTolerances(units, fourthUnits.value_or(units)); },
        kFullChannelUnits);
    known.toleranceUnits = static_cast<std::int64_t>(
        std::ceil(LargestDeltaE(samples, bound.Labs(), known.entries, kMaximumDecimals, settings.interpolation,
                                std::numeric_limits<double>::infinity(), {}, settings.weighByOpacity) *
                  kUnitsPerDeltaE));
    budget.proven = budget.proven && channelBudget.proven;
    scanner.AddCost(byChannel);
    Fitted fitted = BestWithin(
        scanner, entryLimit, budget,
        [&](std::int64_t units) { bound.SetLimit(static_cast<double>(units) / kUnitsPerDeltaE); }, kFullDeltaEUnits,
        std::move(known));
    fit.entries = std::move(fitted.entries);
    deltaEUnits = fitted.toleranceUnits;
    allowance = kEntriesRoundingAllowance;
  }
  return FinishDeltaEFit(samples, settings, bound, std::move(fit.entries), fit.toleranceMet, deltaEUnits, allowance,
                         budget.proven, colourUnits, fourthUnits);
}

// The positions' decimals and, when asked for, the entries' own colours of
// a fit under a tolerance or an entry count, whose search chose `fitted`.
RampFit FinishToleranceFit(std::span<const RampSample> samples, const RampFitSettings& settings, Fitted fitted,
                           bool toleranceMet, double allowance, bool proven) {
  RampFit fit;
  fit.entries = std::move(fitted.entries);
  fit.toleranceMet = toleranceMet;
  fit.proven = proven;
  const double target =
      std::max(static_cast<double>(fitted.toleranceUnits) / kUnitsPerStep + allowance,
               WrittenFloor(samples, fit.entries, 0, std::clamp(settings.channels, 3, 4), settings.weighByOpacity));
  for (fit.positionDecimals = kMinimumDecimals;; ++fit.positionDecimals) {
    fit.largestDeviation =
        RampDeviation(samples, fit.entries, fit.positionDecimals, settings.channels, settings.interpolation, {},
                      settings.weighByOpacity);
    if (fit.largestDeviation <= target || fit.positionDecimals == kMaximumDecimals) break;
  }
  if (settings.freeColours) {
    // Dropping entries is for a tolerance met; an entry count keeps its
    // entries and only comes closer.
    const bool dropping = settings.tolerance && fit.toleranceMet;
    ChooseEntryColours(samples, settings,
                       dropping ? std::optional(std::max(target, fit.largestDeviation)) : std::nullopt, fit);
  }
  if (fit.colours.empty()) fit.colours = PixelColours(samples, fit.entries);
  return fit;
}

}  // namespace

RampFit FitRamp(std::span<const RampSample> samples, const RampFitSettings& settings) {
  RampFit fit;
  const auto width = static_cast<std::int64_t>(samples.size());
  if (width <= 2 || (!settings.tolerance && !settings.maxEntries && !settings.deltaE)) {
    fit.entries = EveryPixel(width);
    fit.colours = PixelColours(samples, fit.entries);
    // Even every pixel lies as far from its own value as its written one.
    if (width > 0 && (settings.tolerance || settings.maxEntries || settings.deltaE)) {
      fit.largestDeviation = RampDeviation(samples, fit.entries, fit.positionDecimals, settings.channels,
                                           settings.interpolation, {}, settings.weighByOpacity);
      if (settings.deltaE)
        fit.largestDeltaE = RampDeltaE(samples, fit.entries, fit.positionDecimals, settings.interpolation, {},
                                       settings.weighByOpacity);
    }
    return fit;
  }
  const std::int64_t entryLimit =
      settings.maxEntries ? std::max<std::int64_t>(2, *settings.maxEntries) : std::numeric_limits<std::int64_t>::max();
  if (settings.deltaE) {
    fit = FitWithinDeltaE(samples, settings, entryLimit);
    if (fit.colours.empty()) fit.colours = PixelColours(samples, fit.entries);
    return fit;
  }
  SegmentScanner scanner(samples, settings.channels, settings.interpolation);
  scanner.WeighByOpacity(settings.weighByOpacity);
  SearchBudget budget{kExactScanLimit, kTotalScanLimit - kExportCostPerPixel * width};
  if (settings.tolerance) {
    const std::int64_t units = ToleranceUnits(*settings.tolerance);
    scanner.SetTolerance(units);
    // Searched as the tolerance alone searches it: when the fit that keeps
    // the tolerance, colours chosen, has no more entries than the limit
    // allows, the limit changes nothing. Colours of the fit's own choosing
    // may drop entries below the limit that pixel colours pass (on rows
    // narrow enough for the colours to be chosen at all).
    const bool choosing = settings.freeColours && kColourWorkPerPixel * width < kColourWorkLimit;
    const std::int64_t searchLimit = choosing ? std::numeric_limits<std::int64_t>::max() : entryLimit;
    std::optional<std::vector<std::int64_t>> within = FewestEntries(scanner, searchLimit, budget);
    if (!within && budget.exhausted) within = LastResort(scanner, searchLimit);
    if (within) {
      fit = FinishToleranceFit(samples, settings, Fitted{std::move(*within), units}, true, kRoundingAllowance,
                               budget.proven);
      if (static_cast<std::int64_t>(fit.entries.size()) <= entryLimit) return fit;
      fit = RampFit{};
    }
    // The limit's own search gets what it would have had without that look.
    if (choosing && budget.exhausted)
      budget = SearchBudget{scanner.Scanned() + kExactScanLimit,
                            scanner.Scanned() + kTotalScanLimit - kExportCostPerPixel * width};
  }
  // A segment with the whole channel as its tolerance always fits.
  Fitted fitted = BestWithin(
      scanner, entryLimit, budget, [&](std::int64_t units) { scanner.SetTolerance(units); }, kFullChannelUnits);
  return FinishToleranceFit(samples, settings, std::move(fitted), !settings.tolerance, kEntriesRoundingAllowance,
                            budget.proven);
}

std::int16_t RampOwnOffset(double value, std::int32_t thousandths) {
  const double steps = std::round((value - thousandths / 1000.0) / kRampOwnStep);
  return static_cast<std::int16_t>(std::clamp(steps, -32767.0, 32767.0));
}

}  // namespace huestrip
