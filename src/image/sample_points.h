#pragma once

// Which pixels each sample of an export takes: a row, a column or a straight
// line between two pixel centres, and with a band the pixels across it. The
// samples are the means of their pixels; points outside the picture take no
// part, so a band is cut where the picture ends.

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <vector>

namespace huestrip {

struct PixelPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// The points of a straight line from the centre of `from` to the centre of
// `to`, as many as the longer side of the span plus one, each the nearest
// pixel; a coordinate exactly halfway goes to the smaller one, so that the
// line given backwards has the same points in reverse.
std::vector<PixelPoint> StraightLinePoints(PixelPoint from, PixelPoint to);
// How many points that line has, and its point `i` (from 0), as
// StraightLinePoints gives them.
std::int64_t StraightLineLength(PixelPoint from, PixelPoint to);
PixelPoint StraightLinePoint(PixelPoint from, PixelPoint to, std::int64_t i);

// Offsets across a line for a band of `band` lines: from -floor(band / 2)
// to ceil(band / 2) - 1, so that a band of 1 is the line alone.
constexpr std::int64_t FirstBandOffset(std::int64_t band) { return -(band / 2); }

// The direction across a line from `first` to `last`: the line's normal,
// turned to point down the picture (or right, for a vertical line)
// whichever way the line runs; down for a line of one point. Rows and
// columns step whole pixels.
struct BandNormal {
  double x = 0.0;
  double y = 1.0;
  bool axisAligned = true;
};
BandNormal BandNormalOf(PixelPoint first, PixelPoint last);

// The point of a band `offset` lines across from a point of its line: the
// pixel nearest to where the offset lands.
PixelPoint BandPoint(PixelPoint centre, std::int64_t offset, const BandNormal& normal);

// The points of every sample, `band` a sample in a row: sample i holds
// points[i * band] to points[i * band + band - 1]. Those outside the
// picture are marked so and take no part.
struct SamplePoints {
  std::int64_t samples = 0;
  std::int64_t band = 1;
  std::vector<PixelPoint> points;
  std::vector<bool> inside;  // one a point
};

// The points of the line's samples with the band across it. For a straight
// line, across is along the line's normal, turned to point down the picture
// (or right, for a vertical line) whichever way the line runs, each point
// the pixel nearest to where the offset lands. Nothing when the memory
// cannot be had.
std::optional<SamplePoints> BandAcross(const std::vector<PixelPoint>& line, std::int64_t band, std::int64_t width,
                                       std::int64_t height);

// A pixel as red, green, blue and alpha, each from 0 to `top` (255 or 65535).
using BandPixel = std::array<std::uint16_t, 4>;

enum class BandLight {
  asStored,  // the stored numbers are averaged as they stand
  linear,    // sRGB values, averaged in linear light and encoded again
};

// The mean of a band's pixels, rounded to the nearest stored value (a half
// upwards): alpha
// the plain mean, each colour weighted by its pixel's alpha so that a clear
// pixel lends no colour (all alike when every pixel is clear). Nothing
// without pixels.
std::optional<BandPixel> MeanOfBand(std::span<const BandPixel> pixels, std::uint16_t top, BandLight light);

// A band's pixels summed one by one in the band's order, which is all its
// mean needs: a sample of any band costs these few numbers. Until a pixel
// with alpha comes, the colours are summed alike; from it on, weighted by
// alpha.
struct BandSum {
  std::array<double, 3> colours{};
  std::uint64_t alpha = 0;
};
void AddToBand(BandSum& sum, const BandPixel& pixel, std::uint16_t top, BandLight light);
// The mean of the `count` pixels summed, as MeanOfBand gives it.
std::optional<BandPixel> MeanOfSum(const BandSum& sum, std::int64_t count, std::uint16_t top, BandLight light);

}  // namespace huestrip
