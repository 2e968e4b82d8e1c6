#include "studio/studio_strips.h"

#include <algorithm>
#include <cmath>

#include "app/colour_difference.h"
#include "app/colour_map_plan.h"
#include "app/ramp_fit.h"
#include "app/ramp_position.h"

namespace huestrip {
namespace {

constexpr int kCheckerSquare = 6;
// Half a unit of the second decimal: 0.004 counts as no deviation, while 0.005 already earns a
// bar.
constexpr double kVisibleDeviation = 0.005;
constexpr std::uint8_t kCheckerLight = 204;
constexpr std::uint8_t kCheckerDark = 153;

using Rgba = std::array<std::uint8_t, 4>;

// Clamping comes before rounding, so the result lies in 0 to 255 and fits the byte; 0.5 gives
// 127.5 and rounds to 128.
std::uint8_t Byte(double fraction) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0));
}

// A colour with its opacity over the checkerboard square at (x, y).
Rgba OverChecker(double red, double green, double blue, double opacity, int x, int y) {
  const double back = ((x / kCheckerSquare + y / kCheckerSquare) % 2 == 0 ? kCheckerLight : kCheckerDark) / 255.0;
  const double cover = std::clamp(opacity, 0.0, 1.0);
  return {Byte(red * cover + back * (1 - cover)), Byte(green * cover + back * (1 - cover)),
          Byte(blue * cover + back * (1 - cover)), 255};
}

Raster MakeRaster(int width, int height) {
  Raster raster;
  raster.width = std::max(width, 0);
  raster.height = std::max(height, 0);
  raster.rgba.assign(static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height) * 4, 0);
  return raster;
}

void Set(Raster& raster, int x, int y, const Rgba& colour) {
  std::copy(colour.begin(), colour.end(),
            raster.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * raster.width + x) * 4);
}

// The written value of a channel, as the fit compares it: its
// three-decimal text.
// A pixel's channels as the texts write them: 8 bits each.
std::array<int, 4> EightBits(const SampledLine& line, const LinePixel& pixel) {
  return {EightBitChannel(pixel.red, line.bitDepth), EightBitChannel(pixel.green, line.bitDepth),
          EightBitChannel(pixel.blue, line.bitDepth), EightBitChannel(pixel.alpha, line.bitDepth)};
}

// A pixel's own channels, value / 255 (or / 65535), and 1 - alpha as the
// fourth: what the fit holds the map to, rather than their three decimals.
std::array<double, 4> OwnChannels(const SampledLine& line, const LinePixel& pixel) {
  const double top = static_cast<double>((1u << line.bitDepth) - 1);
  return {pixel.red / top, pixel.green / top, pixel.blue / top, (top - pixel.alpha) / top};
}

// With transmit or filter a colour channel's difference counts as much as
// the pixel shows, as the fit and the report count it; the fourth counts whole.
double PixelDeviation(const std::array<double, 4>& own, const std::array<double, 4>& mapped, int channels) {
  const double shown = channels == 4 ? ShownShare(own[3]) : 1.0;
  double largest = 0;
  for (std::size_t channel = 0; channel < static_cast<std::size_t>(channels); ++channel)
    largest = std::max(largest, std::abs(mapped[channel] - own[channel]) * (channel < 3 ? shown : 1.0));
  return largest * 255.0;
}

void DrawSampled(const LineView& view, Raster& raster) {
  const auto count = static_cast<std::int64_t>(view.line.pixels.size());
  for (int x = 0; x < raster.width; ++x) {
    const std::array<int, 4> pixel =
        EightBits(view.line, view.line.pixels[static_cast<std::size_t>(PixelOfColumn(x, raster.width, count))]);
    for (int y = 0; y < raster.height; ++y)
      Set(raster, x, y, OverChecker(pixel[0] / 255.0, pixel[1] / 255.0, pixel[2] / 255.0, pixel[3] / 255.0, x, y));
  }
}

// An entry's tick: a column of the strip's lower quarter in black over white.
void DrawTicks(const LineView& view, Raster& raster) {
  const auto count = static_cast<std::int64_t>(view.line.pixels.size());
  const int tickHeight = std::max(3, raster.height / 4);
  for (const double position : view.entryPositions) {
    const double pixel = count > 1 ? position * static_cast<double>(count - 1) : 0.0;
    // The added half aims at the pixel's centre: with 5 pixels on 100 columns, position 0.5 is
    // pixel 2 and lands on column 2.5 * 100 / 5 = 50. The clamp holds positions outside 0 to 1 at
    // the edge columns.
    const int x = std::clamp(static_cast<int>((pixel + 0.5) * raster.width / static_cast<double>(count)), 0,
                             raster.width - 1);
    for (int y = raster.height - tickHeight; y < raster.height; ++y)
      Set(raster, x, y, y == raster.height - tickHeight ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
  }
}

void DrawMap(const LineView& view, Raster& raster) {
  const auto count = static_cast<std::int64_t>(view.line.pixels.size());
  for (int x = 0; x < raster.width; ++x) {
    const std::array<double, 4>& value = view.mapped[static_cast<std::size_t>(PixelOfColumn(x, raster.width, count))];
    // Transmit and filter both let that share of the light through.
    const double opacity = view.channels == 4 ? 1.0 - value[3] : 1.0;
    for (int y = 0; y < raster.height; ++y) Set(raster, x, y, OverChecker(value[0], value[1], value[2], opacity, x, y));
  }
  // The ticks go over the finished map, so they come last; the clamp in DrawTicks needs at least
  // one column.
  if (raster.width > 0 && raster.height > 0) DrawTicks(view, raster);
}

void DrawDeviation(const std::vector<double>& deviation, std::optional<double> tolerance, double scale,
                   Raster& raster) {
  const auto count = static_cast<std::int64_t>(deviation.size());
  const Rgba background{250, 250, 250, 255}, bar{200, 60, 40, 255}, limit{30, 90, 200, 255};
  for (int x = 0; x < raster.width; ++x) {
    // Neighbouring columns share their boundary, so no pixel is skipped: 10 pixels on 4 columns
    // fall into 0-1, 2-4, 5-6 and 7-9.
    const std::int64_t first = x * count / raster.width;
    // A strip wider than the line would give empty ranges: with 3 pixels on 10 columns, column 1
    // runs from 0 to 0, and first + 1 makes it read pixel 0.
    const std::int64_t last = std::max(first + 1, (x + 1) * count / raster.width);
    double largest = 0;
    for (std::int64_t pixel = first; pixel < last && pixel < count; ++pixel)
      largest = std::max(largest, deviation[static_cast<std::size_t>(pixel)]);
    // A deviation that the status line rounds to 0.00 draws no bar.
    const int rounded = static_cast<int>(std::lround(largest / scale * raster.height));
    const int barHeight = largest >= kVisibleDeviation ? std::max(1, rounded) : 0;
    for (int y = 0; y < raster.height; ++y) Set(raster, x, y, raster.height - y <= barHeight ? bar : background);
  }
  if (!tolerance || raster.height == 0) return;
  // This is one row above a bar of the same value: at height 50 and scale 1.25 a tolerance of 1
  // lands on y = 9, while a bar of 1 fills rows 10 to 49. Drawn last, the line stays visible
  // across taller bars.
  const int y = std::clamp(raster.height - 1 - static_cast<int>(std::lround(*tolerance / scale * raster.height)), 0,
                           raster.height - 1);
  for (int x = 0; x < raster.width; ++x) Set(raster, x, y, limit);
}

}  // namespace

Rgba Raster::At(int x, int y) const {
  Rgba colour{};
  std::copy_n(rgba.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4, 4, colour.begin());
  return colour;
}

// Takes the pixel under the column's centre, (column + 1/2) * count / width, doubled to stay in
// integers: 10 pixels on 4 columns show 1, 3, 6 and 8. An empty line also gives 0, which is no
// valid index into it.
std::int64_t PixelOfColumn(int column, int width, std::int64_t count) {
  if (width <= 0 || count <= 0) return 0;
  return std::min(count - 1, (2 * static_cast<std::int64_t>(column) + 1) * count / (2 * static_cast<std::int64_t>(width)));
}

LineView MakeLineView(SampledLine line, const WrittenColourMap& map) {
  LineView view;
  view.line = std::move(line);
  view.channels = map.channels;
  const auto count = static_cast<std::int64_t>(view.line.pixels.size());
  view.mapped.reserve(static_cast<std::size_t>(count));
  view.deviation.reserve(static_cast<std::size_t>(count));
  view.deltaE.reserve(static_cast<std::size_t>(count));
  for (const WrittenEntry& entry : map.entries) view.entryPositions.push_back(entry.position);
  for (std::int64_t at = 0; at < count; ++at) {
    const std::array<double, 4> own = OwnChannels(view.line, view.line.pixels[static_cast<std::size_t>(at)]);
    const std::array<double, 4> mapped = ColourAt(map, RampPosition(at, count));
    const double deviation = PixelDeviation(own, mapped, map.channels);
    // The map's colour as written against the pixel's own, both read as
    // sRGB, as the fit under a colour difference judges them: with transmit
    // or filter, times how much of the pixel shows.
    const double difference =
        Ciede2000(LabFromSrgb(mapped[0], mapped[1], mapped[2]), LabFromSrgb(own[0], own[1], own[2])) *
        (map.channels == 4 ? ShownShare(own[3]) : 1.0);
    view.mapped.push_back(mapped);
    view.deviation.push_back(deviation);
    view.deltaE.push_back(difference);
    view.largestDeviation = std::max(view.largestDeviation, deviation);
    view.largestDeltaE = std::max(view.largestDeltaE, difference);
  }
  return view;
}

StripRasters RenderStrips(const LineView& view, std::optional<double> tolerance, int width, int height,
                          DeviationMeasure measure) {
  StripRasters strips;
  strips.sampled = MakeRaster(width, height);
  strips.map = MakeRaster(width, height);
  strips.deviation = MakeRaster(width, height);
  // The strip's top: a little above the largest deviation or the tolerance,
  // and never less than one step, so that rounding noise stays small.
  const bool deltaE = measure == DeviationMeasure::deltaE;
  const double largest = deltaE ? view.largestDeltaE : view.largestDeviation;
  // The lower bound also keeps the divisor in DrawDeviation above 0. For channels, a largest
  // deviation of 2 and a tolerance of 4 give max(1, 2.5, 5) = 5. The tolerance has to be in the
  // unit of the chosen measure.
  strips.deviationScale = std::max({deltaE ? 0.5 : 1.0, largest * 1.25, tolerance.value_or(0.0) * 1.25});
  // The scale is set before this return, so the caller gets it even when the strips stay
  // unpainted.
  if (view.line.pixels.empty() || width <= 0 || height <= 0) return strips;
  DrawSampled(view, strips.sampled);
  DrawMap(view, strips.map);
  DrawDeviation(deltaE ? view.deltaE : view.deviation, tolerance, strips.deviationScale, strips.deviation);
  return strips;
}

}  // namespace huestrip
