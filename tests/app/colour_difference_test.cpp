#include "app/colour_difference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "support/colour_maps.h"

namespace huestrip {
namespace {

struct Pair {
  Lab first, second;
  double difference;
};

// The 34 pairs of Sharma, Wu and Dalal's CIEDE2000 implementation notes
// (Color Research and Application 30, 2005, table 1), with ΔE2000 to four
// decimals: hues on both sides of 0 and 180 degrees, neutral colours, and
// the pairs where a mean hue or a hue difference is taken the wrong way.
constexpr Pair kPublishedPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(Ciede2000, ThePublishedPairsBothWays) {
  for (std::size_t n = 0; n < std::size(kPublishedPairs); ++n) {
    const Pair& pair = kPublishedPairs[n];
    EXPECT_NEAR(Ciede2000(pair.first, pair.second), pair.difference, 0.00005) << "pair " << n + 1;
    EXPECT_NEAR(Ciede2000(pair.second, pair.first), pair.difference, 0.00005) << "pair " << n + 1 << " reversed";
  }
  EXPECT_EQ(Ciede2000({40, 10, -20}, {40, 10, -20}), 0.0);
}

// sRGB colours in CIELAB under D65, against the values the standard's
// matrix and white give: white and black, the primaries, a mid grey.
TEST(LabFromSrgb, KnownColours) {
  struct Known {
    double red, green, blue;
    Lab lab;
  };
  const Known known[] = {
      {1, 1, 1, {100, 0, 0}},
      {0, 0, 0, {0, 0, 0}},
      {1, 0, 0, {53.2408, 80.0925, 67.2032}},
      {0, 1, 0, {87.7347, -86.1827, 83.1793}},
      {0, 0, 1, {32.2970, 79.1875, -107.8602}},
      {0.5, 0.5, 0.5, {53.3889, 0, 0}},
  };
  for (const Known& colour : known) {
    const Lab lab = LabFromSrgb(colour.red, colour.green, colour.blue);
    SCOPED_TRACE(testing::Message() << colour.red << ", " << colour.green << ", " << colour.blue);
    EXPECT_NEAR(lab.lightness, colour.lab.lightness, 0.001);
    EXPECT_NEAR(lab.a, colour.lab.a, 0.002);
    EXPECT_NEAR(lab.b, colour.lab.b, 0.002);
  }
}

// The lightness bound the fit relies on: whatever the chroma and hue terms
// do, ΔE2000 is never below |ΔL*| / kLightnessWeightLimit, and at black the
// bound is reached.
TEST(Ciede2000, NeverBelowTheLightnessBound) {
  for (const Pair& pair : kPublishedPairs)
    EXPECT_GE(Ciede2000(pair.first, pair.second) * kLightnessWeightLimit,
              std::abs(pair.first.lightness - pair.second.lightness));
  const double nearBlack = Ciede2000({0, 0, 0}, {0.001, 0, 0}) * kLightnessWeightLimit;
  EXPECT_GE(nearBlack, 0.001);
  EXPECT_LE(nearBlack, 0.001 * 1.0001);
}

// LuminanceOfLightness undoes the lightness of greys, whose luminance is
// their linear light; and a colour's luminance weighs its linear channels.
TEST(LabFromSrgb, LuminanceOfTheLightnessOfGreys) {
  for (const double value : {0.0, 0.02, 0.04045, 0.1, 0.5, 0.9, 1.0}) {
    // The weights of the matrix sum to 1.0000001.
    EXPECT_NEAR(LuminanceOfLightness(LabFromSrgb(value, value, value).lightness), LinearFromSrgb(value), 2e-7)
        << value;
  }
  EXPECT_NEAR(LuminanceFromLinear(1, 1, 1), 1.0, 1e-6);
  EXPECT_NEAR(LuminanceOfLightness(LabFromSrgb(0, 1, 0).lightness), kLuminanceWeights[1], 1e-9);
}

// The bounds the fit decides most comparisons by hold Ciede2000's own value
// between them: the published pairs (hues across 0 and 180 degrees, neutral
// colours) both ways, and sRGB colours near each other and far apart, where
// the hue's weight and the rotation take every value they can. Near pairs,
// which are what a fit compares, are mostly decided at a limit of 1 (of
// these, about 60 in 100; in a fit nearly all).
TEST(Ciede2000Bounds, HoldTheDifferenceBetweenThem) {
  const auto check = [](const Lab& first, const Lab& second) {
    const double difference = Ciede2000(first, second);
    const Ciede2000Range range = Ciede2000Bounds(first, second);
    EXPECT_LE(range.low, difference) << first.lightness << " " << first.a << " " << first.b << " / "
                                     << second.lightness << " " << second.a << " " << second.b;
    EXPECT_GE(range.high, difference) << first.lightness << " " << first.a << " " << first.b << " / "
                                      << second.lightness << " " << second.a << " " << second.b;
  };
  for (const Pair& pair : kPublishedPairs) {
    check(pair.first, pair.second);
    check(pair.second, pair.first);
  }
  const Lab grey{50, 0, 0};
  check(grey, grey);
  EXPECT_EQ(Ciede2000Bounds(grey, grey).low, 0.0);
  EXPECT_LT(Ciede2000Bounds(grey, grey).high, 1e-9);

  std::mt19937 random(5);
  std::uniform_real_distribution<double> channel(0.0, 1.0), nudge(-0.02, 0.02);
  int decidedAtOne = 0;
  constexpr int kPairs = 200000;
  for (int n = 0; n < kPairs; ++n) {
    const double red = channel(random), green = channel(random), blue = channel(random);
    const Lab first = LabFromSrgb(red, green, blue);
    const bool near = n % 2 == 0;
    const Lab second = near ? LabFromSrgb(std::clamp(red + nudge(random), 0.0, 1.0),
                                          std::clamp(green + nudge(random), 0.0, 1.0),
                                          std::clamp(blue + nudge(random), 0.0, 1.0))
                            : LabFromSrgb(channel(random), channel(random), channel(random));
    check(first, second);
    check(second, first);
    const Ciede2000Range range = Ciede2000Bounds(first, second);
    if (near && (range.high <= 1.0 || range.low > 1.0)) ++decidedAtOne;
  }
  EXPECT_GT(decidedAtOne, kPairs / 2 / 2);
}

}  // namespace
}  // namespace huestrip
