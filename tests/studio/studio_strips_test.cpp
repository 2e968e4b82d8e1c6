// The strips as rasters: which pixel each column shows, the entries' ticks,
// the deviation's bars against the tolerance line, and transparency over
// the checkerboard.

#include <gtest/gtest.h>

#include <cmath>

#include "app/colour_difference.h"
#include "studio/studio_strips.h"

namespace huestrip {
namespace {

TEST(StudioStrips, EachColumnShowsTheMiddleOfItsPixels) {
  const struct {
    int column, width;
    std::int64_t count, pixel;
  } cases[] = {
      {0, 10, 10, 0}, {9, 10, 10, 9},      // one column a pixel
      {0, 4, 100, 12}, {3, 4, 100, 87},    // 25 pixels a column: the 13th of each
      {0, 100, 3, 0}, {50, 100, 3, 1}, {99, 100, 3, 2},  // a pixel over many columns
      {0, 0, 5, 0}, {3, 7, 0, 0},          // nothing to show
  };
  for (const auto& c : cases)
    EXPECT_EQ(PixelOfColumn(c.column, c.width, c.count), c.pixel) << c.column << " of " << c.width << ", " << c.count;
}

// The line's pixel `at`, added or replaced.
void SetPixel(LineView& view, std::size_t at, int red, int green, int blue, int alpha) {
  if (view.line.pixels.size() <= at) view.line.pixels.resize(at + 1);
  view.line.pixels[at] = {static_cast<std::uint16_t>(red), static_cast<std::uint16_t>(green),
                          static_cast<std::uint16_t>(blue), static_cast<std::uint16_t>(alpha)};
}

// A line of eight grey pixels whose map is off by 0, 1, 2 ... 7 / 255, with
// entries at both ends and the middle.
LineView Steps() {
  LineView view;
  for (int x = 0; x < 8; ++x) {
    SetPixel(view, static_cast<std::size_t>(x), 128, 128, 128, 255);
    view.mapped.push_back({0.5, 0.5, 0.5, 0});
    view.deviation.push_back(x);
  }
  view.entryPositions = {0.0, 3.0 / 7.0, 1.0};
  view.largestDeviation = 7;
  return view;
}

// The bar's height from the bottom; the tolerance line drawn across a bar
// counts as part of it.
int BarHeight(const Raster& raster, int x) {
  const auto bar = [&](int y) { return raster.At(x, y)[0] == 200; };
  const auto limit = [&](int y) { return raster.At(x, y)[0] == 30; };
  int height = 0;
  for (int y = raster.height - 1; y >= 0 && (bar(y) || (limit(y) && y > 0 && bar(y - 1))); --y) ++height;
  return height;
}

TEST(StudioStrips, TheDeviationRisesInBarsUnderItsScaleAndTheToleranceIsALine) {
  const StripRasters strips = RenderStrips(Steps(), 4.0, 8, 40);
  EXPECT_EQ(strips.deviationScale, 7 * 1.25);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(BarHeight(strips.deviation, x), std::lround(x / 8.75 * 40)) << "column " << x;
  // The tolerance of 4/255 at 4 / 8.75 of the height, across the whole strip.
  const int line = 40 - 1 - static_cast<int>(std::lround(4 / 8.75 * 40));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(strips.deviation.At(x, line), (std::array<std::uint8_t, 4>{30, 90, 200, 255}));
  // Without a tolerance there is no line, and a wide strip shows the largest
  // deviation of the pixels under each column.
  const StripRasters narrow = RenderStrips(Steps(), std::nullopt, 2, 40);
  EXPECT_EQ(BarHeight(narrow.deviation, 0), std::lround(3 / 8.75 * 40));
  EXPECT_EQ(BarHeight(narrow.deviation, 1), 32);
}

TEST(StudioStrips, TheMapStripHasATickAtEachEntry) {
  const StripRasters strips = RenderStrips(Steps(), std::nullopt, 8, 20);
  const int bottom = 19;
  for (int x = 0; x < 8; ++x) {
    const bool tick = x == 0 || x == 3 || x == 7;
    EXPECT_EQ(strips.map.At(x, bottom)[0] == 0, tick) << "column " << x;
    EXPECT_EQ(strips.map.At(x, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255})) << "column " << x;
  }
}

TEST(StudioStrips, TransparencyShowsOverTheCheckerboard) {
  LineView view = Steps();
  SetPixel(view, 0, 255, 0, 0, 0);    // clear
  SetPixel(view, 1, 255, 0, 0, 255);  // opaque
  view.channels = 4;
  view.mapped[0] = {1, 0, 0, 1.0};  // transmit 1: clear
  view.mapped[1] = {1, 0, 0, 0.0};
  const StripRasters strips = RenderStrips(view, std::nullopt, 8, 20);
  for (const Raster* raster : {&strips.sampled, &strips.map}) {
    // The clear pixel is the checkerboard: grey, light and dark squares.
    const auto light = raster->At(0, 0), dark = raster->At(0, 6);
    EXPECT_EQ(light[0], light[1]);
    EXPECT_EQ(dark[0], dark[1]);
    EXPECT_NE(light[0], dark[0]);
    EXPECT_EQ(raster->At(1, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  }
}

// With transmit or filter a pixel's colour deviation counts as much as the
// pixel shows, as the fit and the report count it: a clear pixel's colour
// not at all, its transmit whole.
TEST(StudioStrips, TheDeviationWeighsTheColourByHowMuchThePixelShows) {
  const struct {
    int alpha;           // the pixel's own, of 255
    double transmitOff;  // how far the map's transmit lies from the pixel's, in 1/255
    double deviation;    // of the map, whose red lies 51/255 above the pixel's
  } cases[] = {
      {255, 0, 51.0},                // opaque: the whole difference
      {51, 0, 51.0 * 51.0 / 255.0},  // a fifth shows
      {0, 0, 0.0},                   // clear: the colour is not seen
      {0, 3, 3.0},                   // but its transmit counts whole
      {51, 20, 20.0},                // more than the colour's share
  };
  for (const auto& c : cases) {
    SampledLine line;
    line.hasAlpha = true;
    line.pixels = {{100, 100, 100, static_cast<std::uint16_t>(c.alpha)},
                   {100, 100, 100, static_cast<std::uint16_t>(c.alpha)}};
    WrittenColourMap map;
    map.channels = 4;
    const double transmit = (255.0 - c.alpha + c.transmitOff) / 255.0;
    map.entries = {{0.0, {151 / 255.0, 100 / 255.0, 100 / 255.0, transmit}},
                   {1.0, {151 / 255.0, 100 / 255.0, 100 / 255.0, transmit}}};
    const LineView view = MakeLineView(line, map);
    EXPECT_NEAR(view.largestDeviation, c.deviation, 1e-9) << "alpha " << c.alpha << ", transmit off " << c.transmitOff;
    ASSERT_EQ(view.deviation.size(), 2u);
    EXPECT_NEAR(view.deviation[0], c.deviation, 1e-9);
    // The colour difference is weighed as the fit weighs it.
    const double opaque =
        Ciede2000(LabFromSrgb(151 / 255.0, 100 / 255.0, 100 / 255.0), LabFromSrgb(100 / 255.0, 100 / 255.0, 100 / 255.0));
    EXPECT_NEAR(view.largestDeltaE, opaque * c.alpha / 255.0, 1e-9) << "alpha " << c.alpha;
  }
}

}  // namespace
}  // namespace huestrip
