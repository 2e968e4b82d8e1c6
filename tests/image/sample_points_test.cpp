// The pixels each sample takes: straight lines between pixel centres, and the
// band across a line, cut where the picture ends.

#include "image/sample_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace huestrip {
namespace {

using Points = std::vector<PixelPoint>;

TEST(StraightLinePoints, EachPointIsTheNearestPixel) {
  const struct {
    const char* name;
    PixelPoint from, to;
    Points expected;
  } cases[] = {
      {"one pixel", {3, 4}, {3, 4}, {{3, 4}}},
      {"a row to the right", {1, 2}, {4, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
      {"a column upwards", {0, 3}, {0, 0}, {{0, 3}, {0, 2}, {0, 1}, {0, 0}}},
      {"a diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      // y = i / 2: 0, 0.5, 1, 1.5, 2; the halves go to the smaller pixel.
      {"half steps go to the smaller pixel", {0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      // y = 2 - i / 2: 2, 1.5, 1, 0.5, 0.
      {"downwards halves too", {0, 2}, {4, 0}, {{0, 2}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}},
      // y = i / 3: 0, 0.33, 0.67, 1.
      {"thirds round to the nearest", {0, 0}, {3, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"steep: one point a row", {5, 0}, {3, 4}, {{5, 0}, {4, 1}, {4, 2}, {3, 3}, {3, 4}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StraightLinePoints(c.from, c.to), c.expected) << c.name;
  }
}

// Given backwards, a line takes the same pixels in reverse: the halfway rule
// does not depend on the direction. Checked over every span up to 9 pixels.
TEST(StraightLinePoints, BackwardsIsTheSameInReverse) {
  for (std::int64_t dx = -9; dx <= 9; ++dx) {
    for (std::int64_t dy = -9; dy <= 9; ++dy) {
      const PixelPoint from{20, 30};
      const PixelPoint to{20 + dx, 30 + dy};
      Points forwards = StraightLinePoints(from, to);
      Points backwards = StraightLinePoints(to, from);
      std::reverse(backwards.begin(), backwards.end());
      ASSERT_EQ(forwards, backwards) << dx << ", " << dy;
      ASSERT_EQ(forwards.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1));
      for (std::size_t i = 0; i < forwards.size(); ++i) {
        // Each point is within half a pixel of the exact line, along both axes.
        const double t = forwards.size() == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(forwards.size() - 1);
        EXPECT_LE(std::abs(static_cast<double>(forwards[i].x) - (20 + t * static_cast<double>(dx))), 0.5 + 1e-9);
        EXPECT_LE(std::abs(static_cast<double>(forwards[i].y) - (30 + t * static_cast<double>(dy))), 0.5 + 1e-9);
      }
      EXPECT_EQ(forwards.front(), from);
      EXPECT_EQ(forwards.back(), to);
    }
  }
}

// The band's points of each sample, and which of them the picture holds.
Points BandOf(const SamplePoints& points, std::int64_t sample, bool insideOnly) {
  Points band;
  for (std::int64_t k = 0; k < points.band; ++k) {
    const auto at = static_cast<std::size_t>(sample * points.band + k);
    if (!insideOnly || points.inside[at]) band.push_back(points.points[at]);
  }
  return band;
}

TEST(BandAcross, RowsAndColumns) {
  // A row of a 4 x 10 picture at y = 5: a band of 4 takes rows 3 to 6.
  const Points row = StraightLinePoints({0, 5}, {3, 5});
  const std::optional<SamplePoints> rowBand = BandAcross(row, 4, 4, 10);
  ASSERT_TRUE(rowBand);
  EXPECT_EQ(rowBand->samples, 4);
  EXPECT_EQ(BandOf(*rowBand, 2, false), (Points{{2, 3}, {2, 4}, {2, 5}, {2, 6}}));
  // An odd band is centred: 3 takes rows 4 to 6.
  EXPECT_EQ(BandOf(*BandAcross(row, 3, 4, 10), 0, false), (Points{{0, 4}, {0, 5}, {0, 6}}));
  EXPECT_EQ(BandOf(*BandAcross(row, 1, 4, 10), 3, false), (Points{{3, 5}}));

  // A column from the bottom up (x = 1 of a 5 x 3 picture): a band of 4
  // takes columns -1 to 2, and the picture holds 0 to 2.
  const Points column = StraightLinePoints({1, 2}, {1, 0});
  const std::optional<SamplePoints> columnBand = BandAcross(column, 4, 5, 3);
  ASSERT_TRUE(columnBand);
  EXPECT_EQ(BandOf(*columnBand, 0, false), (Points{{-1, 2}, {0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(BandOf(*columnBand, 0, true), (Points{{0, 2}, {1, 2}, {2, 2}}));

  // Wider than the picture: every row of it, once.
  const std::optional<SamplePoints> wide = BandAcross(StraightLinePoints({0, 1}, {2, 1}), 50, 3, 3);
  EXPECT_EQ(BandOf(*wide, 1, true), (Points{{1, 0}, {1, 1}, {1, 2}}));
}

// Across a diagonal the band follows the normal, whichever way the line
// runs; a band across a line given backwards takes the same pixels.
TEST(BandAcross, StraightLines) {
  const Points diagonal = StraightLinePoints({2, 2}, {6, 6});
  const std::optional<SamplePoints> band = BandAcross(diagonal, 3, 20, 20);
  ASSERT_TRUE(band);
  // The normal of a falling diagonal, turned down the picture, is
  // (-0.71, 0.71): offsets -1, 0, 1 land at (4.71, 3.29), (4, 4), (3.29, 4.71).
  EXPECT_EQ(BandOf(*band, 2, false), (Points{{5, 3}, {4, 4}, {3, 5}}));
  Points backwards = StraightLinePoints({6, 6}, {2, 2});
  const std::optional<SamplePoints> backBand = BandAcross(backwards, 3, 20, 20);
  for (std::int64_t sample = 0; sample < 5; ++sample)
    EXPECT_EQ(BandOf(*backBand, 4 - sample, false), BandOf(*band, sample, false)) << sample;

  // A vertical line's band lies to its right and left, as a column's.
  const std::optional<SamplePoints> vertical = BandAcross(StraightLinePoints({3, 0}, {3, 4}), 2, 10, 10);
  EXPECT_EQ(BandOf(*vertical, 1, false), (Points{{2, 1}, {3, 1}}));
  // A single pixel's band runs down the picture.
  EXPECT_EQ(BandOf(*BandAcross(StraightLinePoints({3, 3}, {3, 3}), 2, 10, 10), 0, false), (Points{{3, 2}, {3, 3}}));
}

// Means against sums worked out by hand.
TEST(MeanOfBand, StoredValuesLinearLightAndAlpha) {
  const std::vector<BandPixel> opaque{{0, 100, 255, 255}, {10, 101, 255, 255}, {20, 103, 254, 255}};
  EXPECT_EQ(MeanOfBand(opaque, 255, BandLight::asStored), (BandPixel{10, 101, 255, 255}));
  // 101.33 and 254.67 round to the nearest stored value.
  EXPECT_EQ(MeanOfBand(std::vector<BandPixel>{{0, 101, 254, 255}, {0, 101, 255, 255}, {0, 102, 255, 255}}, 255,
                       BandLight::asStored),
            (BandPixel{0, 101, 255, 255}));
  // Black and white: 128 as stored; in linear light half the light, which
  // sRGB encodes as 188 (0.7354 of 255).
  const std::vector<BandPixel> blackWhite{{0, 0, 0, 255}, {255, 255, 255, 255}};
  EXPECT_EQ(MeanOfBand(blackWhite, 255, BandLight::asStored), (BandPixel{128, 128, 128, 255}));
  EXPECT_EQ(MeanOfBand(blackWhite, 255, BandLight::linear), (BandPixel{188, 188, 188, 255}));
  EXPECT_EQ(MeanOfBand(std::vector<BandPixel>{{0, 0, 0, 65535}, {65535, 65535, 65535, 65535}}, 65535,
                       BandLight::linear),
            (BandPixel{48192, 48192, 48192, 65535}));  // 0.735357 of 65535
  // A clear pixel lends no colour; alpha is the plain mean.
  EXPECT_EQ(MeanOfBand(std::vector<BandPixel>{{200, 0, 0, 255}, {0, 0, 255, 0}}, 255, BandLight::asStored),
            (BandPixel{200, 0, 0, 128}));
  // Weighted: red 200 at alpha 255 and red 50 at alpha 85 give
  // (200 * 255 + 50 * 85) / 340 = 162.5, which rounds up.
  EXPECT_EQ(MeanOfBand(std::vector<BandPixel>{{200, 0, 0, 255}, {50, 0, 0, 85}}, 255, BandLight::asStored),
            (BandPixel{163, 0, 0, 170}));
  // Every pixel clear: the colours alike, alpha 0.
  EXPECT_EQ(MeanOfBand(std::vector<BandPixel>{{10, 0, 0, 0}, {20, 0, 0, 0}}, 255, BandLight::asStored),
            (BandPixel{15, 0, 0, 0}));
  EXPECT_FALSE(MeanOfBand({}, 255, BandLight::asStored));
}

}  // namespace
}  // namespace huestrip
