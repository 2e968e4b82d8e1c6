// The studio's "For" choice: each program's map in the strips as that
// program blends it, its limit in the status line, its text on the
// clipboard, and its files exported as huestrip-cli --format writes them.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "picture_files.h"
#include "platform/process_frame.h"
#include "studio/studio.h"
#include "studio_jobs.h"
#include "support/disk_files.h"
#include "support/recording_platform.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class StudioFormatsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartUp(); }

  // A picture `width` wide and 6 high with alpha: row y runs red from 0 up
  // along x, green down, blue with the row, and opacity falling to a half.
  Text Picture(const std::string& name, int width) {
    std::vector<std::vector<std::byte>> rows;
    for (int y = 0; y < 6; ++y) {
      std::vector<std::byte> row;
      for (int x = 0; x < width; ++x) {
        const int along = x * 255 / (width - 1);
        for (const int value : {along, (255 - along) * (y + 1) / 6, 40 * y, 255 - along / 2})
          row.push_back(static_cast<std::byte>(value));
      }
      rows.push_back(row);
    }
    PutFile(folder_.Path(name), pictures::MakePng(static_cast<std::uint32_t>(width), 6, 8, 6, rows));
    return folder_.PathText(name);
  }

  // A grey ramp that is linear in its stored values, 0 to 255.
  Text GreyRamp(const std::string& name) {
    std::vector<std::byte> row;
    for (int x = 0; x < 256; ++x)
      for (int channel = 0; channel < 3; ++channel) row.push_back(static_cast<std::byte>(x));
    PutFile(folder_.Path(name), pictures::MakePng(256, 1, 8, 2, {row}));
    return folder_.PathText(name);
  }

  // Every file in `folder`, by name, and empties it.
  static std::map<std::string, std::string> TakeFiles(const fs::path& folder) {
    std::map<std::string, std::string> taken;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      taken[entry.path().filename().string()] = FileContents(entry.path());
    for (const auto& [name, bytes] : taken) fs::remove(folder / name);
    return taken;
  }

  DiskFileSystem files_;
  TemporaryFolder folder_{"huestrip-studio-formats"};
};

// For every program, on a fresh start and on fitted choices with opacity,
// a name and more decimals, the studio writes the very files huestrip-cli
// writes with the options those choices stand for, and Copy gives the
// chosen program's text: POV-Ray's color_map block as its file has it, or
// another program's whole file.
TEST_F(StudioFormatsTest, ExportsEachProgramsFilesAsHuestripCliDoes) {
  const Text path = Picture("dusk.png", 300);
  const fs::path out = folder_.Path("out");
  fs::create_directory(out);
  StudioChoices fresh;
  fresh.outputFolder = PathText(out);
  StudioChoices fitted = fresh;
  fitted.map = MapKind::fitted;
  fitted.toleranceOn = true;
  fitted.tolerance = 2.0;
  fitted.colourSpace = ColourSpace::plain;
  fitted.alpha = AlphaOutput::transmit;
  fitted.name = u"Dusk";
  fitted.decimals = 4;
  const struct {
    const char* name;
    const StudioChoices& choices;
    std::int64_t row;
    std::vector<Text> options;  // huestrip-cli's for the same choices, but --format
  } cases[] = {
      {"a fresh start", fresh, 1, {u"--srgb", u"--icc"}},
      {"fitted within 2/255 with transmit, a name and 4 decimals", fitted, 3,
       {u"--row", u"3", u"--tolerance", u"2", u"--entries", u"256", u"--alpha", u"transmit", u"--name", u"Dusk",
        u"--decimals", u"4", u"--icc"}},
  };
  for (const auto& c : cases) {
    for (const FormatSpec& spec : kFormats) {
      const std::string what = std::string(c.name) + ", for " + Utf8FromText(spec.program);
      StudioSettings settings;
      settings.choices = c.choices;
      settings.choices.format = spec.format;
      Studio studio(PathRules::posix, settings, files_);
      OpenPicture(studio, files_, path);
      studio.MoveLineTo(c.row);
      Settle(studio);
      ASSERT_FALSE(studio.Refitting()) << what;
      ASSERT_TRUE(studio.CanExport()) << what;
      studio.ExportDone(RunStudioExport(studio.PicturePath(), studio.Options(), files_));
      const std::map<std::string, std::string> fromStudio = TakeFiles(out);
      const bool povRay = spec.format == OutputFormat::pov || spec.format == OutputFormat::pov38;
      ASSERT_EQ(fromStudio.size(), povRay ? 3u : 1u) << what;

      // The clipboard's lines end in a line feed, the files' in CR LF.
      const std::string copied = Utf8FromText(studio.ColourMapText());
      std::map<std::string, std::string> plain = fromStudio;
      for (auto& [name, bytes] : plain) std::erase(bytes, '\r');
      if (povRay) {
        EXPECT_NE(plain.at("dusk_cm.inc").find(copied), std::string::npos) << what << "\n" << copied;
        EXPECT_EQ(copied.rfind("color_map {\n", 0), 0u) << what;
      } else {
        EXPECT_EQ(copied, plain.begin()->second) << what;
      }

      std::vector<Text> arguments = {u"--format", spec.name, u"--output-dir", PathText(out)};
      if (&c.choices == &fresh && spec.format == OutputFormat::pov) {
        // POV-Ray 3.7 refuses more than 256 entries: a fresh start fits them.
        arguments.push_back(u"--entries");
        arguments.push_back(u"256");
      }
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      arguments.push_back(path);
      RecordingPlatform platform(PathText(folder_.path()));
      ASSERT_EQ(RunCli(arguments, platform, files_, PathRules::posix), CliExitCode::success) << what;
      EXPECT_EQ(TakeFiles(out), fromStudio) << what;
    }
  }
}

// On a ramp linear in its stored values, the programs that blend as the
// values are stored need only its two ends within 1/255, and those that
// blend in linear light need more; either way the strips, blending as the
// program does, stay within the bound the fit met. The status line names
// what the program takes.
TEST_F(StudioFormatsTest, TheStripsBlendAsTheChosenProgramDoes) {
  const Text path = GreyRamp("grey.png");
  const struct {
    OutputFormat format;
    bool twoEnds;
    const char16_t* limit;
  } cases[] = {
      {OutputFormat::pov, false, u" \u2014 POV-Ray 3.7 accepts this map"},
      {OutputFormat::pov38, true, u" \u2014 POV-Ray 3.8 takes any number of stops"},
      {OutputFormat::svg, true, u" \u2014 SVG takes any number of stops"},
      {OutputFormat::css, true, u" \u2014 CSS takes any number of stops"},
      {OutputFormat::ggr, true, u" \u2014 GIMP takes any number of stops"},
      {OutputFormat::blender, false, u" \u2014 Blender takes at most 32 elements"},
      {OutputFormat::cpt, true, u" \u2014 GMT takes any number of stops"},
      {OutputFormat::mpl, true, u" \u2014 matplotlib takes any number of stops"},
  };
  for (const auto& c : cases) {
    const std::string what = Utf8FromText(FormatSpecOf(c.format).program);
    StudioSettings settings;
    settings.choices.format = c.format;
    settings.choices.map = MapKind::fitted;
    settings.choices.toleranceOn = true;
    settings.choices.tolerance = 1.0;
    settings.choices.entriesOn = false;
    Studio studio(PathRules::posix, settings, files_);
    OpenPicture(studio, files_, path);
    studio.MoveLineTo(0);
    Settle(studio);
    ASSERT_TRUE(studio.View()) << what;
    ASSERT_FALSE(studio.Refitting()) << what;
    const LineView& view = *studio.View();
    if (c.twoEnds) {
      EXPECT_EQ(view.entryPositions.size(), 2u) << what;
    } else {
      EXPECT_GT(view.entryPositions.size(), 2u) << what;
    }
    EXPECT_LE(view.entryPositions.size(), c.format == OutputFormat::blender ? 32u : 256u) << what;
    EXPECT_LE(view.largestDeviation, 1.0) << what;
    // Half way along, a stored-value blend of black and white is 0.5; linear
    // light encoded again would be 0.735.
    if (c.twoEnds) {
      EXPECT_NEAR(view.mapped[128][0], 128.0 / 255.0, 0.003) << what;
    }
    EXPECT_NE(studio.StatusText().find(c.limit), Text::npos) << what << ": " << Utf8FromText(studio.StatusText());
  }
}

}  // namespace
}  // namespace huestrip
