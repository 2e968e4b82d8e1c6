#pragma once

// The three strips under the picture, as RGBA rasters of one width: the
// sampled pixels, the colour map as POV-Ray interpolates it (with a tick at
// each entry), and the map's deviation from the pixels with the tolerance as
// a line. Transparency shows over a checkerboard.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/sampled_line.h"
#include "app/written_map.h"

namespace huestrip {

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, red first, opaque

  std::array<std::uint8_t, 4> At(int x, int y) const;
};

// The map along the line, one value a pixel, kept so that the strips can
// be drawn again at any width without a new fit.
struct LineView {
  SampledLine line;
  std::vector<std::array<double, 4>> mapped;  // the map's values at each pixel's position, as written
  int channels = 3;                           // 4: the fourth is transmit or filter
  std::vector<double> deviation;              // in 1/255 of a channel, the largest over the channels
  std::vector<double> deltaE;                 // CIEDE2000 of the map's colour, read as sRGB, from the pixel's
  std::vector<double> entryPositions;         // as written
  double largestDeviation = 0.0;
  double largestDeltaE = 0.0;
};

// What the deviation strip plots: the largest channel difference against
// the tolerance, or the colour difference against its bound.
enum class DeviationMeasure { channels, deltaE };

// The map evaluated at every pixel's position and compared with the pixel
// as the export writes it (its channels' three-decimal texts).
LineView MakeLineView(SampledLine line, const WrittenColourMap& map);

struct StripRasters {
  Raster sampled;
  Raster map;
  Raster deviation;
  double deviationScale = 1.0;  // the deviation strip's top, in 1/255 or in ΔE2000
};

// Column c of a strip `width` wide stands for the pixels from c * n / width
// up to (c + 1) * n / width of a line of n: the sampled and the map strip show
// the middle one, the deviation strip the largest among them.
StripRasters RenderStrips(const LineView& view, std::optional<double> tolerance, int width, int height,
                          DeviationMeasure measure = DeviationMeasure::channels);

// The pixel that column c of a strip `width` wide shows, of a line of `count`.
std::int64_t PixelOfColumn(int column, int width, std::int64_t count);

}  // namespace huestrip
