#include "app/ramp_fit.h"

#include "app/colour_difference.h"
#include "app/ramp_position.h"
#include "support/colour_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace huestrip {
namespace {

using Entries = std::vector<std::int64_t>;
using Row = std::vector<RampSample>;

// A channel byte as the colour map writes it, in thousandths.
std::int16_t Thousandths(double byte) {
  return static_cast<std::int16_t>(std::lround(std::round(std::clamp(byte, 0.0, 255.0)) * 1000.0 / 255.0));
}

RampSample Grey(std::int16_t thousandths) { return {{thousandths, thousandths, thousandths, 0}}; }


Row Steps(std::int64_t width, std::int64_t firstOfSecond) {
  Row row;
  for (std::int64_t x = 0; x < width; ++x) row.push_back(x < firstOfSecond ? Grey(0) : Grey(1000));
  return row;
}

Row ByteRamp() {
  Row row;
  for (int byte = 0; byte < 256; ++byte) row.push_back({{Thousandths(byte), Thousandths(255 - byte), 500, 0}});
  return row;
}

// Night blue to orange to pale yellow through eased stops: curved, with
// slow and fast stretches.
Row Sunset(std::int64_t width) {
  const double stops[4][3] = {{18, 24, 72}, {96, 48, 128}, {222, 88, 70}, {255, 236, 170}};
  Row row;
  for (std::int64_t x = 0; x < width; ++x) {
    const double scaled = 3.0 * static_cast<double>(x) / static_cast<double>(width - 1);
    const int index = std::min(2, static_cast<int>(scaled));
    const double local = scaled - index;
    const double eased = local * local * (3 - 2 * local);
    RampSample sample;
    for (int c = 0; c < 3; ++c)
      sample.thousandths[static_cast<std::size_t>(c)] =
          Thousandths(stops[index][c] + (stops[index + 1][c] - stops[index][c]) * eased);
    row.push_back(sample);
  }
  return row;
}

// A random walk: segments of every length, no two rows alike.
Row Walk(std::int64_t width, unsigned seed, int channels) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(-6, 6);
  Row row;
  RampSample sample{{500, 300, 700, 200}};
  for (std::int64_t x = 0; x < width; ++x) {
    for (int c = 0; c < channels; ++c) {
      auto& value = sample.thousandths[static_cast<std::size_t>(c)];
      value = std::clamp(value + step(random), 0, 1000);
    }
    row.push_back(sample);
  }
  return row;
}

Row Noise(std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, 1000);
  Row row;
  const auto next = [&] { return static_cast<std::int16_t>(value(random)); };
  for (std::int64_t x = 0; x < width; ++x) row.push_back({{next(), next(), next(), 0}});
  return row;
}

RampFitSettings Tolerance(double tolerance, int channels = 3,
                          RampInterpolation interpolation = RampInterpolation::linear) {
  RampFitSettings settings;
  settings.tolerance = tolerance;
  settings.channels = channels;
  settings.interpolation = interpolation;
  return settings;
}

RampFitSettings AtMost(std::int64_t entries, std::optional<double> tolerance = std::nullopt) {
  RampFitSettings settings;
  settings.maxEntries = entries;
  settings.tolerance = tolerance;
  return settings;
}

struct FitCase {
  std::string name;
  Row row;
  RampFitSettings settings;
  Entries entries;
  bool toleranceMet = true;
  friend void PrintTo(const FitCase& fitCase, std::ostream* out) { *out << fitCase.name; }
};

class FitTable : public testing::TestWithParam<FitCase> {};

TEST_P(FitTable, KeepsTheseEntriesAndReportsTheDeviationAsWritten) {
  const FitCase& fitCase = GetParam();
  const RampFit fit = FitRamp(fitCase.row, fitCase.settings);
  EXPECT_EQ(fit.entries, fitCase.entries);
  EXPECT_EQ(fit.toleranceMet, fitCase.toleranceMet);
  EXPECT_TRUE(fit.proven);
  EXPECT_GE(fit.positionDecimals, 4);
  EXPECT_DOUBLE_EQ(fit.largestDeviation, RampDeviation(fitCase.row, fit.entries, fit.positionDecimals,
                                                       fitCase.settings.channels, fitCase.settings.interpolation));
  if (fitCase.settings.tolerance && fit.toleranceMet) {
    EXPECT_LE(fit.largestDeviation, *fitCase.settings.tolerance + 0.01);
  }
}

Row AlphaRamp() {
  Row row;
  for (std::int32_t x = 0; x <= 100; ++x) row.push_back({{250, 400, 600, static_cast<std::int16_t>(x * 10)}});
  return row;
}

// Colours that POV-Ray's srgb interpolation between the ends gives exactly,
// up to the three decimals, with a transmit channel running linearly.
Row SrgbBlend(int channels) {
  Row row;
  const double from[3] = {0.1, 0.9, 0.3}, to[3] = {1.0, 0.05, 0.6};
  for (int x = 0; x <= 200; ++x) {
    const double along = x / 200.0;
    RampSample sample{{0, 0, 0, static_cast<std::int16_t>(channels == 4 ? x * 5 : 0)}};
    for (int c = 0; c < 3; ++c)
      sample.thousandths[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(
          std::lround(1000 * SrgbFromLinear(LinearFromSrgb(from[c]) + (LinearFromSrgb(to[c]) - LinearFromSrgb(from[c])) * along)));
    row.push_back(sample);
  }
  return row;
}

Row ExactRuns() { return {Grey(0), Grey(0), Grey(0), Grey(0), Grey(100), Grey(200), Grey(300), Grey(300)}; }

Row Alternating(std::int64_t width) {
  Row row;
  for (std::int64_t x = 0; x < width; ++x) row.push_back(Grey(x % 2 == 0 ? 0 : 1000));
  return row;
}

Entries Every(std::int64_t width) {
  Entries entries;
  for (std::int64_t x = 0; x < width; ++x) entries.push_back(x);
  return entries;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FitTable,
    testing::Values(
        // Thousandths of a byte ramp stray by at most 0.5/1000 from the line.
        FitCase{"ByteRampIsStraightWithinOne", ByteRamp(), Tolerance(1), {0, 255}},
        FitCase{"ByteRampWithinAHalfToo", ByteRamp(), Tolerance(0.5), {0, 255}},
        FitCase{"HardStepKeepsBothSidesOfTheEdge", Steps(600, 300), Tolerance(1), {0, 299, 300, 599}},
        FitCase{"OnePixel", {Grey(500)}, Tolerance(1), {0}},
        FitCase{"OnePixelWithAnEntryLimit", {Grey(500)}, AtMost(2), {0}},
        FitCase{"TwoPixels", {Grey(0), Grey(1000)}, Tolerance(0), {0, 1}},
        FitCase{"NoiseKeepsEveryPixel", Alternating(50), Tolerance(1), Every(50)},
        FitCase{"ZeroDropsOnlyWhatInterpolatesExactly", ExactRuns(), Tolerance(0), {0, 3, 6, 7}},
        FitCase{"ZeroKeepsTheCurve", Sunset(40), Tolerance(0), Every(40)},
        FitCase{"TwoEntriesAreTheEnds", Steps(600, 300), AtMost(2), {0, 599}},
        FitCase{"MoreEntriesThanPixelsNeedNoDeviation", ExactRuns(), AtMost(1000), {0, 3, 6, 7}},
        // A third entry on either side of the edge only moves the ramp's error
        // next to it: the two ends are the best of three or fewer.
        FitCase{"AnEntryLimitBelowTheToleranceGivesTheBestItCan", Steps(600, 300), AtMost(3, 1.0), {0, 599}, false},
        FitCase{"AnEntryLimitAboveTheToleranceChangesNothing", Steps(600, 300), AtMost(5, 1.0),
                {0, 299, 300, 599}},
        FitCase{"TransmitIsAFourthChannel", AlphaRamp(), Tolerance(0, 4), {0, 100}},
        FitCase{"TransmitIgnoredWithThreeChannels", Steps(30, 10), Tolerance(0, 3), {0, 9, 10, 29}},
        FitCase{"SrgbBlendIsStraightInLinearLight", SrgbBlend(3), Tolerance(0.5, 3, RampInterpolation::srgbLight),
                {0, 200}},
        FitCase{"SrgbTransmitStaysLinear", SrgbBlend(4), Tolerance(0.5, 4, RampInterpolation::srgbLight), {0, 200}}),
    [](const testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(FitRamp, SrgbBlendIsCurvedInTheNumbersAsWritten) {
  EXPECT_GT(FitRamp(SrgbBlend(3), Tolerance(0.5)).entries.size(), 2u);
}

TEST(FitRamp, WithoutToleranceOrLimitEveryPixelIsAnEntry) {
  EXPECT_EQ(FitRamp(Sunset(300), RampFitSettings{}).entries, Every(300));
}

struct CountCase {
  std::string name;
  Row row;
  std::size_t entries;
  int channels = 3;
  RampInterpolation interpolation = RampInterpolation::linear;
  friend void PrintTo(const CountCase& countCase, std::ostream* out) { *out << countCase.name; }
};

class EntryLimit : public testing::TestWithParam<CountCase> {};

// The search for an entry count answers most of its tolerances with maps
// found cheaply (the longest steps, or the map of a looser tolerance that
// still fits), and its exact searches pass over pixels whose reach ended
// early at a looser tolerance; the tolerance it reaches must still be the
// smallest.
TEST_P(EntryLimit, FindsTheSmallestDeviationWithinAHundredth) {
  const CountCase& countCase = GetParam();
  RampFitSettings settings = AtMost(static_cast<std::int64_t>(countCase.entries));
  settings.channels = countCase.channels;
  settings.interpolation = countCase.interpolation;
  const RampFit fit = FitRamp(countCase.row, settings);
  ASSERT_LE(fit.entries.size(), countCase.entries);
  EXPECT_TRUE(fit.proven);
  EXPECT_GT(fit.largestDeviation, 0.5);
  // No tolerance 0.01/255 below the one reached may keep that many entries.
  const RampFit tighter = FitRamp(
      countCase.row, Tolerance(fit.largestDeviation - 0.0101, countCase.channels, countCase.interpolation));
  EXPECT_GT(tighter.entries.size(), countCase.entries);
}

INSTANTIATE_TEST_SUITE_P(
    FitRamp, EntryLimit,
    testing::Values(CountCase{"SmoothRow", Sunset(600), 12},
                    CountCase{"NoisyWalk", Walk(3000, 5, 3), 60},
                    CountCase{"NoisyWalkInLinearLight", Walk(3000, 6, 3), 60, 3, RampInterpolation::srgbLight},
                    CountCase{"NoisyWalkWithTransmit", Walk(2000, 7, 4), 25, 4},
                    CountCase{"NoiseInLinearLight", Noise(800, 8), 200, 3, RampInterpolation::srgbLight}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// The edge between pixels 100 and 101 of a 600-pixel row: pixel 100 lies at
// 0.16694..., written 0.1669 with four decimals, so it falls on the steep
// segment and reads 0.4/1.67 of the way to white.
TEST(FitRamp, APositionRoundedOntoAHardEdgeGetsMoreDecimals) {
  const Row row = Steps(600, 101);
  const RampFit fit = FitRamp(row, Tolerance(1));
  ASSERT_EQ(fit.entries, (Entries{0, 100, 101, 599}));
  EXPECT_GT(RampDeviation(row, fit.entries, 4, 3, RampInterpolation::linear), 5.0);
  EXPECT_GT(fit.positionDecimals, 4);
  EXPECT_LE(fit.largestDeviation, 1.01);
  EXPECT_GT(RampDeviation(row, fit.entries, fit.positionDecimals - 1, 3, RampInterpolation::linear), 1.01);
}

TEST(FitRamp, FourDecimalsWhereTheyAreEnough) {
  const RampFit fit = FitRamp(Steps(600, 300), Tolerance(1));
  EXPECT_EQ(fit.positionDecimals, 4);
}

// Rows wider than the exact limit still keep every pixel within the
// tolerance.
TEST(FitRamp, WideRowsMeetTheTolerance) {
  const Row row = Walk(kRampFitExactWidth + 5000, 7, 3);
  const RampFit fit = FitRamp(row, Tolerance(2));
  EXPECT_FALSE(fit.proven);
  EXPECT_LT(fit.entries.size(), row.size() / 2);
  EXPECT_LE(fit.largestDeviation, 2.01);
  EXPECT_EQ(fit.entries.front(), 0);
  EXPECT_EQ(fit.entries.back(), static_cast<std::int64_t>(row.size()) - 1);
  const RampFit limited = FitRamp(row, AtMost(50));
  EXPECT_LE(limited.entries.size(), 50u);
  EXPECT_DOUBLE_EQ(limited.largestDeviation,
                   RampDeviation(row, limited.entries, limited.positionDecimals, 3, RampInterpolation::linear));
}

// Rows one long segment nearly covers, which the last pixel breaks: a
// breadth-first walk that scanned from every pixel of its last layer would
// scan the whole row from each of them. A grey row with a red last pixel,
// and grey noise of one step ending in a black step; srgb colours and a
// fourth channel make each scan dearer. The exact search still proves the
// fewest: the ends and the pixel before the step, within 4/1000 of the noise.
// A fourth channel is 0 throughout: opaque pixels' transmit or filter.
Row GreyThenReds(std::int64_t width, std::int32_t reds) {
  Row row(static_cast<std::size_t>(width - reds), Grey(Thousandths(128)));
  for (std::int32_t red = 0; red < reds; ++red) row.push_back({{1000, 0, static_cast<std::int16_t>(300 * red), 0}});
  return row;
}

Row GreyThenRed(std::int64_t width) { return GreyThenReds(width, 1); }

Row NoiseThenStep(std::int64_t width) {
  std::mt19937 random(15);
  std::bernoulli_distribution higher(0.5);
  Row row;
  for (std::int64_t x = 0; x + 1 < width; ++x) row.push_back(Grey(Thousandths(higher(random) ? 129 : 128)));
  row.push_back(Grey(0));
  return row;
}

struct WorstCase {
  std::string name;
  Row row;
  RampFitSettings settings;
  std::size_t entries;
  double deviation;
  friend void PrintTo(const WorstCase& worst, std::ostream* out) { *out << worst.name; }
};

class WorstCaseTable : public testing::TestWithParam<WorstCase> {};

TEST_P(WorstCaseTable, TheExactSearchProvesTheFewest) {
  const WorstCase& worst = GetParam();
  const RampFit fit = FitRamp(worst.row, worst.settings);
  EXPECT_TRUE(fit.proven);
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_EQ(fit.entries.size(), worst.entries);
  const auto width = static_cast<std::int64_t>(worst.row.size());
  EXPECT_EQ(fit.entries.front(), 0);
  EXPECT_EQ(fit.entries.end()[-2], width - 2);
  EXPECT_EQ(fit.entries.back(), width - 1);
  EXPECT_LE(fit.largestDeviation, worst.deviation + 0.01);
  EXPECT_DOUBLE_EQ(fit.largestDeviation, RampDeviation(worst.row, fit.entries, fit.positionDecimals,
                                                       worst.settings.channels, worst.settings.interpolation));
}

RampFitSettings Channels(RampFitSettings settings, int channels, RampInterpolation interpolation) {
  settings.channels = channels;
  settings.interpolation = interpolation;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorstCaseTable,
    testing::Values(
        WorstCase{"GreyThenRed", GreyThenRed(32767), Tolerance(1), 3, 0.0},
        WorstCase{"GreyThenRedSrgbFilter", GreyThenRed(32767), Tolerance(1, 4, RampInterpolation::srgbLight), 3,
                  0.0},
        // Every grey pixel's wedge stays open up to the first red one.
        WorstCase{"GreyThenTwoReds", GreyThenReds(32767, 2), Tolerance(1), 4, 1.0},
        WorstCase{"NoiseThenStepInThreeEntries", NoiseThenStep(32768), AtMost(3), 3, 1.02},
        WorstCase{"NoiseThenStepSrgbTransmit", NoiseThenStep(32768),
                  Channels(AtMost(3), 4, RampInterpolation::srgbLight), 3, 1.02}),
    [](const testing::TestParamInfo<WorstCase>& info) { return info.param.name; });

// What the map gives `along` the way from a to b: in linear light where
// srgb interpolation applies to the channel, straight otherwise.
double Interpolated(double a, double b, double along, bool inLinearLight) {
  return inLinearLight ? SrgbFromLinear(LinearFromSrgb(a) + (LinearFromSrgb(b) - LinearFromSrgb(a)) * along)
                       : a + (b - a) * along;
}

// The fewest entries over `width` pixels, by a plain dynamic programme over
// every segment that `fits(from, to)` accepts.
template <typename Fits>
std::size_t FewestSegments(std::int64_t width, const Fits& fits) {
  std::vector<std::size_t> fewest(static_cast<std::size_t>(width), std::numeric_limits<std::size_t>::max());
  fewest[0] = 1;
  for (std::int64_t to = 1; to < width; ++to)
    for (std::int64_t from = 0; from < to; ++from)
      if (fewest[static_cast<std::size_t>(from)] + 1 < fewest[static_cast<std::size_t>(to)] && fits(from, to))
        fewest[static_cast<std::size_t>(to)] = fewest[static_cast<std::size_t>(from)] + 1;
  return fewest.back();
}

// The fewest entries by a plain dynamic programme over every segment, each
// checked pixel by pixel at its ideal position x / (width - 1).
std::size_t FewestByDynamicProgramme(const Row& row, double tolerance, int channels,
                                     RampInterpolation interpolation) {
  const auto width = static_cast<std::int64_t>(row.size());
  const auto fits = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from + 1; k < to; ++k)
      for (int c = 0; c < channels; ++c) {
        const auto channel = static_cast<std::size_t>(c);
        const double a = row[static_cast<std::size_t>(from)].thousandths[channel] / 1000.0;
        const double b = row[static_cast<std::size_t>(to)].thousandths[channel] / 1000.0;
        const double along = static_cast<double>(k - from) / static_cast<double>(to - from);
        const double mapped = Interpolated(a, b, along, interpolation == RampInterpolation::srgbLight && c < 3);
        if (std::abs(mapped - row[static_cast<std::size_t>(k)].thousandths[channel] / 1000.0) * 255.0 >
            tolerance + 1e-9)
          return false;
      }
    return true;
  };
  return FewestSegments(width, fits);
}

// A row and the bound a fit of it must keep: a tolerance in 1/255, or a
// CIEDE2000 limit.
struct BoundCase {
  std::string name;
  Row row;
  double bound;
  int channels;
  RampInterpolation interpolation;
  friend void PrintTo(const BoundCase& check, std::ostream* out) { *out << check.name; }
};

class FewestCheck : public testing::TestWithParam<BoundCase> {};

TEST_P(FewestCheck, AgreesWithAPlainDynamicProgramme) {
  const BoundCase& check = GetParam();
  const RampFit fit = FitRamp(check.row, Tolerance(check.bound, check.channels, check.interpolation));
  EXPECT_EQ(fit.entries.size(),
            FewestByDynamicProgramme(check.row, check.bound, check.channels, check.interpolation));
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_LE(RampDeviation(check.row, fit.entries, fit.positionDecimals, check.channels, check.interpolation),
            check.bound + 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FewestCheck,
    testing::Values(BoundCase{"WalkWithinOne", Walk(1000, 1, 3), 1.0, 3, RampInterpolation::linear},
                    BoundCase{"WalkWithinThree", Walk(1200, 2, 3), 3.0, 3, RampInterpolation::linear},
                    BoundCase{"WalkExactly", Walk(900, 3, 3), 0.0, 3, RampInterpolation::linear},
                    BoundCase{"WalkWithTransmit", Walk(1000, 4, 4), 1.5, 4, RampInterpolation::linear},
                    BoundCase{"WalkInLinearLight", Walk(1000, 5, 3), 1.0, 3, RampInterpolation::srgbLight},
                    BoundCase{"WalkInLinearLightWithTransmit", Walk(1000, 6, 4), 2.0, 4,
                              RampInterpolation::srgbLight},
                    BoundCase{"SunsetWithinOne", Sunset(1000), 1.0, 3, RampInterpolation::linear},
                    BoundCase{"SunsetWithinAQuarter", Sunset(1100), 0.25, 3, RampInterpolation::linear},
                    BoundCase{"SunsetInLinearLight", Sunset(1000), 1.0, 3, RampInterpolation::srgbLight},
                    BoundCase{"NoiseWithinAQuarterOfTheRange", Noise(800, 8), 64.0, 3, RampInterpolation::linear},
                    // Long segments, whose scans pass the pixels already
                    // reached through hulls of their bounds.
                    BoundCase{"WalkWithinSix", Walk(1500, 9, 3), 6.0, 3, RampInterpolation::linear},
                    BoundCase{"WalkWithinSixInLinearLightWithTransmit", Walk(1000, 10, 4), 6.0, 4,
                              RampInterpolation::srgbLight},
                    BoundCase{"SunsetWithinThreeInLinearLight", Sunset(1000), 3.0, 3, RampInterpolation::srgbLight},
                    BoundCase{"GreyThenTwoReds", GreyThenReds(1500, 2), 1.0, 3, RampInterpolation::linear},
                    BoundCase{"GreyThenTwoRedsWithTransmit", GreyThenReds(1500, 2), 0.5, 4,
                              RampInterpolation::srgbLight}),
    [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });


// Rows of 8-bit pixels, held to their own values, byte / 255, though the
// map writes each in three decimals.
using Bytes = std::vector<std::array<int, 3>>;

Row FromBytes(const Bytes& bytes) {
  Row row;
  for (const auto& pixel : bytes) {
    RampSample sample;
    for (std::size_t c = 0; c < 3; ++c) {
      sample.thousandths[c] = Thousandths(pixel[c]);
      const double offset = pixel[c] / 255.0 - sample.thousandths[c] / 1000.0;
      sample.own[c] = static_cast<std::int16_t>(std::lround(offset / kRampOwnStep));
    }
    row.push_back(sample);
  }
  return row;
}

Bytes ByteRampRow(int width) {
  Bytes bytes;
  for (int x = 0; x < width; ++x) {
    const auto value = static_cast<int>(std::lround(255.0 * x / (width - 1)));
    bytes.push_back({value, 255 - value, 100});
  }
  return bytes;
}

Bytes ByteWalk(int width, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(-2, 2);
  Bytes bytes;
  std::array<int, 3> pixel{128, 77, 200};
  for (int x = 0; x < width; ++x) {
    for (int& value : pixel) value = std::clamp(value + step(random), 0, 255);
    bytes.push_back(pixel);
  }
  return bytes;
}

Bytes ByteSunset(int width) {
  Bytes bytes;
  for (const RampSample& sample : Sunset(width)) {
    std::array<int, 3> pixel{};
    // The nearest byte to each written value is the byte it was made from.
    for (std::size_t c = 0; c < 3; ++c) pixel[c] = static_cast<int>(std::lround(sample.thousandths[c] * 0.255));
    bytes.push_back(pixel);
  }
  return bytes;
}

// The map of `entries` (their pixels' written colours) at each pixel's ideal
// position, against the pixel's own byte / 255, in 1/255: the largest over
// the pixels between entries, and over the entries themselves.
struct OwnDeviation {
  double between = 0, atEntries = 0;
};
OwnDeviation DeviationFromOwn(const Bytes& bytes, const Entries& entries, RampInterpolation interpolation) {
  OwnDeviation largest;
  const auto written = [&](std::int64_t pixel, std::size_t c) {
    return Thousandths(bytes[static_cast<std::size_t>(pixel)][c]) / 1000.0;
  };
  for (std::size_t e = 0; e + 1 < entries.size(); ++e)
    for (std::int64_t k = entries[e]; k <= entries[e + 1]; ++k)
      for (std::size_t c = 0; c < 3; ++c) {
        const double a = written(entries[e], c), b = written(entries[e + 1], c);
        const double along = static_cast<double>(k - entries[e]) / static_cast<double>(entries[e + 1] - entries[e]);
        const double mapped = Interpolated(a, b, along, interpolation == RampInterpolation::srgbLight);
        const double deviation = std::abs(mapped - bytes[static_cast<std::size_t>(k)][c] / 255.0) * 255.0;
        double& side = k == entries[e] || k == entries[e + 1] ? largest.atEntries : largest.between;
        side = std::max(side, deviation);
      }
  return largest;
}

// The deviation reported of a map, blended in linear light or not, is the
// largest over every pixel: its measure spares most pixels' powers, which
// must not spare the pixel that is largest. Positions with 15 decimals lie
// where the plain measure puts them.
TEST(RampDeviation, IsTheLargestOfEveryPixelAsAPlainMeasureFindsIt) {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> noise(-12, 12);
  Bytes noisy = ByteWalk(900, 14);
  for (auto& pixel : noisy)
    for (int& value : pixel) value = std::clamp(value + noise(random), 0, 255);
  for (const Bytes& bytes : {noisy, ByteSunset(700), ByteRampRow(500)})
    for (const std::int64_t every : {std::int64_t{3}, std::int64_t{40}, std::int64_t{150}})
      for (const RampInterpolation interpolation : {RampInterpolation::srgbLight, RampInterpolation::linear}) {
        Entries entries;
        const auto width = static_cast<std::int64_t>(bytes.size());
        for (std::int64_t pixel = 0; pixel < width - 1; pixel += every) entries.push_back(pixel);
        entries.push_back(width - 1);
        const OwnDeviation plain = DeviationFromOwn(bytes, entries, interpolation);
        EXPECT_NEAR(RampDeviation(FromBytes(bytes), entries, 15, 3, interpolation),
                    std::max(plain.between, plain.atEntries), 1e-9)
            << bytes.size() << " pixels, an entry every " << every;
      }
}

// The fewest entries whose segments keep every pixel between their ends
// within T of its own value, by a plain dynamic programme over every segment.
std::size_t FewestWithinOwn(const Bytes& bytes, double tolerance, RampInterpolation interpolation) {
  const auto width = static_cast<std::int64_t>(bytes.size());
  return FewestSegments(width, [&](std::int64_t from, std::int64_t to) {
    return DeviationFromOwn(bytes, {from, to}, interpolation).between <= tolerance + 1e-9;
  });
}

struct OwnCase {
  std::string name;
  Bytes bytes;
  double tolerance;
  RampInterpolation interpolation;
  friend void PrintTo(const OwnCase& check, std::ostream* out) { *out << check.name; }
};

class HeldToOwnValues : public testing::TestWithParam<OwnCase> {};

// The fit keeps the fewest entries that hold every pixel to its own value;
// the entries themselves lie as far from theirs as three decimals do, which
// a tolerance finer than that cannot undo, and the fit reports what it
// reached.
TEST_P(HeldToOwnValues, FewestAgreeWithAPlainDynamicProgrammeAndTheReportWithTheMap) {
  const OwnCase& check = GetParam();
  const Row row = FromBytes(check.bytes);
  const RampFit fit = FitRamp(row, Tolerance(check.tolerance, 3, check.interpolation));
  EXPECT_EQ(fit.entries.size(), FewestWithinOwn(check.bytes, check.tolerance, check.interpolation));
  const OwnDeviation deviation = DeviationFromOwn(check.bytes, fit.entries, check.interpolation);
  EXPECT_LE(deviation.between, check.tolerance + 1e-9);
  EXPECT_LE(deviation.atEntries, 0.1275 + 1e-9);
  // The report measures the positions as written, which may add 0.01/255
  // to the tolerance, and can take no entry's own rounding away.
  EXPECT_GE(fit.largestDeviation, deviation.atEntries - 0.01);
  EXPECT_LE(fit.largestDeviation, std::max(check.tolerance, deviation.atEntries) + 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldToOwnValues,
    testing::Values(
        // Within 0.5/255 of the line between its ends' written values, the
        // ramp's own bytes are not: measured against those, two entries did.
        OwnCase{"StraightRampWithinAHalf", ByteRampRow(300), 0.5, RampInterpolation::linear},
        OwnCase{"StraightRampWithinOne", ByteRampRow(300), 1.0, RampInterpolation::linear},
        OwnCase{"WalkWithinOne", ByteWalk(300, 11), 1.0, RampInterpolation::linear},
        OwnCase{"WalkWithinAQuarterInLinearLight", ByteWalk(250, 12), 0.25, RampInterpolation::srgbLight},
        OwnCase{"SunsetWithinAHalf", ByteSunset(300), 0.5, RampInterpolation::linear},
        OwnCase{"SunsetWithinOneInLinearLight", ByteSunset(250), 1.0, RampInterpolation::srgbLight},
        // Finer than three decimals: every pixel between entries keeps it.
        OwnCase{"WalkFinerThanThreeDecimals", ByteWalk(200, 13), 0.05, RampInterpolation::linear}),
    [](const testing::TestParamInfo<OwnCase>& info) { return info.param.name; });

// Rows of 8- or 16-bit values held to their own values, value / top, by a
// map that writes each channel with more decimals than three: each entry
// the value rounded to them.
struct Values {
  std::uint32_t top = 255;
  std::vector<std::array<std::uint32_t, 3>> pixels;
};

Values ValueWalk(int width, unsigned seed, std::uint32_t top, int stride) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> step(-stride, stride);
  Values values{top, {}};
  std::array<std::int64_t, 3> pixel{top / 2, top / 3, top * 4 / 5};
  for (int x = 0; x < width; ++x) {
    for (std::int64_t& value : pixel) value = std::clamp<std::int64_t>(value + step(random), 0, top);
    values.pixels.push_back({static_cast<std::uint32_t>(pixel[0]), static_cast<std::uint32_t>(pixel[1]),
                             static_cast<std::uint32_t>(pixel[2])});
  }
  return values;
}

// The samples as the export gives them to the fit.
Row FromValues(const Values& values, int decimals) {
  Row row;
  for (const auto& pixel : values.pixels) {
    RampSample sample;
    for (std::size_t c = 0; c < 3; ++c) {
      const double fraction = static_cast<double>(pixel[c]) / values.top;
      sample.thousandths[c] = static_cast<std::int16_t>(std::lround(fraction * 1000.0));
      sample.own[c] = RampOwnOffset(fraction, sample.thousandths[c], decimals, WrittenRampPosition(fraction, decimals));
    }
    row.push_back(sample);
  }
  return row;
}

// The value as written with `decimals` decimals, worked out in integers: no
// value of 8 or 16 bits lies on a middle, as value * 10^d / top never ends
// in a half when top is odd.
double WrittenWith(std::uint32_t value, std::uint32_t top, int decimals) {
  std::int64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  const std::int64_t count = (2 * static_cast<std::int64_t>(value) * scale + top) / (2 * static_cast<std::int64_t>(top));
  return static_cast<double>(count) / static_cast<double>(scale);
}

// The largest deviation, in 1/255, from its own value of each pixel from
// `from` to `to` of the segment between the two as written, at ideal
// positions.
double SegmentFromOwn(const Values& values, std::int64_t from, std::int64_t to, std::int64_t first,
                      std::int64_t last, int decimals, RampInterpolation interpolation) {
  double largest = 0;
  for (std::int64_t k = first; k <= last; ++k)
    for (std::size_t c = 0; c < 3; ++c) {
      const double a = WrittenWith(values.pixels[static_cast<std::size_t>(from)][c], values.top, decimals);
      const double b = WrittenWith(values.pixels[static_cast<std::size_t>(to)][c], values.top, decimals);
      const double along = static_cast<double>(k - from) / static_cast<double>(to - from);
      const double mapped = Interpolated(a, b, along, interpolation == RampInterpolation::srgbLight);
      const double own = static_cast<double>(values.pixels[static_cast<std::size_t>(k)][c]) / values.top;
      largest = std::max(largest, std::abs(mapped - own) * 255.0);
    }
  return largest;
}

std::size_t FewestWithinOwnWritten(const Values& values, double tolerance, int decimals,
                                   RampInterpolation interpolation) {
  const auto width = static_cast<std::int64_t>(values.pixels.size());
  return FewestSegments(width, [&](std::int64_t from, std::int64_t to) {
    return SegmentFromOwn(values, from, to, from + 1, to - 1, decimals, interpolation) <= tolerance + 1e-9;
  });
}

struct DecimalsCase {
  std::string name;
  Values values;
  int decimals;
  double tolerance;
  RampInterpolation interpolation;
  friend void PrintTo(const DecimalsCase& check, std::ostream* out) { *out << check.name; }
};

class HeldToOwnValuesWithMoreDecimals : public testing::TestWithParam<DecimalsCase> {};

// With more decimals the entries are written closer to their own values and
// segments end there: the fewest entries are those of the map as written
// with them, and the report is that map's deviation from the own values.
TEST_P(HeldToOwnValuesWithMoreDecimals, FewestAgreeWithAPlainDynamicProgrammeAndTheReportWithTheMap) {
  const DecimalsCase& check = GetParam();
  RampFitSettings settings = Tolerance(check.tolerance, 3, check.interpolation);
  settings.channelDecimals = check.decimals;
  const RampFit fit = FitRamp(FromValues(check.values, check.decimals), settings);
  EXPECT_EQ(fit.entries.size(), FewestWithinOwnWritten(check.values, check.tolerance, check.decimals,
                                                       check.interpolation));
  double between = 0, atEntries = 0;
  for (std::size_t e = 0; e + 1 < fit.entries.size(); ++e) {
    const std::int64_t from = fit.entries[e], to = fit.entries[e + 1];
    between = std::max(between, SegmentFromOwn(check.values, from, to, from + 1, to - 1, check.decimals,
                                               check.interpolation));
    atEntries = std::max(atEntries, SegmentFromOwn(check.values, from, to, from, from, check.decimals,
                                                   check.interpolation));
    atEntries = std::max(atEntries, SegmentFromOwn(check.values, from, to, to, to, check.decimals,
                                                   check.interpolation));
  }
  EXPECT_LE(between, check.tolerance + 1e-9);
  // Each entry lies within half a unit of its decimals of its own value.
  EXPECT_LE(atEntries, 0.5 * std::pow(10.0, -check.decimals) * 255.0 + 1e-9);
  // The report measures the positions as written, which may add 0.01/255.
  EXPECT_GE(fit.largestDeviation, std::max(between, atEntries) - 0.01);
  EXPECT_LE(fit.largestDeviation, std::max(check.tolerance, atEntries) + 0.01);
  // And RampDeviation, given the decimals, measures the same map.
  EXPECT_DOUBLE_EQ(RampDeviation(FromValues(check.values, check.decimals), fit.entries, fit.positionDecimals, 3,
                                 check.interpolation, {}, false, check.decimals),
                   fit.largestDeviation);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HeldToOwnValuesWithMoreDecimals,
    testing::Values(
        // Finer than three decimals can write: with four every pixel between
        // entries keeps it.
        DecimalsCase{"BytesFinerThanThreeDecimalsWithFour", ValueWalk(200, 21, 255, 2), 4, 0.05,
                     RampInterpolation::linear},
        DecimalsCase{"BytesWithinAHalfWithFive", ValueWalk(250, 22, 255, 3), 5, 0.5, RampInterpolation::linear},
        DecimalsCase{"WordsWithinATenthWithFive", ValueWalk(200, 23, 65535, 300), 5, 0.1, RampInterpolation::linear},
        DecimalsCase{"WordsWithinOneWithSixInLinearLight", ValueWalk(200, 24, 65535, 500), 6, 1.0,
                     RampInterpolation::srgbLight},
        DecimalsCase{"WordsWithinAFifthWithFourInLinearLight", ValueWalk(200, 25, 65535, 200), 4, 0.2,
                     RampInterpolation::srgbLight}),
    [](const testing::TestParamInfo<DecimalsCase>& info) { return info.param.name; });

// A 16-bit value near the middle between two values of its decimals, whose
// own offset rounded to a step would fall on the other side of it: the own
// value the offset gives (thousandths / 1000 + own steps, exactly), rounded
// to the decimals, is the value the file writes.
TEST(RampOwnOffset, KeepsTheValueOnTheSideItIsWritten) {
  int near = 0;
  for (const int decimals : {4, 5, 6}) {
    std::int64_t scale = 1;
    for (int d = 0; d < decimals; ++d) scale *= 10;
    for (std::uint32_t value = 0; value <= 65535; ++value) {
      const auto rest = static_cast<std::int64_t>(value) * scale % 65535;
      if (std::abs(2 * rest - 65535) > 400) continue;
      ++near;
      const double fraction = value / 65535.0;
      const auto thousandths = static_cast<std::int32_t>(std::lround(fraction * 1000.0));
      const std::int16_t own =
          RampOwnOffset(fraction, thousandths, decimals, WrittenRampPosition(fraction, decimals));
      // In millionths of 1/255: a thousandth is 255000 of them, a step 8.
      const std::int64_t units = thousandths * std::int64_t{255000} + own * std::int64_t{8};
      const std::int64_t written = (2 * units * scale + 255'000'000) / 510'000'000;
      EXPECT_EQ(static_cast<double>(written) / static_cast<double>(scale), WrittenWith(value, 65535, decimals))
          << value << " with " << decimals << " decimals";
      EXPECT_NEAR(units / 255e6, fraction, 12 / 255e6) << value;
    }
  }
  EXPECT_GT(near, 100);
}



// The fewest entries within CIEDE2000 E by a plain dynamic programme over
// every segment: each pixel between its ends compared at its ideal position,
// in the numbers as written or, for srgb colours, in linear light, weighed by
// how much it shows when asked; a fourth channel within 1/255.
std::size_t FewestWithinDeltaE(const Row& row, double limit, int channels, RampInterpolation interpolation,
                               bool weighed = false) {
  const auto width = static_cast<std::int64_t>(row.size());
  const auto value = [&](std::int64_t pixel, int c) {
    return row[static_cast<std::size_t>(pixel)].thousandths[static_cast<std::size_t>(c)] / 1000.0;
  };
  const auto fits = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from + 1; k < to; ++k) {
      const double along = static_cast<double>(k - from) / static_cast<double>(to - from);
      double mapped[3];
      for (int c = 0; c < 3; ++c) {
        const double a = value(from, c), b = value(to, c);
        mapped[c] = Interpolated(a, b, along, interpolation == RampInterpolation::srgbLight);
      }
      const Lab pixel = LabFromSrgb(value(k, 0), value(k, 1), value(k, 2));
      const double shown = weighed ? 1.0 - value(k, 3) : 1.0;
      if (Ciede2000(LabFromSrgb(mapped[0], mapped[1], mapped[2]), pixel) * shown > limit + 1e-9) return false;
      if (channels == 4) {
        const double a = value(from, 3), b = value(to, 3);
        if (std::abs(a + (b - a) * along - value(k, 3)) * 255.0 > 1.0 + 1e-9) return false;
      }
    }
    return true;
  };
  return FewestSegments(width, fits);
}

RampFitSettings DeltaE(double limit, int channels = 3, RampInterpolation interpolation = RampInterpolation::linear) {
  RampFitSettings settings;
  settings.deltaE = limit;
  settings.channels = channels;
  settings.interpolation = interpolation;
  return settings;
}

// A dark stretch where channel steps are nearly invisible, then bright
// colours where they are not: the two kinds of tolerance part ways.
Row DarkThenBright(std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-2, 2);
  Row row;
  for (std::int64_t x = 0; x < width; ++x) {
    const double t = static_cast<double>(x) / static_cast<double>(width - 1);
    const double base = t < 0.5 ? 10 + 20 * t : 120 + 120 * (t - 0.5);
    row.push_back({{Thousandths(base + noise(random)), Thousandths(base * 0.8 + noise(random)),
                    Thousandths(base * 0.5 + noise(random)), 0}});
  }
  return row;
}

// A dark blue ramp with noise of sigma 6: where the estimate of CIEDE2000
// that the exact search trusts at first errs most, so that a path it finds
// fails the formula and the search runs again without the failed segments.
Row NoisyDarkBlue(std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 6.0);
  Row row;
  for (std::int64_t x = 0; x < width; ++x) {
    const double t = static_cast<double>(x) / static_cast<double>(width - 1);
    const double red = 10 + 20 * t + noise(random);
    const double green = 5 + 10 * t + noise(random);
    const double blue = 40 + 200 * t + noise(random);
    row.push_back({{Thousandths(red), Thousandths(green), Thousandths(blue), 0}});
  }
  return row;
}

class DeltaECheck : public testing::TestWithParam<BoundCase> {};

TEST_P(DeltaECheck, FewestAgreesWithAPlainDynamicProgrammeAndTheMapAsWrittenMeetsIt) {
  const BoundCase& check = GetParam();
  const RampFit fit = FitRamp(check.row, DeltaE(check.bound, check.channels, check.interpolation));
  EXPECT_TRUE(fit.proven);
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_EQ(fit.entries.size(), FewestWithinDeltaE(check.row, check.bound, check.channels, check.interpolation));
  EXPECT_DOUBLE_EQ(fit.largestDeltaE, RampDeltaE(check.row, fit.entries, fit.positionDecimals, check.interpolation));
  EXPECT_LE(fit.largestDeltaE, check.bound + 0.01);
  if (check.channels == 4) {
    // The fourth channel alone is held, within 1/255.
    EXPECT_LE(fit.largestDeviation, 1.01);
  } else {
    EXPECT_EQ(fit.largestDeviation, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeltaECheck,
    testing::Values(BoundCase{"SunsetWithinOne", Sunset(300), 1.0, 3, RampInterpolation::linear},
                    BoundCase{"SunsetWithinAThird", Sunset(300), 0.3, 3, RampInterpolation::linear},
                    BoundCase{"SunsetInLinearLight", Sunset(300), 1.0, 3, RampInterpolation::srgbLight},
                    BoundCase{"WalkWithinTwo", Walk(300, 21, 3), 2.3, 3, RampInterpolation::linear},
                    BoundCase{"WalkInLinearLight", Walk(300, 22, 3), 2.3, 3, RampInterpolation::srgbLight},
                    BoundCase{"WalkWithTransmit", Walk(300, 23, 4), 2.0, 4, RampInterpolation::linear},
                    BoundCase{"WalkInLinearLightWithTransmit", Walk(300, 24, 4), 2.0, 4,
                               RampInterpolation::srgbLight},
                    BoundCase{"DarkThenBright", DarkThenBright(300, 25), 1.0, 3, RampInterpolation::linear},
                    BoundCase{"NoiseWithinTen", Noise(200, 26), 10.0, 3, RampInterpolation::linear},
                    BoundCase{"NoisyDarkBlue", NoisyDarkBlue(300, 2), 2.3, 3, RampInterpolation::linear},
                    BoundCase{"NoisyDarkBlueAgain", NoisyDarkBlue(300, 4), 2.3, 3, RampInterpolation::linear},
                    BoundCase{"NoisyDarkBlueInLinearLight", NoisyDarkBlue(300, 5), 2.3, 3,
                              RampInterpolation::srgbLight}),
    [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

TEST(FitRamp, AnEntryLimitUnderADeltaEFindsTheSmallestWithinAHundredth) {
  const Row row = Sunset(300);
  RampFitSettings settings = DeltaE(0.2);
  settings.maxEntries = 6;
  const RampFit fit = FitRamp(row, settings);
  EXPECT_FALSE(fit.toleranceMet);
  ASSERT_LE(fit.entries.size(), 6u);
  EXPECT_GT(fit.largestDeltaE, 0.2);
  // No bound 0.01 below the one reached may keep 6 entries.
  EXPECT_GT(FitRamp(row, DeltaE(fit.largestDeltaE - 0.0101)).entries.size(), 6u);
}

// A million pixels of a smooth ramp dithered by one step, the same in every
// channel: a handful of entries keep it within a CIEDE2000 of 1, as they do
// at 200,000 pixels. The searches of a wide row must not run out before the
// end and hold the remaining colours exactly.
TEST(FitRamp, ADitheredRampOfAMillionPixelsKeepsAFewEntriesUnderADeltaE) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> dither(-1, 1);
  const Row smooth = Sunset(1'000'000);
  Row row;
  row.reserve(smooth.size());
  for (const RampSample& sample : smooth) {
    const int step = dither(random);
    RampSample dithered = sample;
    for (std::size_t c = 0; c < 3; ++c)
      dithered.thousandths[c] = Thousandths(std::round(sample.thousandths[c] * 255.0 / 1000.0) + step);
    row.push_back(dithered);
  }
  RampFitSettings settings = DeltaE(1.0);
  settings.freeColours = true;
  const RampFit fit = FitRamp(row, settings);
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_LT(fit.entries.size(), 100u);
  EXPECT_LE(fit.largestDeltaE, 1.01);
  EXPECT_NEAR(fit.largestDeltaE, RampDeltaE(row, fit.entries, fit.positionDecimals, RampInterpolation::linear,
                                            fit.colours),
              1e-9);
}

// Both bounds hold together, so the fit keeps at least as many entries as
// either bound alone.
TEST(FitRamp, ADeltaEAndAToleranceBothHold) {
  const Row row = DarkThenBright(300, 31);
  RampFitSettings both = DeltaE(2.0);
  both.tolerance = 2.0;
  const RampFit fit = FitRamp(row, both);
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_LE(fit.largestDeltaE, 2.01);
  EXPECT_LE(fit.largestDeviation, 2.01);
  EXPECT_DOUBLE_EQ(fit.largestDeviation, RampDeviation(row, fit.entries, fit.positionDecimals, 3,
                                                       RampInterpolation::linear));
  const std::size_t deltaEAlone = FitRamp(row, DeltaE(2.0)).entries.size();
  const std::size_t toleranceAlone = FitRamp(row, Tolerance(2.0)).entries.size();
  EXPECT_GE(fit.entries.size(), std::max(deltaEAlone, toleranceAlone));
  EXPECT_NE(deltaEAlone, toleranceAlone) << "the row should tell the two bounds apart";
}

// The sunset dithered by one step up or down, the same in every channel.
Bytes DitheredByteSunset(int width, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> dither(-1, 1);
  Bytes bytes = ByteSunset(width);
  for (auto& pixel : bytes) {
    const int step = dither(random);
    for (int& value : pixel) value = std::clamp(value + step, 0, 255);
  }
  return bytes;
}

struct WideBothCase {
  std::string name;
  Bytes bytes;
  std::size_t timesStricter;  // at most this many times the stricter bound's entries
  friend void PrintTo(const WideBothCase& check, std::ostream* out) { *out << check.name; }
};

class WideRowUnderBoth : public testing::TestWithParam<WideBothCase> {};

// The same on rows wider than the exact search takes, held to the pixels'
// own bytes: the bounded searches keep both bounds without falling back on
// every pixel (a smooth ramp kept all 40,000) or on steps of a few pixels
// (the dithered ramp kept 1,484 where either bound alone keeps a few dozen).
TEST_P(WideRowUnderBoth, KeepsBothBoundsWithAboutTheEntriesOfTheStricter) {
  const WideBothCase& check = GetParam();
  const Row row = FromBytes(check.bytes);
  RampFitSettings both = DeltaE(1.0);
  both.tolerance = 2.0;
  const RampFit fit = FitRamp(row, both);
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_LE(DeviationFromOwn(check.bytes, fit.entries, RampInterpolation::linear).between, 2.0 + 1e-9);
  EXPECT_LE(fit.largestDeltaE, 1.01);
  EXPECT_NEAR(fit.largestDeltaE, RampDeltaE(row, fit.entries, fit.positionDecimals, RampInterpolation::linear),
              1e-9);
  const std::size_t stricter =
      std::max(FitRamp(row, DeltaE(1.0)).entries.size(), FitRamp(row, Tolerance(2.0)).entries.size());
  EXPECT_GE(fit.entries.size(), stricter);
  EXPECT_LE(fit.entries.size(), check.timesStricter * stricter);
}

INSTANTIATE_TEST_SUITE_P(Rows, WideRowUnderBoth,
                         testing::Values(WideBothCase{"Smooth", ByteSunset(40'000), 2},
                                         WideBothCase{"Dithered", DitheredByteSunset(40'000, 5), 4}),
                         [](const auto& info) { return info.param.name; });

// --- entry colours of the fit's own choosing ------------------------------------

// The map read back as a file holds it, independently of the fit: each
// position printed with `decimals`, each entry with its own colour, blended
// at every pixel's position x / (width - 1) between the entries around it
// (in linear light for srgb colours). The largest difference in 1/255 of
// channels first to channels - 1, or with deltaE, the largest CIEDE2000.
double ReadBackWrittenMap(const Row& row, const RampFit& fit, int first, int channels,
                          RampInterpolation interpolation, bool deltaE) {
  std::vector<double> positions;
  const double last = static_cast<double>(row.size() - 1);
  for (const std::int64_t entry : fit.entries) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", fit.positionDecimals, static_cast<double>(entry) / last);
    positions.push_back(std::stod(text));
  }
  double largest = 0;
  for (std::size_t x = 0; x < row.size(); ++x) {
    const double at = static_cast<double>(x) / last;
    const auto [left, right, part] = SegmentAt(positions, at);
    double mapped[4] = {};
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
      const double low = fit.colours[left].thousandths[c] / 1000.0, high = fit.colours[right].thousandths[c] / 1000.0;
      mapped[c] = Interpolated(low, high, part, interpolation == RampInterpolation::srgbLight && c < 3);
      if (!deltaE && c >= static_cast<std::size_t>(first))
        largest = std::max(largest, std::abs(mapped[c] - row[x].thousandths[c] / 1000.0) * 255.0);
    }
    if (deltaE) {
      const auto& own = row[x].thousandths;
      largest = std::max(largest, Ciede2000(LabFromSrgb(mapped[0], mapped[1], mapped[2]),
                                            LabFromSrgb(own[0] / 1000.0, own[1] / 1000.0, own[2] / 1000.0)));
    }
  }
  return largest;
}

double DeviationOfWrittenMap(const Row& row, const RampFit& fit, int channels, RampInterpolation interpolation) {
  return ReadBackWrittenMap(row, fit, 0, channels, interpolation, false);
}

// A gradient with sensor-like noise of sigma 3/255 and a dark object with
// hard edges: what pixel colours keep too many entries of.
Row NoisyGradient(std::int64_t width, unsigned seed, int channels) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 3.0);
  Row row;
  for (std::int64_t x = 0; x < width; ++x) {
    const double t = static_cast<double>(x) / static_cast<double>(width - 1);
    const bool object = t > 0.4 && t < 0.45;
    RampSample sample;
    for (int c = 0; c < channels; ++c)
      sample.thousandths[static_cast<std::size_t>(c)] =
          Thousandths((object ? 30.0 : 40.0 + 60.0 * c + 120.0 * t) + noise(random));
    row.push_back(sample);
  }
  return row;
}

// A noisy row wider than the exact search takes whole is searched exactly
// window by window: the map as written meets the bound, and the windows'
// seams cost nothing a plain greedy walk saves, each step to the farthest
// pixel whose segment fits (checked here with the formula itself).
TEST(FitRamp, AWideNoisyRowUnderADeltaEIsSearchedWindowByWindow) {
  const Row row = NoisyGradient(40'000, 51, 3);
  const RampFit fit = FitRamp(row, DeltaE(1.0));
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_FALSE(fit.proven);
  EXPECT_LE(fit.largestDeltaE, 1.01);
  EXPECT_DOUBLE_EQ(fit.largestDeltaE, RampDeltaE(row, fit.entries, fit.positionDecimals, RampInterpolation::linear));
  const auto value = [&](std::size_t pixel, std::size_t c) { return row[pixel].thousandths[c] / 1000.0; };
  const auto fits = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from + 1; k < to; ++k) {
      const double along = static_cast<double>(k - from) / static_cast<double>(to - from);
      double mapped[3];
      for (std::size_t c = 0; c < 3; ++c) mapped[c] = value(from, c) + (value(to, c) - value(from, c)) * along;
      if (Ciede2000(LabFromSrgb(mapped[0], mapped[1], mapped[2]), LabFromSrgb(value(k, 0), value(k, 1), value(k, 2))) >
          1.0)
        return false;
    }
    return true;
  };
  std::size_t greedy = 1;
  for (std::size_t at = 0; at + 1 < row.size(); ++greedy) {
    std::size_t farthest = at + 1;
    // Noise of sigma 3 keeps every segment within 64 pixels.
    for (std::size_t to = at + 2; to < std::min(row.size(), at + 64); ++to)
      if (fits(at, to)) farthest = to;
    at = farthest;
  }
  EXPECT_LT(fit.entries.size(), greedy);
}

RampFitSettings Free(RampFitSettings settings) {
  settings.freeColours = true;
  return settings;
}

struct FreeCase {
  std::string name;
  Row row;
  RampFitSettings settings;
  bool fewer = false;  // free colours must then keep strictly fewer entries
  friend void PrintTo(const FreeCase& freeCase, std::ostream* out) { *out << freeCase.name; }
};

class FreeColours : public testing::TestWithParam<FreeCase> {};

// Against the pixel-coloured fit of the same row and settings: never more
// entries, every pixel within the tolerance as the file is read back, and
// under an entry count never a larger deviation.
TEST_P(FreeColours, KeepThePromisesOfThePixelColouredFit) {
  const FreeCase& freeCase = GetParam();
  const RampFitSettings& settings = freeCase.settings;
  const RampFit pixels = FitRamp(freeCase.row, settings);
  const RampFit free = FitRamp(freeCase.row, Free(settings));
  ASSERT_EQ(free.colours.size(), free.entries.size());
  EXPECT_EQ(free.entries.front(), 0);
  EXPECT_EQ(free.entries.back(), static_cast<std::int64_t>(freeCase.row.size()) - 1);
  EXPECT_TRUE(std::is_sorted(free.entries.begin(), free.entries.end()));
  for (const RampSample& colour : free.colours)
    for (const std::int32_t value : colour.thousandths) {
      EXPECT_GE(value, 0);
      EXPECT_LE(value, 1000);
    }
  if (freeCase.fewer) {
    EXPECT_LT(free.entries.size(), pixels.entries.size());
  } else {
    EXPECT_LE(free.entries.size(), pixels.entries.size());
  }
  EXPECT_EQ(free.toleranceMet, pixels.toleranceMet);
  EXPECT_EQ(free.positionDecimals, pixels.positionDecimals);
  const double written = DeviationOfWrittenMap(freeCase.row, free, settings.channels, settings.interpolation);
  if (!settings.deltaE) {
    EXPECT_NEAR(free.largestDeviation, written, 1e-6);
  }
  if (settings.deltaE) {
    // The colour difference bounds the map, and the tolerance, if any, or
    // 1/255 the fourth channel.
    const double deltaE = ReadBackWrittenMap(freeCase.row, free, 0, settings.channels, settings.interpolation, true);
    EXPECT_NEAR(free.largestDeltaE, deltaE, 1e-6);
    if (pixels.toleranceMet) {
      EXPECT_LE(deltaE, *settings.deltaE + 0.01);
    } else {
      EXPECT_LE(deltaE, pixels.largestDeltaE + 1e-9);
    }
    const int first = settings.tolerance ? 0 : 3;
    EXPECT_LE(ReadBackWrittenMap(freeCase.row, free, first, settings.channels, settings.interpolation, false),
              settings.tolerance.value_or(1.0) + 0.01);
  } else if (settings.tolerance && pixels.toleranceMet) {
    EXPECT_LE(written, *settings.tolerance + 0.01);
  } else {
    EXPECT_LE(written, pixels.largestDeviation + 1e-9);
  }
}

RampFitSettings WithEntries(RampFitSettings settings, std::int64_t entries) {
  settings.maxEntries = entries;
  return settings;
}

RampFitSettings WithTolerance(RampFitSettings settings, double tolerance) {
  settings.tolerance = tolerance;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FreeColours,
    testing::Values(
        FreeCase{"NoisyGradientWithinEight", NoisyGradient(1500, 21, 3), Tolerance(8), true},
        FreeCase{"NoisyGradientWithinFour", NoisyGradient(1000, 22, 3), Tolerance(4), true},
        FreeCase{"NoisyGradientInLinearLight", NoisyGradient(1000, 23, 3),
                 Tolerance(6, 3, RampInterpolation::srgbLight), true},
        FreeCase{"NoisyGradientWithTransmit", NoisyGradient(900, 24, 4), Tolerance(6, 4), true},
        FreeCase{"WalkWithinOne", Walk(1000, 1, 3), Tolerance(1)},
        FreeCase{"SunsetWithinOne", Sunset(1000), Tolerance(1)},
        FreeCase{"ExactlyHasNoRoomToMove", Walk(600, 3, 3), Tolerance(0)},
        FreeCase{"NoiseInTwentyEntries", NoisyGradient(1000, 25, 3), AtMost(20)},
        FreeCase{"NoiseInTwentyEntriesInLinearLight", NoisyGradient(1000, 26, 3),
                 Channels(AtMost(20), 3, RampInterpolation::srgbLight)},
        FreeCase{"AToleranceTwentyEntriesCannotMeet", NoisyGradient(800, 27, 3), AtMost(20, 1.0)},
        FreeCase{"AToleranceTheEntriesMeet", NoisyGradient(800, 28, 3), AtMost(200, 8.0)},
        FreeCase{"RandomColours", Noise(500, 29), Tolerance(64)},
        FreeCase{"NoisyGradientWithinADeltaEOfThree", NoisyGradient(1000, 31, 3), DeltaE(3), true},
        FreeCase{"DarkThenBrightWithinADeltaEOfOne", DarkThenBright(600, 32), DeltaE(1)},
        FreeCase{"ADeltaEInLinearLight", NoisyGradient(600, 33, 3), DeltaE(2.3, 3, RampInterpolation::srgbLight)},
        FreeCase{"ADeltaEWithTransmit", NoisyGradient(600, 34, 4), DeltaE(2.3, 4)},
        FreeCase{"ADeltaEAndAToleranceBoth", NoisyGradient(600, 35, 3), WithTolerance(DeltaE(3), 6)},
        FreeCase{"ADeltaEInTwentyEntries", NoisyGradient(600, 36, 3), WithEntries(DeltaE(1), 20)}),
    [](const testing::TestParamInfo<FreeCase>& info) { return info.param.name; });

// An entry limit that the bound's own fit keeps to changes nothing: the
// same entries, colours and decimals, the bound met. The rows are ones whose
// pixel-coloured fit needs more entries than the limit while the colours
// chosen bring it within, where the limit used to give a worse map.
struct LimitCase {
  std::string name;
  Row row;
  RampFitSettings bound;
  std::int64_t spare;  // entries the limit allows beyond the bound's fit
  friend void PrintTo(const LimitCase& limitCase, std::ostream* out) { *out << limitCase.name; }
};

class LimitKeptTo : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitKeptTo, WritesWhatTheBoundAloneWrites) {
  const LimitCase& limitCase = GetParam();
  const RampFit alone = FitRamp(limitCase.row, Free(limitCase.bound));
  ASSERT_TRUE(alone.toleranceMet);
  const auto limit = static_cast<std::int64_t>(alone.entries.size()) + limitCase.spare;
  ASSERT_GT(static_cast<std::int64_t>(FitRamp(limitCase.row, limitCase.bound).entries.size()), limit)
      << "the pixel colours alone should need more than the limit";
  const RampFit limited = FitRamp(limitCase.row, Free(WithEntries(limitCase.bound, limit)));
  EXPECT_TRUE(limited.toleranceMet);
  EXPECT_EQ(limited.entries, alone.entries);
  EXPECT_EQ(limited.positionDecimals, alone.positionDecimals);
  EXPECT_EQ(limited.largestDeviation, alone.largestDeviation);
  EXPECT_EQ(limited.largestDeltaE, alone.largestDeltaE);
  ASSERT_EQ(limited.colours.size(), alone.colours.size());
  for (std::size_t e = 0; e < alone.colours.size(); ++e)
    EXPECT_EQ(limited.colours[e].thousandths, alone.colours[e].thousandths) << "entry " << e;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LimitKeptTo,
    testing::Values(LimitCase{"JustEnoughWithinFour", NoisyGradient(1000, 22, 3), Tolerance(4), 0},
                    LimitCase{"RoomToSpareWithinEight", NoisyGradient(1500, 21, 3), Tolerance(8), 3},
                    LimitCase{"InLinearLight", NoisyGradient(1000, 23, 3),
                              Tolerance(6, 3, RampInterpolation::srgbLight), 0},
                    LimitCase{"WithTransmit", NoisyGradient(900, 24, 4), Tolerance(6, 4), 0},
                    LimitCase{"WithinADeltaEOfThree", NoisyGradient(1000, 31, 3), DeltaE(3), 0}),
    [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// A logo's row: an opaque gradient, a stretch that does not show at all in
// noisy colours, a half-transparent noisy stretch and a fade, the alpha
// channel running its own course.
Row Logo(std::int64_t width, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-40, 40), small(-3, 3);
  Row row;
  for (std::int64_t x = 0; x < width; ++x) {
    const double t = static_cast<double>(x) / static_cast<double>(width - 1);
    RampSample sample;
    std::int32_t transmit = 0;
    int spread = 0;
    if (t < 0.3) {
      spread = 0;
    } else if (t < 0.55) {
      transmit = 1000;
      spread = 1;
    } else if (t < 0.8) {
      transmit = 500;
      spread = 2;
    } else {
      transmit = static_cast<std::int32_t>(std::lround((t - 0.8) / 0.2 * 1000));
      spread = 2;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const double base = 60.0 + 50.0 * static_cast<double>(c) + 100.0 * t;
      const int jitter = spread == 1 ? noise(random) : spread == 2 ? small(random) : 0;
      sample.thousandths[c] = Thousandths(base + jitter);
    }
    sample.thousandths[3] = transmit;
    row.push_back(sample);
  }
  return row;
}

// The fewest entries with each colour channel's deviation weighed by how
// much the pixel shows, the fourth within the tolerance itself: a plain
// dynamic programme over every segment at the pixels' ideal positions.
std::size_t FewestWeighed(const Row& row, double tolerance, RampInterpolation interpolation) {
  const auto width = static_cast<std::int64_t>(row.size());
  const auto fits = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from + 1; k < to; ++k) {
      const double shown = 1.0 - row[static_cast<std::size_t>(k)].thousandths[3] / 1000.0;
      for (std::size_t c = 0; c < 4; ++c) {
        const double a = row[static_cast<std::size_t>(from)].thousandths[c] / 1000.0;
        const double b = row[static_cast<std::size_t>(to)].thousandths[c] / 1000.0;
        const double along = static_cast<double>(k - from) / static_cast<double>(to - from);
        const double mapped = Interpolated(a, b, along, interpolation == RampInterpolation::srgbLight && c < 3);
        const double deviation = std::abs(mapped - row[static_cast<std::size_t>(k)].thousandths[c] / 1000.0) * 255.0;
        if (deviation * (c < 3 ? shown : 1.0) > tolerance + 1e-9) return false;
      }
    }
    return true;
  };
  return FewestSegments(width, fits);
}

RampFitSettings Weighed(RampFitSettings settings) {
  settings.weighByOpacity = true;
  return settings;
}

struct WeighedCase {
  std::string name;
  Row row;
  double tolerance;
  RampInterpolation interpolation;
  friend void PrintTo(const WeighedCase& weighed, std::ostream* out) { *out << weighed.name; }
};

class OpacityWeighs : public testing::TestWithParam<WeighedCase> {};

// Fewest as the plain programme finds them, fewer than with every colour
// counted in full; read back as written, every pixel's colour within
// the tolerance times what shows of it and the fourth within the tolerance;
// with colours of the fit's own choosing no more entries and the same.
TEST_P(OpacityWeighs, ColourCountsAsMuchAsItShows) {
  const WeighedCase& weighed = GetParam();
  const RampFitSettings settings = Weighed(Tolerance(weighed.tolerance, 4, weighed.interpolation));
  const RampFit fit = FitRamp(weighed.row, settings);
  EXPECT_TRUE(fit.proven);
  EXPECT_TRUE(fit.toleranceMet);
  EXPECT_EQ(fit.entries.size(), FewestWeighed(weighed.row, weighed.tolerance, weighed.interpolation));
  EXPECT_LT(fit.entries.size(),
            FitRamp(weighed.row, Tolerance(weighed.tolerance, 4, weighed.interpolation)).entries.size());
  const RampFit free = FitRamp(weighed.row, Free(settings));
  EXPECT_LE(free.entries.size(), fit.entries.size());
  for (const RampFit* each : {&fit, &free}) {
    EXPECT_LE(ReadBackWrittenMap(weighed.row, *each, 3, 4, weighed.interpolation, false), weighed.tolerance + 0.01);
    // Each colour channel read back, times what shows of its pixel.
    std::vector<double> positions;
    const double last = static_cast<double>(weighed.row.size() - 1);
    for (const std::int64_t entry : each->entries) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", each->positionDecimals, static_cast<double>(entry) / last);
      positions.push_back(std::stod(text));
    }
    double largest = 0;
    for (std::size_t x = 0; x < weighed.row.size(); ++x) {
      const auto [left, right, part] = SegmentAt(positions, static_cast<double>(x) / last);
      const double shown = 1.0 - weighed.row[x].thousandths[3] / 1000.0;
      for (std::size_t c = 0; c < 3; ++c) {
        const double low = each->colours[left].thousandths[c] / 1000.0;
        const double high = each->colours[right].thousandths[c] / 1000.0;
        const double mapped = weighed.interpolation == RampInterpolation::srgbLight
                                  ? SrgbFromLinear(LinearFromSrgb(low) + (LinearFromSrgb(high) - LinearFromSrgb(low)) * part)
                                  : low + (high - low) * part;
        largest = std::max(largest, std::abs(mapped - weighed.row[x].thousandths[c] / 1000.0) * 255.0 * shown);
      }
    }
    EXPECT_LE(largest, weighed.tolerance + 0.01);
    EXPECT_NEAR(each->largestDeviation, std::max(largest, ReadBackWrittenMap(weighed.row, *each, 3, 4,
                                                                             weighed.interpolation, false)),
                1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpacityWeighs,
    testing::Values(WeighedCase{"WithinOne", Logo(600, 41), 1.0, RampInterpolation::linear},
                    WeighedCase{"WithinThree", Logo(800, 42), 3.0, RampInterpolation::linear},
                    WeighedCase{"InLinearLight", Logo(600, 43), 2.0, RampInterpolation::srgbLight}),
    [](const testing::TestParamInfo<WeighedCase>& info) { return info.param.name; });

// The same under a colour difference: the difference counts times what
// shows of the pixel, the fourth within 1/255.
// Opacity weighs by the pixel's own value, not the three decimals of its
// transmit: alpha 127 shows 127/255 = 0.498039 of the pixel, and its
// transmit is written 0.502, which would make it 0.498. A middle pixel
// 1.00004/255 off the line between its neighbours as it shows is above a
// tolerance of 1 by its own opacity, within it by the written one.
TEST(FitRamp, OpacityWeighsByThePixelsOwnAlpha) {
  const auto channel = [](double fraction) {
    const auto thousandths = static_cast<std::int32_t>(std::lround(fraction * 1000.0));
    return std::pair{static_cast<std::int16_t>(thousandths), RampOwnOffset(fraction, thousandths)};
  };
  const double transmit = 128.0 / 255.0;
  const auto pixel = [&](double grey) {
    RampSample sample;
    for (std::size_t c = 0; c < 4; ++c) std::tie(sample.thousandths[c], sample.own[c]) = channel(c < 3 ? grey : transmit);
    return sample;
  };
  const double shown = 1.0 - transmit;
  for (const double over : {1.00004, 0.9999}) {
    const Row row{pixel(0.5), pixel(0.5 + over / 255.0 / shown), pixel(0.5)};
    const RampFit fit = FitRamp(row, Weighed(Tolerance(1.0, 4)));
    EXPECT_EQ(fit.entries.size(), over > 1 ? 3u : 2u) << over;
  }
}

TEST(FitRamp, UnderADeltaEAColourCountsAsMuchAsItShows) {
  for (const RampInterpolation interpolation : {RampInterpolation::linear, RampInterpolation::srgbLight}) {
    const Row row = Logo(300, 44);
    const RampFit fit = FitRamp(row, Weighed(DeltaE(2.0, 4, interpolation)));
    EXPECT_TRUE(fit.proven);
    EXPECT_TRUE(fit.toleranceMet);
    EXPECT_EQ(fit.entries.size(), FewestWithinDeltaE(row, 2.0, 4, interpolation, true));
    EXPECT_LT(fit.entries.size(), FitRamp(row, DeltaE(2.0, 4, interpolation)).entries.size());
    EXPECT_DOUBLE_EQ(fit.largestDeltaE,
                     RampDeltaE(row, fit.entries, fit.positionDecimals, interpolation, fit.colours, true));
    EXPECT_LE(fit.largestDeltaE, 2.01);
    EXPECT_LE(ReadBackWrittenMap(row, fit, 3, 4, interpolation, false), 1.01);
  }
}

// A one-pixel step stays a step: both its pixels remain entries, side by
// side, black and white, whatever colours the noise around them takes.
TEST(FreeColours, HardEdgesStayHard) {
  Row row = NoisyGradient(600, 30, 3);
  for (std::size_t x = 300; x < row.size(); ++x) row[x] = Grey(1000);
  for (std::size_t x = 290; x < 300; ++x) row[x] = Grey(0);
  const RampFit fit = FitRamp(row, Free(Tolerance(2)));
  const auto edge = std::find(fit.entries.begin(), fit.entries.end(), 300);
  ASSERT_NE(edge, fit.entries.end());
  ASSERT_NE(edge, fit.entries.begin());
  EXPECT_EQ(*(edge - 1), 299);
  const auto at = static_cast<std::size_t>(edge - fit.entries.begin());
  for (const std::size_t c : {0u, 1u, 2u}) {
    EXPECT_LE(fit.colours[at - 1].thousandths[c], 8) << "the last black pixel";
    EXPECT_GE(fit.colours[at].thousandths[c], 992) << "the first white pixel";
  }
  EXPECT_LE(DeviationOfWrittenMap(row, fit, 3, RampInterpolation::linear), 2.01);
}

}  // namespace
}  // namespace huestrip
