#include "app/output_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace huestrip {
namespace {

TEST(RgbText, ChannelsAsFractionsOf255ToThreeDecimals) {
  EXPECT_EQ(RgbText(0, 0, 0), u"  rgb < 0.000, 0.000, 0.000 >");
  EXPECT_EQ(RgbText(255, 255, 255), u"  rgb < 1.000, 1.000, 1.000 >");
  EXPECT_EQ(RgbText(0, 128, 255), u"  rgb < 0.000, 0.502, 1.000 >");
  EXPECT_EQ(RgbText(1, 2, 254), u"  rgb < 0.004, 0.008, 0.996 >");
  // The channels whose fourth decimal lies nearest a half, on both sides.
  EXPECT_EQ(RgbText(70, 83, 121), u"  rgb < 0.275, 0.325, 0.475 >");  // 0.27451, 0.32549, 0.47451
  EXPECT_EQ(RgbText(134, 0, 0), u"  rgb < 0.525, 0.000, 0.000 >");    // 0.52549
}

// Every channel value in every place, against the C library's rounding of
// the same fraction.
TEST(RgbText, EveryChannelValue) {
  for (int value = 0; value < 256; ++value) {
    char expected[64];
    const double fraction = value / 255.0;
    std::snprintf(expected, sizeof expected, "  rgb < %.3f, %.3f, %.3f >", fraction, 0.0, 1.0);
    EXPECT_EQ(RgbText(value, 0, 255), Text(expected, expected + std::strlen(expected))) << value;
    std::snprintf(expected, sizeof expected, "  rgb < %.3f, %.3f, %.3f >", 1.0, fraction, fraction);
    EXPECT_EQ(RgbText(255, value, value), Text(expected, expected + std::strlen(expected))) << value;
  }
}

TEST(RampPosition, ColumnTimesTheReciprocal) {
  EXPECT_EQ(RampPosition(0, 1), 0.0) << "a single column has no spread, and no NaN";
  EXPECT_EQ(RampPosition(0, 2), 0.0);
  EXPECT_EQ(RampPosition(1, 2), 1.0);
  // x times the reciprocal of (width - 1) is not always x / (width - 1).
  EXPECT_EQ(RampPosition(3, 6), 0.6000000000000001);
  EXPECT_EQ(RampPosition(5, 7), 0.8333333333333333);
  EXPECT_EQ(RampPosition(49, 50), 0.9999999999999999) << "the last column need not reach 1";
  EXPECT_EQ(RampPosition(3, 161), 0.018750000000000003);
  EXPECT_EQ(RampPosition(32766, 32767), 1.0);
}

TEST(RampPosition, AsTheColourMapWritesIt) {
  EXPECT_EQ(ColourMapEntryLine(RampPosition(3, 161), u"  rgb < 0.000, 0.000, 0.000 >"),
            u"   [ 0.0188   rgb < 0.000, 0.000, 0.000 > ]");  // the product lies above 0.01875
  EXPECT_EQ(ColourMapEntryLine(RampPosition(49, 50), u"x"), u"   [ 1.0000 x ]");
  EXPECT_EQ(ColourMapEntryLine(RampPosition(1, 32767), u"x"), u"   [ 0.0000 x ]");
}

}  // namespace
}  // namespace huestrip
