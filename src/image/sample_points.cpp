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

std::vector<PixelPoint> StraightLinePoints(PixelPoint from, PixelPoint to) {
  const std::int64_t dx = to.x - from.x;
  const std::int64_t dy = to.y - from.y;
  const std::int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
  std::vector<PixelPoint> points;
  points.reserve(static_cast<std::size_t>(steps + 1));
  if (steps == 0) {
    points.push_back(from);
    return points;
  }
  // Point i lies at from + i / steps of the span; from * steps + i * d over
  // steps is the same rational number whichever end the line starts from.
  for (std::int64_t i = 0; i <= steps; ++i)
    points.push_back({NearestTiesDown(from.x * steps + i * dx, steps), NearestTiesDown(from.y * steps + i * dy, steps)});
  return points;
}

std::optional<SamplePoints> BandAcross(const std::vector<PixelPoint>& line, std::int64_t band, std::int64_t width,
                                       std::int64_t height) {
  SamplePoints result;
  result.samples = static_cast<std::int64_t>(line.size());
  result.band = band;
  // The normal of the line through its ends, turned down the picture, or
  // right for a vertical line: a row's band lies below and above it as rows
  // go, a column's to its right and left.
  double normalX = 0.0;
  double normalY = 1.0;
  if (line.size() > 1) {
    const double dx = static_cast<double>(line.back().x - line.front().x);
    const double dy = static_cast<double>(line.back().y - line.front().y);
    const double length = std::hypot(dx, dy);
    normalX = -dy / length;
    normalY = dx / length;
    if (normalY < 0 || (normalY == 0 && normalX < 0)) {
      normalX = -normalX;
      normalY = -normalY;
    }
  }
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
  const bool axisAligned = normalX == 0.0 || normalY == 0.0;
  for (const PixelPoint& centre : line) {
    for (std::int64_t offset = FirstBandOffset(band); offset < FirstBandOffset(band) + band; ++offset) {
      // Rows and columns step whole pixels; no double stands in between.
      const PixelPoint point =
          axisAligned ? PixelPoint{centre.x + offset * static_cast<std::int64_t>(normalX),
                                   centre.y + offset * static_cast<std::int64_t>(normalY)}
                      : PixelPoint{NearestTiesDown(static_cast<double>(centre.x) + static_cast<double>(offset) * normalX),
                                   NearestTiesDown(static_cast<double>(centre.y) + static_cast<double>(offset) * normalY)};
      result.points.push_back(point);
      result.inside.push_back(point.x >= 0 && point.x < width && point.y >= 0 && point.y < height);
    }
  }
  return result;
}

std::optional<BandPixel> MeanOfBand(std::span<const BandPixel> pixels, std::uint16_t top, BandLight light) {
  if (pixels.empty()) return std::nullopt;
  const double scale = static_cast<double>(top);
  const auto toLight = [&](std::uint16_t value) {
    const double v = value / scale;
    if (light == BandLight::asStored) return v;
    return SrgbToLight(v);
  };
  const auto fromLight = [&](double v) {
    if (light == BandLight::linear) v = LightToSrgb(v);
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * scale));
  };
  double alphaSum = 0;
  for (const BandPixel& pixel : pixels) alphaSum += pixel[3];
  const bool weighted = alphaSum > 0;
  std::array<double, 3> sums{};
  for (const BandPixel& pixel : pixels) {
    const double weight = weighted ? pixel[3] : 1.0;
    for (std::size_t channel = 0; channel < 3; ++channel) sums[channel] += weight * toLight(pixel[channel]);
  }
  const double total = weighted ? alphaSum : static_cast<double>(pixels.size());
  BandPixel mean{};
  for (std::size_t channel = 0; channel < 3; ++channel) mean[channel] = fromLight(sums[channel] / total);
  mean[3] = static_cast<std::uint16_t>(std::lround(alphaSum / static_cast<double>(pixels.size())));
  return mean;
}

}  // namespace huestrip
