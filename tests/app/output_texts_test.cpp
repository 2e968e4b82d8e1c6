#include "app/output_texts.h"

#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace huestrip {
namespace {

// A pixel's plain colour text and a colour-map entry line, as the writers
// append them.
Text RgbText(int red, int green, int blue) {
  Text text;
  AppendColourText(text, red, green, blue, 255, ColourSpace::plain, AlphaOutput::none);
  return text;
}
Text ColourMapEntryText(double rampPosition) {
  Text entry;
  AppendColourMapEntryText(entry, ColourMapForm{}, ColourMapEntry{WrittenRampPosition(rampPosition, 4), {}});
  return entry;
}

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
  // The first call moves the value through red, the second through green and blue. The fixed 0 and
  // 1 beside it expose swapped channels.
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
  // EXPECT_EQ compares doubles exactly, so these literals hold the last bit: 5 times the rounded
  // 1/6 ends in 3, while 5 / 6 would end in 4.
  EXPECT_EQ(RampPosition(5, 7), 0.8333333333333333);
  EXPECT_EQ(RampPosition(49, 50), 0.9999999999999999) << "the last column need not reach 1";
  EXPECT_EQ(RampPosition(3, 161), 0.018750000000000003);
  EXPECT_EQ(RampPosition(32766, 32767), 1.0);
}

TEST(RampPosition, AsTheColourMapWritesIt) {
  EXPECT_EQ(ColourMapEntryText(RampPosition(3, 161)),
            u"   [ 0.0188   rgb < 0.000, 0.000, 0.000 > ]");  // the product lies above 0.01875
  EXPECT_EQ(ColourMapEntryText(RampPosition(49, 50)), u"   [ 1.0000   rgb < 0.000, 0.000, 0.000 > ]");
  EXPECT_EQ(ColourMapEntryText(RampPosition(1, 32767)), u"   [ 0.0000   rgb < 0.000, 0.000, 0.000 > ]");
}

// The fit compares written positions as numbers; they must be the digits the
// colour map writes, ties and near-ties included.
TEST(RampPosition, WrittenAsNumbersLikeTheText) {
  // 0.125 is exact in binary, so 12.5 is a true tie and goes to 12; below, 37.5 goes to 38.
  EXPECT_EQ(WrittenRampPosition(0.125, 2), 12) << "an exact tie goes to even";
  EXPECT_EQ(WrittenRampPosition(0.375, 2), 38);
  EXPECT_EQ(WrittenRampPosition(RampPosition(3, 161), 4), 188) << "just above 0.01875";
  // Fifteen decimals make a number of sixteen digits, too large for 32 bits.
  EXPECT_EQ(WrittenRampPosition(1.0, 15), 1000000000000000);
  EXPECT_EQ(WrittenRampPosition(0.0, 6), 0);
  // Reads the written digits as one whole number by skipping the point: 0.0188 gives 188.
  const auto digits = [](double position, int decimals) {
    std::int64_t value = 0;
    for (const char16_t unit : FormatFixed(position, decimals))
      if (unit >= u'0' && unit <= u'9') value = value * 10 + (unit - u'0');
    return value;
  };
  for (std::int64_t count : {2, 3, 7, 161, 600, 1000, 32767, 999999}) {
    // The step keeps each count to fewer than 1000 positions: counts below 997 are tried whole,
    // while 999999 advances by 1 + 1003 = 1004.
    for (std::int64_t index = 0; index < count; index += 1 + count / 997) {
      for (int decimals = 4; decimals <= 15; ++decimals) {
        const double position = RampPosition(index, count);
        // An assertion, so the first mismatch ends the test instead of printing thousands more.
        ASSERT_EQ(WrittenRampPosition(position, decimals), digits(position, decimals))
            << index << " of " << count << " to " << decimals;
      }
    }
  }
}

TEST(DeclaredNames, TheRuleForAChosenName) {
  // The longest name here has exactly 40 characters, the limit, and aB shows that the capital need
  // not come first.
  const Text allowed[] = {u"Sky", u"S", u"sunsetRamp_2", u"A23456789012345678901234567890123456789_",
                          u"aB", u"Z9"};
  for (const Text& name : allowed) EXPECT_TRUE(IsDeclaredNameAllowed(name)) << name.size();
  const std::pair<Text, const char*> refused[] = {
      {u"", "empty"},
      {u"A2345678901234567890123456789012345678901", "41 characters"},
      {u"9Sky", "a digit first"},
      {u"_Sky", "an underscore first"},
      {u"sky", "no capital: POV-Ray's camera keyword"},
      {u"rgb", "no capital: a keyword"},
      {u"Sky-2", "a minus"},
      {u"Sky Blue", "a blank"},
      {u"D\u00C4mmerung", "a letter beyond ASCII"},
      {Text(u"Sky\0x", 5), "a NUL"},
  };
  // The NUL case is built with an explicit length of 5; without it the text would end at Sky,
  // which is an allowed name.
  for (const auto& [name, why] : refused) EXPECT_FALSE(IsDeclaredNameAllowed(name)) << why;
}

// Without a chosen name the declarations are those of the plain export; with
// one, every identifier the files declare carries it.
// The colour map's identifier of a name in letters beyond ASCII keeps only
// underscores (and digits), which another such name of the same length
// shares; a name with any ASCII letter keeps something of its own.
TEST(DeclaredNames, IdentifiersThatSayNothing) {
  const struct {
    Text baseName;
    Text identifier;
    bool saysNothing;
  } cases[] = {
      {u"\u0437\u0430\u043a\u0430\u0442", u"CM______", true},                // закат
      {u"\u0437\u0430\u043a\u0430\u0442 2", u"CM_______2", true},            // закат 2
      {u"\u65e5\u672c", u"CM___", true},                                       // 日本
      {u"D\u00e4mmerung", u"CM_D_mmerung", false},
      {u"\u0437\u0430\u043a\u0430\u0442-sky", u"CM_______sky", false},
      {u"2024-01-01", u"CM_2024_01_01", false},  // ASCII alone says what it says
      {u"sky", u"CM_sky", false},
      {u"", u"CM_", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColourMapIdentifier(c.baseName), c.identifier);
    EXPECT_EQ(IdentifierSaysNothing(c.baseName), c.saysNothing) << std::string(c.identifier.begin(), c.identifier.end());
  }
}

TEST(DeclaredNames, TheTextsThatDeclareThem) {
  const DeclaredNames plain = DeclaredNamesFor(u"my sky", u"");
  EXPECT_EQ(CountXText(plain, 41), u"#declare cnt_X = 41;");
  EXPECT_EQ(CountYText(plain, 9), u"#declare cnt_Y = 9;");
  EXPECT_EQ(ArrayDeclarationText(plain, SampleLine::row), u"#declare array_cm = array[cnt_X] ;");
  EXPECT_EQ(ColourMapDeclarationText(plain.colourMap), u"#declare CM_my_sky =");

  const DeclaredNames named = DeclaredNamesFor(u"my sky", u"Dusk");
  EXPECT_EQ(CountXText(named, 41), u"#declare Dusk_cnt_X = 41;");
  EXPECT_EQ(CountYText(named, 9), u"#declare Dusk_cnt_Y = 9;");
  EXPECT_EQ(ArrayDeclarationText(named, SampleLine::row), u"#declare Dusk = array[Dusk_cnt_X] ;");
  EXPECT_EQ(ArrayDeclarationText(named, SampleLine::column), u"#declare Dusk = array[Dusk_cnt_Y] ;");
  EXPECT_EQ(ColourMapDeclarationText(named.colourMap), u"#declare CM_Dusk =");
  Text entry;
  AppendArrayEntryText(entry, named.array, 7, u"  rgb < 1.000, 0.000, 0.000 >");
  EXPECT_EQ(entry, u"#declare Dusk[7] =   rgb < 1.000, 0.000, 0.000 >;");
  EXPECT_EQ(PanelObjectText(named.colourMap),
            u"object { panel texture { pigment { gradient y color_map { CM_Dusk} } } finish { emission 1} "
            u"translate <-.5,-.5,0> } ");
}

}  // namespace
}  // namespace huestrip
