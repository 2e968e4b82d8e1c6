/*
 * Pins the digits that FormatInteger and FormatFixed give: fixed texts for the edges, and
 * std::to_chars as the reference for a sweep of positions and 200,000 pseudo-random values. The
 * second argument of FormatFixed is the number of decimals, except that -1 asks for up to ten with
 * trailing zeros dropped. The last two tests repeat the arithmetic behind channel fractions and
 * ramp positions, because the order of operations can change the last digit.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace huestrip {
namespace {

TEST(FormatInteger, Extremes) {
  EXPECT_EQ(FormatInteger(0), u"0");
  EXPECT_EQ(FormatInteger(-1), u"-1");
  EXPECT_EQ(FormatInteger(42), u"42");
  EXPECT_EQ(FormatInteger(1000000), u"1000000");
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::max()), u"9223372036854775807");
  // The lowest value has no positive counterpart in 64 bits, so negating it before writing the
  // digits would overflow.
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
}

TEST(FormatFixed, WordsForValuesThatAreNotFinite) {
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatFixed(infinity, 0), u"+Infinity");
  EXPECT_EQ(FormatFixed(infinity, -1), u"+Infinity");
  EXPECT_EQ(FormatFixed(-infinity, 4), u"-Infinity");
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::quiet_NaN(), 3), u"NaN");
  EXPECT_EQ(FormatFixed(std::numeric_limits<double>::signaling_NaN(), 3), u"NaN");
  // A NaN with its sign bit and a payload bit set; neither shows in the text.
  EXPECT_EQ(FormatFixed(std::bit_cast<double>(std::uint64_t{0xFFF8000000000001}), 2), u"NaN");
  EXPECT_EQ(FormatFixed(0.0 * infinity, 4), u"NaN");
}

TEST(FormatFixed, NegativeZeroAndNegativeValuesThatRoundToZero) {
  EXPECT_EQ(FormatFixed(-0.0, 3), u"0.000");
  EXPECT_EQ(FormatFixed(-0.0, -1), u"0");
  EXPECT_EQ(FormatFixed(-0.0, 0), u"0");
  // Only a true zero loses its sign. A negative value that rounds to zero keeps it, in the trimmed
  // mode too.
  EXPECT_EQ(FormatFixed(-0.0001, 3), u"-0.000");
  EXPECT_EQ(FormatFixed(-0.00000000001, -1), u"-0");
  EXPECT_EQ(FormatFixed(-0.4, 0), u"-0");
}

TEST(FormatFixed, ExactHalvesGoToTheEvenDigit) {
  // These values are sums of powers of two, so the double holds them exactly: 0.125 lies midway
  // between 0.12 and 0.13 and goes to the even 2, 0.375 lies midway between 0.37 and 0.38 and goes
  // to 8.
  EXPECT_EQ(FormatFixed(0.125, 2), u"0.12");
  EXPECT_EQ(FormatFixed(0.375, 2), u"0.38");
  EXPECT_EQ(FormatFixed(0.25, 1), u"0.2");
  EXPECT_EQ(FormatFixed(0.5, 0), u"0");
  EXPECT_EQ(FormatFixed(1.5, 0), u"2");
  EXPECT_EQ(FormatFixed(2.5, 0), u"2");
  EXPECT_EQ(FormatFixed(3.5, 0), u"4");
  EXPECT_EQ(FormatFixed(-2.5, 0), u"-2");
  EXPECT_EQ(FormatFixed(0.03125, 4), u"0.0312");
  EXPECT_EQ(FormatFixed(0.09375, 4), u"0.0938");
  EXPECT_EQ(FormatFixed(0.15625, 4), u"0.1562");
}

TEST(FormatFixed, TheExactValueOfTheDoubleDecides) {
  EXPECT_EQ(FormatFixed(1.005, 2), u"1.00");    // just below 1.005
  EXPECT_EQ(FormatFixed(0.0025, 3), u"0.003");  // just above 0.0025
  EXPECT_EQ(FormatFixed(2.675, 2), u"2.67");
  // Dividing once and multiplying by a rounded reciprocal give two different doubles, one on each
  // side of the half.
  EXPECT_EQ(FormatFixed(3.0 / 160.0, 4), u"0.0187");          // below 0.01875
  EXPECT_EQ(FormatFixed(3.0 * (1.0 / 160.0), 4), u"0.0188");  // above it
  EXPECT_EQ(FormatFixed(1e23, 0), u"99999999999999991611392");
  EXPECT_EQ(FormatFixed(0.1, 20), u"0.10000000000000000555");
}

TEST(FormatFixed, CarryIntoANewLeadingDigit) {
  // The carry runs through every nine, so the text gains a digit before the point.
  EXPECT_EQ(FormatFixed(9.9996, 3), u"10.000");
  EXPECT_EQ(FormatFixed(-999.9999, 2), u"-1000.00");
  EXPECT_EQ(FormatFixed(0.99995, 4), u"1.0000");  // the double lies above the half
}

// The digits of std::to_chars, which prints the exact value of the double
// rounded half to even, as the independent reference.
Text ReferenceFixed(double value, int decimals) {
  // Room for a sign, 309 digits, the point and the at most 11 decimals asked for here, 322 units
  // in all.
  char buffer[400];
  // Negative zero equals 0.0, so it is passed on as plain zero; std::to_chars would write its
  // minus sign, which FormatFixed leaves out.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0.0 ? 0.0 : value,
                                    std::chars_format::fixed, decimals);
  return Text(buffer, result.ptr);
}

// Few decimals and moderate values, the texts of every line, take a shorter
// way than the rest; it must give the same digits, near halves included.
TEST(FormatFixed, EveryRangeAgreesWithTheExactDigits) {
  for (const std::int64_t width : {2, 3, 7, 160, 255, 1000, 32767}) {
    // Widths below 1000 are tried at every position; 32767 steps by 65, which keeps it to about
    // 500 positions.
    for (std::int64_t x = 0; x < width; x += std::max<std::int64_t>(1, width / 500)) {
      const double position = static_cast<double>(x) * (1.0 / static_cast<double>(width - 1));
      EXPECT_EQ(FormatFixed(position, 4), ReferenceFixed(position, 4)) << x << " of " << width;
    }
  }
  // A fixed seed, so that each run draws the same sequence.
  std::mt19937_64 random(13);
  for (int round = 0; round < 200000; ++round) {
    const int decimals = static_cast<int>(random() % 12);
    // Values spread over many binades, and values next to the halves of
    // their last decimal.
    double value = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 90));
    // Odd rounds move to a half of the last decimal: with two decimals, 0.378 becomes (37 + 0.5) /
    // 100 = 0.375.
    if (round % 2 == 1) value = (std::floor(value * std::pow(10.0, decimals)) + 0.5) / std::pow(10.0, decimals);
    // Half of those then step to the neighbouring double, where a shortcut that rounds its scaled
    // value would be likeliest to choose the wrong side.
    if (round % 4 == 3) value = std::nextafter(value, (random() & 1) != 0 ? 0.0 : 1e300);
    if ((random() & 1) != 0) value = -value;
    ASSERT_EQ(FormatFixed(value, decimals), ReferenceFixed(value, decimals)) << value << " to " << decimals;
  }
}

TEST(FormatFixed, DecimalsAreClamped) {
  // Below -1 the count becomes 0 and does not mean trimming, which would give 2.5.
  EXPECT_EQ(FormatFixed(2.5, -2), u"2");
  EXPECT_EQ(FormatFixed(2.5, -1000), u"2");
  EXPECT_EQ(FormatFixed(1.0 / 3.0, 600), FormatFixed(1.0 / 3.0, 512));
  // One digit, the point and 512 decimals: larger counts are cut to 512.
  EXPECT_EQ(FormatFixed(1.0, 512).size(), 514u);
}

TEST(FormatFixed, LongestTexts) {
  const double largest = std::numeric_limits<double>::max();
  const Text text = FormatFixed(largest, 512);
  // 309 digits before the point, the point itself and 512 decimals; the negative value adds its
  // sign.
  ASSERT_EQ(text.size(), 822u);
  EXPECT_EQ(text.substr(0, 17), u"17976931348623157");
  EXPECT_EQ(text.substr(309), u"." + Text(512, u'0'));
  EXPECT_EQ(FormatFixed(-largest, 512).size(), 823u);

  const double smallestSubnormal = std::numeric_limits<double>::denorm_min();
  const Text tiny = FormatFixed(smallestSubnormal, 512);
  ASSERT_EQ(tiny.size(), 514u);
  EXPECT_EQ(tiny.substr(0, 2 + 323), u"0." + Text(323, u'0'));
  // After "0." and 323 zeros, the first digit that is not zero stands at index 325.
  EXPECT_EQ(tiny.substr(325, 5), u"49406");  // 4.9406564584124654e-324
}

TEST(FormatFixed, TrimmedMode) {
  EXPECT_EQ(FormatFixed(0.5, -1), u"0.5");
  EXPECT_EQ(FormatFixed(2.0, -1), u"2");
  EXPECT_EQ(FormatFixed(0.0, -1), u"0");
  EXPECT_EQ(FormatFixed(0.1, -1), u"0.1");
  // Rounding to ten decimals comes before the trimming, so a value without a short decimal form
  // shows all ten.
  EXPECT_EQ(FormatFixed(1.0 / 3.0, -1), u"0.3333333333");
  EXPECT_EQ(FormatFixed(2.0 / 3.0, -1), u"0.6666666667");
  EXPECT_EQ(FormatFixed(1e20, -1), u"100000000000000000000");
  EXPECT_EQ(FormatFixed(0.12345678909, -1), u"0.1234567891");
  EXPECT_EQ(FormatFixed(10.0, -1), u"10");  // zeros before the point stay
}

// The two uses in the exported files: channel fractions and ramp positions.
TEST(FormatFixed, ChannelFractions) {
  const struct {
    int channel;
    const char16_t* text;
  } cases[] = {{0, u"0.000"},   {1, u"0.004"},   {2, u"0.008"},   {51, u"0.200"},  {64, u"0.251"},
               {127, u"0.498"}, {128, u"0.502"}, {191, u"0.749"}, {254, u"0.996"}, {255, u"1.000"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.channel * 1.0 / 255.0, 3), c.text) << c.channel;
}

TEST(FormatFixed, RampPositions) {
  const struct {
    std::int64_t width;
    std::int64_t x;
    const char16_t* text;
  } cases[] = {{2, 0, u"0.0000"},   {2, 1, u"1.0000"},   {3, 1, u"0.5000"},   {3, 2, u"1.0000"},
               {33, 1, u"0.0312"},  {33, 2, u"0.0625"},  {33, 3, u"0.0938"},  {33, 5, u"0.1562"},
               {33, 16, u"0.5000"}, {33, 31, u"0.9688"}, {33, 32, u"1.0000"}, {65, 2, u"0.0312"},
               {161, 3, u"0.0188"}, {256, 1, u"0.0039"}, {256, 2, u"0.0078"}, {256, 128, u"0.5020"},
               {256, 254, u"0.9961"}, {256, 255, u"1.0000"}};
  for (const auto& c : cases) {
    // Multiplying by the reciprocal matters for width 161: 3 * (1 / 160) gives 0.0188, where 3 /
    // 160 would give 0.0187. For width 33 the reciprocal 1/32 is exact, so x = 1 is the true half
    // 0.03125 and goes to the even 0.0312.
    const double reciprocal = 1.0 / static_cast<double>(c.width - 1);
    EXPECT_EQ(FormatFixed(static_cast<double>(c.x) * reciprocal, 4), c.text) << c.width << " " << c.x;
  }
}

}  // namespace
}  // namespace huestrip
