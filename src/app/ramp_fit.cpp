#include "app/ramp_fit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app/output_texts.h"
#include "text/number_text.h"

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

constexpr int kMinimumDecimals = 4;
// Positions with 15 decimals are integers below 2^53 when scaled; by then a
// position lies within 5e-16 of its pixel's, far closer than any two pixels.
constexpr int kMaximumDecimals = 15;

double SrgbToLinear(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double value) {
  return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1.0 / 2.4) - 0.055;
}

bool IsSrgbChannel(int channel, RampInterpolation interpolation) {
  return interpolation == RampInterpolation::srgbLight && channel < 3;
}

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
      : width_(static_cast<std::int64_t>(samples.size())), channels_(std::clamp(channels, 3, 4)) {
    for (int channel = 0; channel < channels_; ++channel)
      (IsSrgbChannel(channel, interpolation) ? srgbChannels_ : linearChannels_).push_back(channel);
    units_.resize(samples.size());
    for (std::size_t k = 0; k < samples.size(); ++k)
      for (std::size_t c = 0; c < static_cast<std::size_t>(channels_); ++c)
        units_[k][c] = std::clamp(samples[k].thousandths[c], 0, 1000) * static_cast<std::int32_t>(kUnitsPerThousandth);
    if (!srgbChannels_.empty())
      for (std::int32_t value = 0; value <= 1000; ++value)
        light_[static_cast<std::size_t>(value)] = SrgbToLinear(value / 1000.0);
  }

  std::int64_t Width() const { return width_; }
  // The cost of every scan so far: pixels looked at, times the channels
  // (an srgb layout one more, for its powers and divisions).
  std::int64_t Scanned() const { return scanned_; }

  // The light of each written value's band is a table, as a channel has
  // only 1001 values.
  void SetTolerance(std::int64_t toleranceUnits) {
    tolerance_ = toleranceUnits;
    if (srgbChannels_.empty()) return;
    const double band = static_cast<double>(toleranceUnits) / static_cast<double>(kFullChannelUnits);
    for (std::int32_t thousandths = 0; thousandths <= 1000; ++thousandths) {
      const double value =
          static_cast<double>(thousandths * kUnitsPerThousandth) / static_cast<double>(kFullChannelUnits);
      lowLight_[static_cast<std::size_t>(thousandths)] = SrgbToLinear(std::max(0.0, value - band));
      highLight_[static_cast<std::size_t>(thousandths)] = SrgbToLinear(std::min(1.0, value + band));
    }
  }

  // Calls fits(j) for every j from start + 1 on, up to start + maxSpan, whose
  // segment fits, until fits returns false or no longer segment can fit.
  template <typename Fits>
  void Scan(std::int64_t start, std::int64_t maxSpan, Fits fits) const {
    std::int64_t pixels;
    if (srgbChannels_.empty())
      pixels = channels_ == 4 ? ScanWith<0, 4, 0>(start, maxSpan, fits) : ScanWith<0, 3, 0>(start, maxSpan, fits);
    else
      pixels = channels_ == 4 ? ScanWith<3, 1, 3>(start, maxSpan, fits) : ScanWith<3, 0, 3>(start, maxSpan, fits);
    scanned_ += pixels * (channels_ + (srgbChannels_.empty() ? 0 : 1));
  }

 private:
  // The channel layout is fixed at compile time: this loop is where the fit
  // spends nearly all its time. Linear channels are kLinearFirst onwards,
  // srgb channels 0 to kSrgbCount - 1.
  template <int kLinearFirst, int kLinearCount, int kSrgbCount, typename Fits>
  std::int64_t ScanWith(std::int64_t start, std::int64_t maxSpan, Fits& fits) const {
    std::array<SlopeBound, 4> low{}, high{};
    std::array<double, 4> lowSlope{}, highSlope{};
    for (std::size_t c = 0; c < 4; ++c) {
      low[c] = {-1, 0};
      high[c] = {1, 0};
      lowSlope[c] = -std::numeric_limits<double>::infinity();
      highSlope[c] = std::numeric_limits<double>::infinity();
    }
    const auto& origin = units_[static_cast<std::size_t>(start)];
    const std::int64_t end = std::min(width_ - 1, start + maxSpan);
    for (std::int64_t j = start + 1; j <= end; ++j) {
      const std::int64_t span = j - start;
      const auto& here = units_[static_cast<std::size_t>(j)];
      bool inside = true;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t rise = std::int64_t{here[c]} - origin[c];
        inside &= (rise * low[c].span >= low[c].numerator * span) & (rise * high[c].span <= high[c].numerator * span);
      }
      if constexpr (kSrgbCount > 0) inside = inside && SrgbInside(start, j, lowSlope, highSlope);
      if (inside && !fits(j)) return span;
      bool empty = false;
      for (std::size_t c = kLinearFirst; c < kLinearFirst + kLinearCount; ++c) {
        const std::int64_t below = here[c] - tolerance_ - origin[c];
        const std::int64_t above = here[c] + tolerance_ - origin[c];
        if (below * low[c].span > low[c].numerator * span) low[c] = {below, span};
        if (above * high[c].span < high[c].numerator * span) high[c] = {above, span};
        empty |= low[c].numerator * high[c].span > high[c].numerator * low[c].span;
      }
      if (empty) return span;
      if constexpr (kSrgbCount > 0)
        if (!TightenSrgb(start, j, lowSlope, highSlope)) return span;
    }
    return end - start;
  }

  std::size_t Thousandths(std::int64_t pixel, std::size_t channel) const {
    return static_cast<std::size_t>(units_[static_cast<std::size_t>(pixel)][channel] / kUnitsPerThousandth);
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
      lowSlope[c] = std::max(lowSlope[c], (lowLight_[Thousandths(j, c)] - origin) / span);
      highSlope[c] = std::min(highSlope[c], (highLight_[Thousandths(j, c)] - origin) / span);
      if (lowSlope[c] > highSlope[c]) return false;
    }
    return true;
  }

  std::int64_t width_;
  int channels_;
  std::vector<int> linearChannels_, srgbChannels_;
  // Each channel in units, below 2^31; unused channels 0.
  std::vector<std::array<std::int32_t, 4>> units_;
  // Linear light of each written value, and of the bottom and top of its band.
  std::array<double, 1001> light_{}, lowLight_{}, highLight_{};
  std::int64_t tolerance_ = 0;
  mutable std::int64_t scanned_ = 0;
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
// the segments: the first time the last pixel is reached, its path is a
// shortest one.
Path ShortestPath(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit) {
  const std::int64_t width = scanner.Width();
  const std::int64_t last = width - 1;
  std::vector<std::int64_t> depth(static_cast<std::size_t>(width), -1);
  std::vector<std::int64_t> previous(static_cast<std::size_t>(width), -1);
  std::vector<std::int64_t> queue;
  queue.reserve(static_cast<std::size_t>(width));
  depth[0] = 0;
  queue.push_back(0);
  for (std::size_t head = 0; head < queue.size() && depth[static_cast<std::size_t>(last)] < 0; ++head) {
    const std::int64_t start = queue[head];
    const std::int64_t next = depth[static_cast<std::size_t>(start)] + 1;
    if (next + 1 > entryLimit) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    scanner.Scan(start, width, [&](std::int64_t j) {
      auto& seen = depth[static_cast<std::size_t>(j)];
      if (seen >= 0) return true;
      seen = next;
      previous[static_cast<std::size_t>(j)] = start;
      queue.push_back(j);
      return j != last;
    });
  }
  if (depth[static_cast<std::size_t>(last)] < 0) return {};
  std::vector<std::int64_t> entries;
  for (std::int64_t pixel = last; pixel >= 0; pixel = previous[static_cast<std::size_t>(pixel)])
    entries.push_back(pixel);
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

std::optional<std::vector<std::int64_t>> LastResort(const SegmentScanner& scanner, std::int64_t entryLimit) {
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
// and doubles or halves from there before it bisects, because a tolerance
// far above the answer makes every segment long and every scan slow.
Fitted BestWithin(SegmentScanner& scanner, std::int64_t entryLimit, SearchBudget& budget) {
  scanner.SetTolerance(0);
  if (auto exact = FewestEntries(scanner, entryLimit, budget)) return {std::move(*exact), 0};
  std::int64_t failing = 0;
  std::int64_t passing = static_cast<std::int64_t>(kUnitsPerStep);
  std::vector<std::int64_t> kept;
  // Keeps the entries of the last tolerance that passed; once the budget is
  // spent, every later tolerance counts as failing.
  const auto probe = [&](std::int64_t tolerance) {
    if (budget.exhausted) return false;
    scanner.SetTolerance(tolerance);
    auto entries = FewestEntries(scanner, entryLimit, budget);
    if (!entries) return false;
    kept = std::move(*entries);
    return true;
  };
  if (probe(passing)) {
    while (passing / 2 > failing && probe(passing / 2)) passing /= 2;
    failing = std::max(failing, passing / 2);
  } else {
    failing = passing;
    // A segment with the whole channel as its tolerance always fits.
    for (passing = std::min(2 * failing, kFullChannelUnits); passing < kFullChannelUnits && !probe(passing);
         passing = std::min(2 * failing, kFullChannelUnits))
      failing = passing;
    if (passing == kFullChannelUnits) kept = {0, scanner.Width() - 1};
  }
  while (passing - failing > kEntriesSearchResolution) {
    const std::int64_t middle = failing + (passing - failing) / 2;
    (probe(middle) ? passing : failing) = middle;
  }
  return {std::move(kept), passing};
}

// A position as written, in units of 10^-decimals.
std::int64_t WrittenPosition(std::int64_t pixel, std::int64_t width, int decimals) {
  std::int64_t scaled = 0;
  for (const char16_t unit : FormatFixed(RampPosition(pixel, width), decimals))
    if (unit >= u'0' && unit <= u'9') scaled = scaled * 10 + (unit - u'0');
  return scaled;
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
      light_[static_cast<std::size_t>(value)] = SrgbToLinear(value / 1000.0);
  }
  double operator()(const RampSample& sample, int channel) const {
    const std::int32_t value = sample.thousandths[static_cast<std::size_t>(channel)];
    return value >= 0 && value <= 1000 ? light_[static_cast<std::size_t>(value)] : SrgbToLinear(value / 1000.0);
  }

 private:
  std::array<double, 1001> light_{};
};

// POV-Ray's reading of a colour map at one position: the first entry at or
// past it decides; before it lies the segment it interpolates on.
double LargestPixelDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                             int decimals, int channels, RampInterpolation interpolation) {
  const auto width = static_cast<std::int64_t>(samples.size());
  std::vector<std::int64_t> written(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) written[e] = WrittenPosition(entries[e], width, decimals);
  const double scale = std::pow(10.0, decimals);
  static const LightTable light;
  double largest = 0;
  std::size_t next = 0;
  for (std::int64_t pixel = 0; pixel < width; ++pixel) {
    const double position = RampPosition(pixel, width);
    while (next < entries.size() && ScaledOffset(position, scale, written[next]) > 0) ++next;
    const RampSample& value = samples[static_cast<std::size_t>(pixel)];
    const RampSample* only = nullptr;  // the entry that decides alone, if one does
    double along = 0;
    if (next == entries.size()) {
      only = &samples[static_cast<std::size_t>(entries.back())];
    } else if (next == 0 || ScaledOffset(position, scale, written[next]) == 0) {
      only = &samples[static_cast<std::size_t>(entries[next])];
    } else {
      along = ScaledOffset(position, scale, written[next - 1]) / static_cast<double>(written[next] - written[next - 1]);
    }
    for (int channel = 0; channel < channels; ++channel) {
      double mapped;
      if (only != nullptr) {
        mapped = ChannelValue(*only, channel);
      } else {
        const RampSample& fromSample = samples[static_cast<std::size_t>(entries[next - 1])];
        const RampSample& toSample = samples[static_cast<std::size_t>(entries[next])];
        if (IsSrgbChannel(channel, interpolation)) {
          const double from = light(fromSample, channel);
          mapped = LinearToSrgb(from + (light(toSample, channel) - from) * along);
        } else {
          const double from = ChannelValue(fromSample, channel);
          mapped = from + (ChannelValue(toSample, channel) - from) * along;
        }
      }
      largest = std::max(largest, std::abs(mapped - ChannelValue(value, channel)));
    }
  }
  return largest * 255.0;
}

std::vector<std::int64_t> EveryPixel(std::int64_t width) {
  std::vector<std::int64_t> entries(static_cast<std::size_t>(width));
  for (std::int64_t pixel = 0; pixel < width; ++pixel) entries[static_cast<std::size_t>(pixel)] = pixel;
  return entries;
}

}  // namespace

double RampDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                     int positionDecimals, int channels, RampInterpolation interpolation) {
  if (samples.empty() || entries.empty()) return 0;
  return LargestPixelDeviation(samples, entries, positionDecimals, std::clamp(channels, 3, 4), interpolation);
}

RampFit FitRamp(std::span<const RampSample> samples, const RampFitSettings& settings) {
  RampFit fit;
  const auto width = static_cast<std::int64_t>(samples.size());
  if (width <= 2 || (!settings.tolerance && !settings.maxEntries)) {
    fit.entries = EveryPixel(width);
    return fit;
  }
  SegmentScanner scanner(samples, settings.channels, settings.interpolation);
  const std::int64_t entryLimit =
      settings.maxEntries ? std::max<std::int64_t>(2, *settings.maxEntries) : std::numeric_limits<std::int64_t>::max();
  SearchBudget budget{kExactScanLimit, kTotalScanLimit - kExportCostPerPixel * width};
  Fitted fitted;
  double allowance = kRoundingAllowance;
  std::optional<std::vector<std::int64_t>> withinTolerance;
  if (settings.tolerance) {
    fitted.toleranceUnits = ToleranceUnits(*settings.tolerance);
    scanner.SetTolerance(fitted.toleranceUnits);
    withinTolerance = FewestEntries(scanner, entryLimit, budget);
    if (!withinTolerance && budget.exhausted) withinTolerance = LastResort(scanner, entryLimit);
  }
  if (withinTolerance) {
    fitted.entries = std::move(*withinTolerance);
  } else {
    fit.toleranceMet = !settings.tolerance;
    fitted = BestWithin(scanner, entryLimit, budget);
    allowance = kEntriesRoundingAllowance;
  }
  fit.entries = std::move(fitted.entries);
  fit.proven = budget.proven;
  const double target = static_cast<double>(fitted.toleranceUnits) / kUnitsPerStep + allowance;
  for (fit.positionDecimals = kMinimumDecimals;; ++fit.positionDecimals) {
    fit.largestDeviation =
        RampDeviation(samples, fit.entries, fit.positionDecimals, settings.channels, settings.interpolation);
    if (fit.largestDeviation <= target || fit.positionDecimals == kMaximumDecimals) break;
  }
  return fit;
}

}  // namespace huestrip
