// What each export option changes in the three files, and the texts it needs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/colour_map_plan.h"
#include "app/export.h"
#include "app/outcome_messages.h"
#include "app/output_files.h"
#include "app/output_texts.h"
#include "app/ramp_position.h"
#include "pattern_pictures.h"
#include "support/colour_maps.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

// A pixel's colour text and a colour-map entry line, as the writers append
// them.
Text ColourText(int red, int green, int blue, int alpha, ColourSpace space, AlphaOutput alphaOutput) {
  // The writer adds to the end of the text it is given, so starting from an empty one makes the
  // result exactly what a single call appends, its two leading spaces included.
  Text text;
  AppendColourText(text, red, green, blue, alpha, space, alphaOutput);
  return text;
}
Text ColourMapEntryText(const ColourMapForm& form, const ColourMapEntry& entry) {
  Text text;
  AppendColourMapEntryText(text, form, entry);
  return text;
}

// The fourth number is 1 - alpha / 255, so 64 becomes 0.749, 127 becomes 0.502 and 128 becomes
// 0.498. The two middle alphas show that the complement is taken before rounding to three
// decimals. The channels do not depend on the colour space: 128 is 0.502 under both rgb and srgb,
// so only the keyword changes.
TEST(OptionTexts, ColourKeywords) {
  const struct {
    ColourSpace space;
    AlphaOutput alpha;
    int alphaValue;
    const char16_t* expected;
  } cases[] = {
      {ColourSpace::plain, AlphaOutput::none, 255, u"  rgb < 1.000, 0.502, 0.000 >"},
      {ColourSpace::plain, AlphaOutput::none, 0, u"  rgb < 1.000, 0.502, 0.000 >"},  // alpha is dropped
      {ColourSpace::srgb, AlphaOutput::none, 255, u"  srgb < 1.000, 0.502, 0.000 >"},
      {ColourSpace::plain, AlphaOutput::transmit, 255, u"  rgbt < 1.000, 0.502, 0.000, 0.000 >"},
      {ColourSpace::plain, AlphaOutput::transmit, 0, u"  rgbt < 1.000, 0.502, 0.000, 1.000 >"},
      {ColourSpace::plain, AlphaOutput::filter, 64, u"  rgbf < 1.000, 0.502, 0.000, 0.749 >"},
      {ColourSpace::srgb, AlphaOutput::transmit, 127, u"  srgbt < 1.000, 0.502, 0.000, 0.502 >"},
      {ColourSpace::srgb, AlphaOutput::filter, 128, u"  srgbf < 1.000, 0.502, 0.000, 0.498 >"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColourText(255, 128, 0, c.alphaValue, c.space, c.alpha), c.expected) << Utf8FromText(c.expected);
}

// t = 1 - alpha / 255 printed to three decimals is the channel text of
// 255 - alpha for every alpha, and a channel's written fraction is what the
// fit is given in thousandths.
TEST(OptionTexts, TransmitAndThousandthsAgreeWithTheWrittenFractions) {
  for (int value = 0; value < 256; ++value) {
    const Text text = ColourText(0, 0, 0, value, ColourSpace::plain, AlphaOutput::transmit);
    // The last comma and space stand before the fourth number, and five units hold a number such
    // as 0.749.
    const Text transmit = text.substr(text.rfind(u", ") + 2, 5);
    EXPECT_EQ(transmit, FormatFixed(1.0 - value / 255.0, 3)) << value;
    // Red starts at unit 8, after two spaces, "rgb", a space, "<" and a space. A longer keyword or
    // another indent would shift it and break this cut.
    const Text channel = ColourText(value, 0, 0, 255, ColourSpace::plain, AlphaOutput::none).substr(8, 5);
    EXPECT_EQ(FormatFixed(ChannelThousandths(value) / 1000.0, 3), channel) << value;
  }
}

TEST(OptionTexts, SceneArrayAndMapTexts) {
  EXPECT_EQ(SceneVersionText(), u"#version 3.7;");
  EXPECT_EQ(AssumedGammaText(), u"global_settings { assumed_gamma 1.0 }");
  EXPECT_EQ(SrgbPanelObjectText(u"CM_sky"),
            u"object { panel texture { pigment { gradient y color_map { CM_sky} } } "
            u"finish { ambient 0 diffuse 0 emission 1 } translate <-.5,-.5,0> } ");
  // An empty declared name gives the plain names, here array_cm. A sampled column makes cnt_Y the
  // array's size, since it has one entry for each row of the picture.
  EXPECT_EQ(ArrayDeclarationText(DeclaredNamesFor(u"sky", u""), SampleLine::column),
            u"#declare array_cm = array[cnt_Y] ;");
  // Writes one black entry at the given position. The third number of the form is the position's
  // decimals and the fourth the channels' decimals, so the position varies while the channels stay
  // at three.
  const auto at = [](double position, int decimals) {
    return ColourMapEntryText({ColourSpace::plain, AlphaOutput::none, decimals, 3},
                              {WrittenRampPosition(position, decimals), {}});
  };
  EXPECT_EQ(at(RampPosition(1, 600), 6), u"   [ 0.001669   rgb < 0.000, 0.000, 0.000 > ]");
  EXPECT_EQ(at(RampPosition(3, 161), 5), u"   [ 0.01875   rgb < 0.000, 0.000, 0.000 > ]");
}

// A colour-map entry's line from its numbers: the keyword of the options,
// the fourth channel only with alpha, every number to its decimals.
TEST(OptionTexts, ColourMapEntryTexts) {
  // Entries hold whole numbers counted in units of the last written decimal: position 2500 with
  // four decimals is 0.2500, and channel 10 with four decimals is 0.0010. The fifteen-decimal row
  // needs a position wider than 32 bits, and the last row shows that no decimals means no point
  // either. Where alpha is not written, the entry's fourth channel is ignored, as 749 is in the
  // first row.
  const struct {
    ColourMapForm form;
    ColourMapEntry entry;
    const char16_t* expected;
  } cases[] = {
      {{ColourSpace::plain, AlphaOutput::none, 4, 3}, {2500, {1000, 502, 0, 749}},
       u"   [ 0.2500   rgb < 1.000, 0.502, 0.000 > ]"},
      {{ColourSpace::srgb, AlphaOutput::transmit, 4, 3}, {10000, {1000, 502, 0, 1}},
       u"   [ 1.0000   srgbt < 1.000, 0.502, 0.000, 0.001 > ]"},
      {{ColourSpace::plain, AlphaOutput::filter, 7, 3}, {1, {0, 4, 996, 1000}},
       u"   [ 0.0000001   rgbf < 0.000, 0.004, 0.996, 1.000 > ]"},
      {{ColourSpace::srgb, AlphaOutput::filter, 15, 6}, {999999999999999, {1, 500000, 1000000, 33}},
       u"   [ 0.999999999999999   srgbf < 0.000001, 0.500000, 1.000000, 0.000033 > ]"},
      {{ColourSpace::plain, AlphaOutput::none, 0, 4}, {1, {1, 10, 9999, 0}},
       u"   [ 1   rgb < 0.0001, 0.0010, 0.9999 > ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourMapEntryText(c.form, c.entry), c.expected) << Utf8FromText(c.expected);
}

// The written numbers of every value of a 16-bit channel, and of its
// transmit, are the digits FormatFixed gives for value / 65535 with 4 to 6
// decimals, and those of every 8-bit value with 3: the file holds the same
// text as when it was printed from the fraction.
TEST(OptionTexts, ColourMapEntriesAreTheFractionsRounded) {
  // The picture file need not exist: the sampled line is built by hand and no export is run.
  const ExportNames names = DeriveExportNames(u"/pictures/ramp.png", PathRules::posix);
  for (const int bitDepth : {8, 16}) {
    SampledLine line;
    line.bitDepth = bitDepth;
    line.hasAlpha = true;
    // The highest channel value, 255 or 65535. The line gets one pixel for each value from 0 to
    // it, hence a width of one more.
    const std::uint32_t top = (1u << bitDepth) - 1;
    line.width = top + 1;
    line.height = 1;
    // The counter is wider than the channel on purpose: a 16-bit one would wrap from 65535 to 0
    // and the loop would not end.
    for (std::uint32_t value = 0; value <= top; ++value) {
      const auto channel = static_cast<std::uint16_t>(value);
      // Red rises while green falls, so both directions are checked at every value. Alpha equals
      // the value, which makes the expected transmit top - value, the same number as green.
      line.pixels.push_back({channel, static_cast<std::uint16_t>(top - value), channel, channel});
    }
    const ColourMapPlan plan;
    // Starts at three decimals for 8-bit pictures and at four for 16-bit ones.
    for (int decimals = bitDepth == 8 ? 3 : 4; decimals <= kMostChannelDecimals; ++decimals) {
      ExportOptions options;
      options.alpha = AlphaOutput::transmit;
      options.channelDecimals = decimals;
      const ColourMapValues map = WrittenColourMapValues(ExportContent{names, line, plan, options});
      // The loop below uses the value as an index into the entries, so it relies on one entry for
      // each pixel, in the line's order.
      ASSERT_EQ(map.entries.size(), line.pixels.size());
      ASSERT_EQ(map.form.channelDecimals, decimals);
      for (std::uint32_t value = 0; value <= top; ++value) {
        const ColourMapEntry& entry = map.entries[value];
        // Turns the stored whole number back into a fraction before printing, so with three
        // decimals 502 becomes 0.502 and can be compared with the text of the exact fraction.
        const auto written = [&](std::int64_t units) { return FormatFixed(units / std::pow(10.0, decimals), decimals); };
        const Text red = FormatFixed(static_cast<double>(value) / top, decimals);
        ASSERT_EQ(written(entry.channels[0]), red) << value << " to " << decimals;
        ASSERT_EQ(written(entry.channels[1]), FormatFixed(static_cast<double>(top - value) / top, decimals)) << value;
        ASSERT_EQ(written(entry.channels[3]), FormatFixed(static_cast<double>(top - value) / top, decimals)) << value;
      }
    }
  }
}

// Pixel (x, y) of the test picture: every channel and the alpha differ from
// pixel to pixel and from row to row.
Rgba PixelAt(int x, int y) {
  // Within the 5 by 4 picture no channel leaves 0 to 255, so the casts lose nothing. The far
  // corner (4, 3) is 169, 160, 204 with alpha 21. A larger picture or other factors could wrap.
  return Rgba{static_cast<std::uint8_t>(40 * x + 3 * y), static_cast<std::uint8_t>(250 - 30 * y),
              static_cast<std::uint8_t>(17 * x * y), static_cast<std::uint8_t>(255 - 21 * x - 50 * y)};
}

// Each test gets its own fixture and so its own folder, holding sky.png, 5 by 4 with alpha, and
// flat.png, 3 by 2 without. Files left by one test do not reach another, but several runs within
// one test share the folder.
class ExportOptionsTest : public testing::Test {
 protected:
  static constexpr int kWidth = 5;
  static constexpr int kHeight = 4;

  ExportOptionsTest() {
    std::vector<std::vector<Rgba>> rows(kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) rows[static_cast<std::size_t>(y)].push_back(PixelAt(x, y));
    WriteRgbaPng((folder_ / "sky.png").string(), rows);
    WriteRgbPng((folder_ / "flat.png").string(), PatternRows(3, 2));
  }

  // Exports a picture of the test folder and keeps the report made from that same result. A later
  // run overwrites the report, so a test must check it before running again.
  ExportResult Run(const std::string& picture, const ExportOptions& options) {
    ExportResult result = Export(PathText(folder_ / picture), options, disk_);
    report_ = ReportText(result.state, result.files, result.names);
    return result;
  }

  // Must stay declared before the folder path, which is initialised from it; members are
  // initialised in the order of their declaration.
  TemporaryFolder temporary_{"huestrip-options"};
  fs::path folder_ = temporary_.path();
  DiskFileSystem disk_;
  Text report_;
};

// Each row: the options, and what the array and the colour map then hold
// for the sky picture, built here from its pixels.
TEST_F(ExportOptionsTest, OptionsAndTheirCombinations) {
  // The expected pixels are listed by hand for each case rather than taken from the sampler, so a
  // wrong line or a wrong order shows up as a difference in the files.
  struct Case {
    const char* name;
    ColourSpace space;
    AlphaOutput alpha;
    SampleChoice sample;
    const char* keyword;
    std::vector<std::pair<int, int>> pixels;  // (x, y) of the entries, in order
    std::string declaredName = "";            // --name; empty: the plain declarations
  };
  const auto row = [](int y) {
    std::vector<std::pair<int, int>> pixels;
    for (int x = 0; x < kWidth; ++x) pixels.emplace_back(x, y);
    return pixels;
  };
  // A column is read from the bottom row up: column 0 gives (0, 3), (0, 2), (0, 1), (0, 0). The
  // first entry, at position 0, is therefore the lowest pixel.
  const auto column = [](int x) {
    std::vector<std::pair<int, int>> pixels;
    for (int y = kHeight - 1; y >= 0; --y) pixels.emplace_back(x, y);
    return pixels;
  };
  // An empty sample choice means row 1, not row 0, which is why most cases expect row(1) and row 0
  // has to be asked for.
  const Case cases[] = {
      {"default", ColourSpace::plain, AlphaOutput::none, {}, "rgb", row(1)},
      {"srgb", ColourSpace::srgb, AlphaOutput::none, {}, "srgb", row(1)},
      {"transmit", ColourSpace::plain, AlphaOutput::transmit, {}, "rgbt", row(1)},
      {"filter", ColourSpace::plain, AlphaOutput::filter, {}, "rgbf", row(1)},
      {"srgb transmit", ColourSpace::srgb, AlphaOutput::transmit, {}, "srgbt", row(1)},
      {"srgb filter row 0", ColourSpace::srgb, AlphaOutput::filter, {SampleLine::row, 0}, "srgbf", row(0)},
      {"last row", ColourSpace::plain, AlphaOutput::none, {SampleLine::row, kHeight - 1}, "rgb", row(kHeight - 1)},
      {"column 0", ColourSpace::plain, AlphaOutput::none, {SampleLine::column, 0}, "rgb", column(0)},
      {"last column, srgb transmit", ColourSpace::srgb, AlphaOutput::transmit, {SampleLine::column, kWidth - 1},
       "srgbt", column(kWidth - 1)},
      {"named", ColourSpace::plain, AlphaOutput::none, {}, "rgb", row(1), "Dusk"},
      {"named column, srgb", ColourSpace::srgb, AlphaOutput::none, {SampleLine::column, 2}, "srgb", column(2),
       "Sky_2"},
  };
  // The cases write the same three file names in one folder, each replacing the files of the case
  // before.
  for (const Case& c : cases) {
    ExportOptions options;
    options.colourSpace = c.space;
    options.alpha = c.alpha;
    options.sample = c.sample;
    options.name = TextFromUtf8(c.declaredName);
    const ExportResult outcome = Run("sky.png", options);
    // Stops the test here, because after a failed export the checks below could read the files of
    // an earlier case.
    ASSERT_EQ(outcome.state, ExportState::written) << c.name;
    const int count = static_cast<int>(c.pixels.size());
    EXPECT_EQ(outcome.maps.colourMap.entries, count) << c.name;

    const std::string& named = c.declaredName;
    // Without a declared name the array is array_cm, the sizes are cnt_X and cnt_Y, and the map is
    // CM_sky after the picture. With the name Dusk they become Dusk, Dusk_cnt_X, Dusk_cnt_Y and
    // CM_Dusk, although the files are still named after the picture.
    const std::string array = named.empty() ? "array_cm" : named;
    const std::string counts = named.empty() ? "" : named + "_";
    const std::string colourMap = named.empty() ? "CM_sky" : "CM_" + named;
    std::string entries, mapEntries;
    for (int index = 0; index < count; ++index) {
      const Rgba pixel = PixelAt(c.pixels[index].first, c.pixels[index].second);
      std::vector<int> values{pixel[0], pixel[1], pixel[2]};
      // The files hold what passes through, not the opacity: pixel (0, 1) has alpha 205, so 50 is
      // expected here, written as 0.196.
      if (c.alpha != AlphaOutput::none) values.push_back(255 - pixel[3]);
      const std::string colour = WrittenColour(c.keyword, values);
      char position[16];
      // Five entries stand at 0.0000, 0.2500, 0.5000, 0.7500 and 1.0000, and the four of a column
      // at 0.0000, 0.3333, 0.6667 and 1.0000. The division needs at least two entries, which every
      // case has.
      std::snprintf(position, sizeof position, "%.4f", index * (1.0 / (count - 1)));
      entries += "#declare " + array + "[" + std::to_string(index) + "] = " + colour + ";\r\n";
      mapEntries += std::string("   [ ") + position + " " + colour + " ]\r\n";
    }
    // Only the array's size follows the sampled line. Both counts are declared in either case,
    // with the size of the whole picture.
    const std::string declaration =
        "array[" + counts + (c.sample.line == SampleLine::column ? "cnt_Y] ;\r\n" : "cnt_X] ;\r\n");
    const std::string arrayFile = FileContents(folder_ / "sky.inc");
    EXPECT_NE(arrayFile.find("#declare " + counts + "cnt_X = 5;\r\n#declare " + counts + "cnt_Y = 4;\r\n#declare " +
                             array + " = " + declaration + entries),
              std::string::npos)
        << c.name << "\n" << arrayFile;
    // The search above would also accept text after the entries; this makes the last entry the end
    // of the file.
    EXPECT_EQ(arrayFile.substr(arrayFile.size() - entries.size()), entries) << c.name;
    const std::string mapFile = FileContents(folder_ / "sky_cm.inc");
    // Searching for the block from its opening to its closing brace rules out extra entries
    // before, between or after the expected ones.
    EXPECT_NE(mapFile.find("#declare " + colourMap + " =\r\ncolor_map {\r\n" + mapEntries + "}\r\n"), std::string::npos)
        << c.name << "\n" << mapFile;

    const std::string scene = FileContents(folder_ / "POV_sky.pov");
    EXPECT_NE(scene.find("color_map { " + colourMap + "} }"), std::string::npos) << c.name;
    const bool srgb = c.space == ColourSpace::srgb;
    // A reverse search limited to position 0 asks whether the scene starts with this text.
    // Comparing the answer with the flag checks both ways: an srgb scene must start so, and a
    // plain one must not.
    EXPECT_EQ(scene.rfind("#version 3.7;\r\nglobal_settings { assumed_gamma 1.0 }\r\n#background {.5}\r\n", 0) == 0,
              srgb)
        << c.name;
    EXPECT_EQ(scene.find("finish { ambient 0 diffuse 0 emission 1 } translate") != std::string::npos, srgb) << c.name;
    // A transparent ramp goes on a surface of no depth, an opaque one on the
    // panel of old.
    const bool flat = c.alpha != AlphaOutput::none;
    EXPECT_EQ(scene.find("\r\n#declare panel = polygon { 4, <0,0,0>, <1,0,0>, <1,1,0>, <0,1,0> } ;\r\n") !=
                  std::string::npos,
              flat)
        << c.name;
    EXPECT_EQ(scene.find("\r\n#declare panel = intersection { plane { <0,0,1>, 0 } box { <0,0,-1>,<1,1,1>} } ;\r\n") !=
                  std::string::npos,
              !flat)
        << c.name;
    // The plain finish and the srgb finish exclude each other, so together with the check above
    // exactly one of them is in the scene.
    EXPECT_EQ(scene.find("finish { emission 1} translate") != std::string::npos, !srgb) << c.name;
  }
}

// A picture without alpha transmits nothing; a picture one row high is
// sampled along it by default, but has no row 1 when asked for one.
TEST_F(ExportOptionsTest, PicturesWithoutAlphaAndOneRowHigh) {
  ExportOptions transmit;
  transmit.alpha = AlphaOutput::transmit;
  Run("flat.png", transmit);
  const std::string mapFile = FileContents(folder_ / "flat_cm.inc");
  // The keyword is still rgbt for a picture without alpha, with 0.000 as its fourth number, so the
  // form of the entries follows the option and not the picture.
  EXPECT_NE(mapFile.find("   [ 0.0000   rgbt < 0.004, 1.000, 0.196, 0.000 > ]\r\n"), std::string::npos) << mapFile;

  WriteRgbPng((folder_ / "strip.png").string(), PatternRows(3, 1));
  EXPECT_EQ(Run("strip.png", {}).maps.colourMap.entries, 3);
  ExportOptions rowOne;
  // Asking for row 1 by number differs from leaving the choice empty: the empty choice falls back
  // to the only row, the number does not.
  rowOne.sample.index = 1;
  // The run before made this file. Unless it is removed, the last check could not tell whether the
  // refused run had written it.
  fs::remove(folder_ / "strip.inc");
  const ExportResult outcome = Run("strip.png", rowOne);
  EXPECT_EQ(outcome.state, ExportState::lineOutside);
  EXPECT_FALSE(fs::exists(folder_ / "strip.inc"));
}

// A row or column the picture does not have touches no file: earlier
// outputs stay as they were, new ones are not made.
TEST_F(ExportOptionsTest, LinesOutsideThePicture) {
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // first export runs.
  std::ofstream(folder_ / "sky_cm.inc") << "earlier work";
  // Lines count from 0, so the height and the width are themselves the first numbers outside. The
  // very large one does not fit in 32 bits and must not be cut down to a row that exists, and -1
  // covers the lower side.
  const SampleChoice outside[] = {{SampleLine::row, kHeight}, {SampleLine::column, kWidth},
                                  {SampleLine::row, 1'000'000'000'000}, {SampleLine::column, -1}};
  for (const SampleChoice& choice : outside) {
    ExportOptions options;
    options.sample = choice;
    const ExportResult outcome = Run("sky.png", options);
    EXPECT_EQ(outcome.state, ExportState::lineOutside);
    // The size is known even though the export is refused, since the line can only be checked
    // against a picture that has been read.
    EXPECT_EQ(outcome.read.size.width, kWidth);
    EXPECT_EQ(outcome.read.size.height, kHeight);
    // The wording is "not written", as for files that were not attempted, and not "could not be
    // written", which reports a failed write.
    EXPECT_EQ(report_, u"color map :  sky_cm.inc not written \r"
                       u"map array :  sky.inc not written \r"
                       u"POV file  :   POV_sky.pov not written \r");
    EXPECT_EQ(FileContents(folder_ / "sky_cm.inc"), "earlier work");
    EXPECT_FALSE(fs::exists(folder_ / "sky.inc"));
    EXPECT_FALSE(fs::exists(folder_ / "POV_sky.pov"));
  }
}

TEST_F(ExportOptionsTest, AnotherOutputFolder) {
  const fs::path elsewhere = folder_ / "out";
  fs::create_directory(elsewhere);
  ExportOptions options;
  options.pathRules = PathRules::posix;
  // The folder is given whole and with its closing slash, under the rules that take "/" as the
  // separator.
  options.outputFolder = TextFromUtf8(elsewhere.string() + "/");
  options.colourSpace = ColourSpace::srgb;
  const ExportResult outcome = Run("sky.png", options);
  EXPECT_TRUE(outcome.files.AllWritten());
  for (const char* name : {"sky.inc", "sky_cm.inc", "POV_sky.pov"}) {
    EXPECT_TRUE(fs::exists(elsewhere / name)) << name;
    // The outputs must be in the chosen folder only, with no second copy beside the picture.
    EXPECT_FALSE(fs::exists(folder_ / name)) << name;
  }
  // The scene includes the colour map by its whole path in the output folder, so it does not
  // depend on where the picture lies.
  EXPECT_NE(FileContents(elsewhere / "POV_sky.pov").find("#include \"" + (elsewhere / "sky_cm.inc").string() + "\"\r\n"),
            std::string::npos);
  // The report gives the bare file names even when they go to another folder.
  EXPECT_EQ(report_, u"color map :  sky_cm.inc created \rmap array :  sky.inc created \r"
                     u"POV file  :   POV_sky.pov created \r");
}

}  // namespace
}  // namespace huestrip
