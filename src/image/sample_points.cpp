#include "image/sample_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "image/srgb_curve.h"

namespace huestrip {
namespace {

// The integer nearest to numerator / denominator (denominator > 0); a value
// exactly halfway goes to the smaller integer. Exact: no rounding of
// doubles stands between a pixel and its neighbour.
std::int64_t NearestTiesDown(std::int64_t numerator, std::int64_t denominator) {
  // ceil((2n - d) / 2d), with the floor division of negative numbers.
  const std::int64_t top = 2 * numerator - denominator;
  const std::int64_t bottom = 2 * denominator;
  const std::int64_t quotient = top / bottom;
  return top % bottom > 0 ? quotient + 1 : quotient;
}

// The nearest integer to a double, halfway to the smaller one.
std::int64_t NearestTiesDown(double value) { return static_cast<std::int64_t>(std::ceil(value - 0.5)); }

}  // namespace

std::int64_t StraightLineLength(PixelPoint from, PixelPoint to) {
  return std::max(std::llabs(to.x - from.x), std::llabs(to.y - from.y)) + 1;
}

PixelPoint StraightLinePoint(PixelPoint from, PixelPoint to, std::int64_t i) {
  const std::int64_t steps = StraightLineLength(from, to) - 1;
  if (steps == 0) return from;
  // Point i lies at from + i / steps of the span; from * steps + i * d over
  // steps is the same rational number whichever end the line starts from.
  return {NearestTiesDown(from.x * steps + i * (to.x - from.x), steps),
          NearestTiesDown(from.y * steps + i * (to.y - from.y), steps)};
}

std::vector<PixelPoint> StraightLinePoints(PixelPoint from, PixelPoint to) {
  const std::int64_t length = StraightLineLength(from, to);
  std::vector<PixelPoint> points;
  points.reserve(static_cast<std::size_t>(length));
  for (std::int64_t i = 0; i < length; ++i) points.push_back(StraightLinePoint(from, to, i));
  return points;
}

BandNormal BandNormalOf(PixelPoint first, PixelPoint last) {
  BandNormal normal;
  if (first == last) return normal;
  const double dx = static_cast<double>(last.x - first.x);
  const double dy = static_cast<double>(last.y - first.y);
  const double length = std::hypot(dx, dy);
  normal.x = -dy / length;
  normal.y = dx / length;
  if (normal.y < 0 || (normal.y == 0 && normal.x < 0)) {
    normal.x = -normal.x;
    normal.y = -normal.y;
  }
  normal.axisAligned = normal.x == 0.0 || normal.y == 0.0;
  return normal;
}

PixelPoint BandPoint(PixelPoint centre, std::int64_t offset, const BandNormal& normal) {
  // Rows and columns step whole pixels; no double stands in between.
  if (normal.axisAligned) {
    return {centre.x + offset * static_cast<std::int64_t>(normal.x), centre.y + offset * static_cast<std::int64_t>(normal.y)};
  }
  return {NearestTiesDown(static_cast<double>(centre.x) + static_cast<double>(offset) * normal.x),
          NearestTiesDown(static_cast<double>(centre.y) + static_cast<double>(offset) * normal.y)};
}

std::optional<SamplePoints> BandAcross(const std::vector<PixelPoint>& line, std::int64_t band, std::int64_t width,
                                       std::int64_t height) {
  SamplePoints result;
  result.samples = static_cast<std::int64_t>(line.size());
  result.band = band;
  const BandNormal normal = line.empty() ? BandNormal{} : BandNormalOf(line.front(), line.back());
  const auto count = static_cast<std::uint64_t>(result.samples) * static_cast<std::uint64_t>(band);
  if (band <= 0 || count / static_cast<std::uint64_t>(band) != static_cast<std::uint64_t>(result.samples)) return std::nullopt;
  try {
    result.points.reserve(static_cast<std::size_t>(count));
    result.inside.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  for (const PixelPoint& centre : line) {
    for (std::int64_t offset = FirstBandOffset(band); offset < FirstBandOffset(band) + band; ++offset) {
      const PixelPoint point = BandPoint(centre, offset, normal);
      result.points.push_back(point);
      result.inside.push_back(point.x >= 0 && point.x < width && point.y >= 0 && point.y < height);
    }
  }
  return result;
}

void AddToBand(BandSum& sum, const BandPixel& pixel, std::uint16_t top, BandLight light) {
  // The first pixel with alpha starts the weighted sums afresh: each clear
  // pixel before it lends them exactly nothing.
  if (sum.alpha == 0 && pixel[3] != 0) sum.colours = {};
  const double weight = sum.alpha == 0 && pixel[3] == 0 ? 1.0 : static_cast<double>(pixel[3]);
  const double scale = static_cast<double>(top);
  for (std::size_t channel = 0; channel < 3; ++channel) {
    const double value = pixel[channel] / scale;
    sum.colours[channel] += weight * (light == BandLight::asStored ? value : SrgbToLight(value));
  }
  sum.alpha += pixel[3];
}

std::optional<BandPixel> MeanOfSum(const BandSum& sum, std::int64_t count, std::uint16_t top, BandLight light) {
  if (count <= 0) return std::nullopt;
  const double scale = static_cast<double>(top);
  const auto fromLight = [&](double v) {
    if (light == BandLight::linear) v = LightToSrgb(v);
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * scale));
  };
  // Alpha sums are whole numbers far below 2^53, exact as doubles.
  const double alpha = static_cast<double>(sum.alpha);
  const double total = sum.alpha > 0 ? alpha : static_cast<double>(count);
  BandPixel mean{};
  for (std::size_t channel = 0; channel < 3; ++channel) mean[channel] = fromLight(sum.colours[channel] / total);
  mean[3] = static_cast<std::uint16_t>(std::lround(alpha / static_cast<double>(count)));
  return mean;
}

std::optional<BandPixel> MeanOfBand(std::span<const BandPixel> pixels, std::uint16_t top, BandLight light) {
  BandSum sum;
  for (const BandPixel& pixel : pixels) AddToBand(sum, pixel, top, light);
  return MeanOfSum(sum, static_cast<std::int64_t>(pixels.size()), top, light);
}

}  // namespace huestrip
