// The studio's flow without a window: open, move the line, change a choice,
// take the jobs and hand their results back, as the window does.

#include <gtest/gtest.h>

#include <sstream>

#include "app/export.h"
#include "picture_files.h"
#include "platform/process_frame.h"
#include "studio/studio.h"
#include "studio_jobs.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class StudioTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartUp(); }

  // A picture `width` x `height` whose pixel (x, y) has red x, green y.
  Text Picture(const std::string& name, int width, int height) {
    std::vector<std::vector<std::byte>> rows;
    for (int y = 0; y < height; ++y) {
      std::vector<std::byte> row;
      for (int x = 0; x < width; ++x)
        for (const int value : {x % 256, y % 256, 77}) row.push_back(static_cast<std::byte>(value));
      rows.push_back(row);
    }
    const std::vector<std::byte> png = pictures::MakePng(width, height, 8, 2, rows);
    PutFile(folder_.Path(name), png);
    return folder_.PathText(name);
  }

  // How many colour-map entries the studio shows, each of them a line of
  // the written `map`.
  static int EntriesShownIn(const Studio& studio, const std::string& map, const char* name) {
    std::istringstream shownText(Utf8FromText(studio.ColourMapText()));
    int entries = 0;
    for (std::string entry; std::getline(shownText, entry);) {
      if (entry.rfind("   [", 0) != 0) continue;
      ++entries;
      EXPECT_NE(map.find(entry), std::string::npos) << name << ": " << entry;
    }
    return entries;
  }

  // huestrip-cli's export of band.png with `options`, over the files the
  // studio wrote.
  void ExportAfresh(const Text& path, const ExportOptions& options, const char* name) {
    for (const char* file : {"band_cm.inc", "band.inc", "POV_band.pov"}) fs::remove(folder_.path() / file);
    ASSERT_EQ(Export(path, options, files_).state, ExportState::written) << name;
  }

  DiskFileSystem files_;
  TemporaryFolder folder_{"huestrip-studio"};
};

TEST_F(StudioTest, StartsEmptyAndSaysHowToOpenAPicture) {
  Studio studio(PathRules::posix, {}, files_);
  EXPECT_FALSE(studio.HasPicture());
  EXPECT_EQ(studio.TitleText(), u"huestrip-studio");
  EXPECT_NE(studio.StatusText().find(u"Ctrl+O"), Text::npos);
  EXPECT_FALSE(studio.TakeStripJob());
}

TEST_F(StudioTest, ALineFollowsPointsKeysAndTheKindOfLine) {
  Studio studio(PathRules::posix, {}, files_);
  OpenPicture(studio, files_, Picture("grid.png", 40, 10));
  EXPECT_EQ(studio.LineIndex(), 1);  // row 1, as the export takes without a choice
  EXPECT_EQ(studio.TitleText(), u"grid.png, row 1 \u2013 huestrip-studio");
  studio.PointAt(13.7, 6.2);
  EXPECT_EQ(studio.LineIndex(), 6);
  studio.MoveLineBy(10);
  EXPECT_EQ(studio.LineIndex(), 9);  // the last row
  studio.MoveLineBy(-100);
  EXPECT_EQ(studio.LineIndex(), 0);
  studio.SetLineKind(SampleLine::column);
  EXPECT_EQ(studio.LineLength(), 10);
  EXPECT_EQ(studio.LineCount(), 40);
  studio.PointAt(13.7, 6.2);
  EXPECT_EQ(studio.LineIndex(), 13);
  EXPECT_EQ(studio.TitleText(), u"grid.png, column 13 \u2013 huestrip-studio");
  studio.MoveLineTo(1000);
  EXPECT_EQ(studio.LineIndex(), 39);
  // Back to rows: the index stays inside the picture.
  studio.SetLineKind(SampleLine::row);
  EXPECT_EQ(studio.LineIndex(), 9);
  EXPECT_EQ(studio.Options().sample.line, SampleLine::row);
  EXPECT_EQ(studio.Options().sample.index, 9);
}

// A line read again from a file that has gone says why, and is asked for
// once more only when the line or a choice changes, not on every tick.
TEST_F(StudioTest, ALineThatCannotBeReadAgainIsNotAskedForOverAndOver) {
  Studio studio(PathRules::posix, {}, files_);
  const Text path = Picture("gone.png", 20, 6);
  OpenPicture(studio, files_, path, PictureLimits{100, 40});  // reduced: its lines are read from the file
  StudioChoices banded = studio.Choices();
  banded.band = 2;
  studio.SetChoices(banded);
  std::optional<LineJob> job = studio.TakeLineJob();
  ASSERT_TRUE(job);
  fs::remove(Utf8FromText(path));
  studio.LineDone(RunLineJob(*job));
  EXPECT_EQ(studio.MessageText(), u"gone.png could not be read again: no such file");
  EXPECT_FALSE(studio.TakeLineJob());
  EXPECT_FALSE(studio.TakeLineJob());
  banded.band = 3;
  studio.SetChoices(banded);
  EXPECT_TRUE(studio.TakeLineJob());
}

TEST_F(StudioTest, StripsFollowTheLineAndTheOldOnesStayMarkedUntilTheNewOnesCome) {
  Studio studio(PathRules::posix, {}, files_);
  OpenPicture(studio, files_, Picture("wide.png", 300, 4));
  Settle(studio);
  ASSERT_TRUE(studio.View());
  EXPECT_FALSE(studio.Refitting());
  EXPECT_EQ(studio.View()->line.pixels[5].green, 1);
  // 300 pixels: the fresh start's fit to POV-Ray 3.7's 256 entries.
  EXPECT_EQ(studio.MapInForce(), MapKind::fitted);
  EXPECT_NE(studio.StatusText().find(u"POV-Ray 3.7 accepts this map"), Text::npos) << Utf8FromText(studio.StatusText());

  studio.MoveLineTo(3);
  std::optional<StripJob> job = studio.TakeStripJob();
  ASSERT_TRUE(job);
  EXPECT_TRUE(studio.Refitting());
  EXPECT_EQ(studio.View()->line.pixels[5].green, 1);  // the old strips, still shown
  EXPECT_NE(studio.StatusText().find(u"refitting"), Text::npos);
  EXPECT_FALSE(studio.TakeStripJob());           // one fit at a time
  EXPECT_EQ(studio.ColourMapText(), u"");         // no copy of a map that is being replaced
  // The line moves on while the fit runs: its result shows, and the next
  // fit starts from the line in force.
  studio.MoveLineTo(2);
  studio.StripsDone(RunStripJob(*job));
  EXPECT_EQ(studio.View()->line.pixels[5].green, 3);
  EXPECT_TRUE(studio.Refitting());
  Settle(studio);
  EXPECT_EQ(studio.View()->line.pixels[5].green, 2);
  EXPECT_FALSE(studio.Refitting());

  // Neither the name nor the folder changes the map: no fit for them.
  StudioChoices named = studio.Choices();
  named.name = u"Sky";
  studio.SetChoices(named);
  EXPECT_FALSE(studio.Refitting());
  named.name = u"sky";
  studio.SetChoices(named);
  EXPECT_FALSE(studio.CanExport());
  EXPECT_NE(studio.MessageText().find(u"is not allowed"), Text::npos);
  named.name.clear();
  studio.SetChoices(named);
  EXPECT_TRUE(studio.CanExport());

  StudioChoices full = studio.Choices();
  full.map = MapKind::full;
  studio.SetChoices(full);
  Settle(studio);
  EXPECT_EQ(studio.StatusText(), u"300 entries: POV-Ray 3.7 refuses more than 256");
  EXPECT_NE(studio.ColourMapText().find(u"color_map {\n   [ 0.0000   srgb < 0.000, 0.008, 0.302 > ]\n"), Text::npos);
}

// A fit still running when another picture opens shows nothing of the
// picture before.
TEST_F(StudioTest, StripsOfThePictureOpenBeforeAreDropped) {
  Studio studio(PathRules::posix, {}, files_);
  OpenPicture(studio, files_, Picture("first.png", 30, 4));
  std::optional<StripJob> job = studio.TakeStripJob();
  ASSERT_TRUE(job);
  OpenPicture(studio, files_, Picture("second.png", 50, 4));
  studio.StripsDone(RunStripJob(*job));
  EXPECT_FALSE(studio.View());
  Settle(studio);
  ASSERT_TRUE(studio.View());
  EXPECT_EQ(studio.View()->line.pixels.size(), 50u);
}

TEST_F(StudioTest, AnUnreadablePictureSaysWhyAndTheOpenOneStays) {
  Studio studio(PathRules::posix, {}, files_);
  const Text good = Picture("good.png", 5, 3);
  OpenPicture(studio, files_, good);
  const fs::path broken = folder_.path() / "broken.png";
  PutFile(broken, "\x89PNG\r\n\x1a\n but no more");
  OpenPicture(studio, files_, PathText(broken));
  EXPECT_EQ(studio.PicturePath(), good);
  EXPECT_EQ(studio.MessageText(), u"broken.png could not be read: damaged picture data; good.png is still open");
  studio.LoadCancelled(u"/x/huge.png");
  EXPECT_EQ(studio.MessageText(), u"Opening huge.png was cancelled");
  EXPECT_EQ(studio.PicturePath(), good);
}

// A picture above the limit is shown reduced; its strips wait for the
// exact line from the file, which is the export's own line.
TEST_F(StudioTest, AReducedPictureTakesItsLineFromTheFile) {
  Studio studio(PathRules::posix, {}, files_);
  OpenPicture(studio, files_, Picture("big.png", 60, 50), PictureLimits{1000, 400});
  ASSERT_TRUE(studio.Picture()->Reduced());
  // Until the exact line comes, the reduced copy's line shows, marked.
  studio.MoveLineTo(17);
  std::optional<StripJob> preview = studio.TakeStripJob();
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->preview);
  studio.StripsDone(RunStripJob(*preview));
  ASSERT_TRUE(studio.View());
  EXPECT_EQ(studio.View()->line.pixels.size(), static_cast<std::size_t>(studio.Picture()->keptWidth));
  EXPECT_EQ(studio.View()->line.pixels[0].green, 17 / studio.Picture()->step * studio.Picture()->step);
  EXPECT_TRUE(studio.Refitting());
  EXPECT_EQ(studio.ColourMapText(), u"");
  EXPECT_FALSE(studio.TakeStripJob());  // no second preview of the same line
  Settle(studio);
  ASSERT_TRUE(studio.View());
  ASSERT_EQ(studio.View()->line.pixels.size(), 60u);
  EXPECT_EQ(studio.View()->line.pixels[59].red, 59);
  EXPECT_EQ(studio.View()->line.pixels[59].green, 17);
}

TEST_F(StudioTest, TheExportWritesTheThreeFilesAndTheReportNamesThemAndTheFolder) {
  Studio studio(PathRules::posix, {}, files_);
  OpenPicture(studio, files_, Picture("sky.png", 4, 3));
  EXPECT_TRUE(studio.ExistingOutputs().empty());
  EXPECT_EQ(studio.ReplaceQuestion(), u"");
  studio.ExportDone(RunStudioExport(studio.PicturePath(), studio.Options(), files_));
  ASSERT_EQ(studio.ReportEntries().size(), 4u);
  EXPECT_EQ(studio.ReportEntries()[0], u"color map :  sky_cm.inc created");
  EXPECT_EQ(studio.ReportEntries()[1], u"map array :  sky.inc created");
  EXPECT_EQ(studio.ReportEntries()[2], u"POV file  :   POV_sky.pov created");
  EXPECT_EQ(studio.ReportEntries()[3], u"folder    :  " + PathText(folder_.path()) + u"/");
  EXPECT_EQ(studio.ExistingOutputs(), (std::vector<Text>{u"sky_cm.inc", u"sky.inc", u"POV_sky.pov"}));
  EXPECT_EQ(studio.ReplaceQuestion(), u"Replace sky_cm.inc, sky.inc and POV_sky.pov?");
  fs::remove(folder_.path() / "sky.inc");
  fs::remove(folder_.path() / "POV_sky.pov");
  EXPECT_EQ(studio.ReplaceQuestion(), u"Replace sky_cm.inc?");
  EXPECT_EQ(studio.ReplaceDetail(), u"The file exists already.");

  // An output folder that is not there: nothing is written, and the report
  // says why for each file.
  StudioChoices elsewhere = studio.Choices();
  elsewhere.outputFolder = folder_.PathText("missing");
  studio.SetChoices(elsewhere);
  studio.ExportDone(RunStudioExport(studio.PicturePath(), studio.Options(), files_));
  const Text missing = folder_.PathText("missing");
  const std::vector<Text> expected{u"color map :  sky_cm.inc could not be written",
                                   u"map array :  sky.inc could not be written",
                                   u"POV file  :   POV_sky.pov could not be written",
                                   missing + u"/sky.inc: could not be written: no such folder",
                                   missing + u"/sky_cm.inc: could not be written: no such folder",
                                   missing + u"/POV_sky.pov: could not be written: no such folder",
                                   u"folder    :  " + missing + u"/"};
  EXPECT_EQ(studio.ReportEntries(), expected);
}

// A band, more decimals and the profile choice reach the strips at once and
// the export exactly as huestrip-cli's --band, --decimals and --icc do: the
// studio's files are byte for byte those of Export with the same options,
// and the strips show the file's entries.
TEST_F(StudioTest, BandAndDecimalsExportTheBytesOfTheSameOptions) {
  const struct {
    const char* name;
    std::int64_t band;
    int decimals;
    ColourSpace space;
    SampleLine line;
  } cases[] = {
      {"a band of 3", 3, 3, ColourSpace::plain, SampleLine::row},
      {"6 decimals", 1, 6, ColourSpace::plain, SampleLine::row},
      {"a band of 4 in srgb with 5 decimals", 4, 5, ColourSpace::srgb, SampleLine::row},
      {"a column band cut by the edge", 5, 4, ColourSpace::plain, SampleLine::column},
  };
  const Text path = Picture("band.png", 40, 9);
  for (const auto& c : cases) {
    StudioSettings settings;
    settings.choices.band = c.band;
    settings.choices.decimals = c.decimals;
    settings.choices.colourSpace = c.space;
    settings.choices.line = c.line;
    settings.choices.map = MapKind::full;
    Studio studio(PathRules::posix, settings, files_);
    OpenPicture(studio, files_, path);
    // The edge cuts the band of line 0, so that its mean is not the line's.
    studio.MoveLineTo(0);
    Settle(studio);
    ASSERT_TRUE(studio.View()) << c.name;
    ASSERT_FALSE(studio.Refitting()) << c.name;
    studio.ExportDone(RunStudioExport(studio.PicturePath(), studio.Options(), files_));
    const std::string map = FileContents(folder_.path() / "band_cm.inc");
    const std::string array = FileContents(folder_.path() / "band.inc");
    const std::string scene = FileContents(folder_.path() / "POV_band.pov");
    // Every entry the strips show is a line of the file.
    EXPECT_EQ(EntriesShownIn(studio, map, c.name), c.line == SampleLine::row ? 40 : 9) << c.name;

    ExportOptions options;
    options.pathRules = PathRules::posix;
    options.colourSpace = c.space;
    options.sample.line = c.line;
    options.sample.index = 0;
    options.sample.band = c.band;
    options.channelDecimals = c.decimals;
    options.applyColourProfile = true;
    ExportAfresh(path, options, c.name);
    EXPECT_EQ(FileContents(folder_.path() / "band_cm.inc"), map) << c.name;
    EXPECT_EQ(FileContents(folder_.path() / "band.inc"), array) << c.name;
    EXPECT_EQ(FileContents(folder_.path() / "POV_band.pov"), scene) << c.name;
  }
}

// The strips of a straight line come from the file as the export reads it,
// with or without a band across the line, and the export is huestrip-cli's.
TEST_F(StudioTest, AStraightLineExportsTheBytesOfTheSameOptions) {
  const struct {
    const char* name;
    std::array<std::int64_t, 4> ends;
    std::int64_t band;
    std::int64_t samples;
  } cases[] = {
      {"a diagonal", {2, 1, 30, 7}, 1, 29},
      {"a steep line given backwards with a band", {35, 8, 33, 0}, 3, 9},
  };
  const Text path = Picture("band.png", 40, 9);
  for (const auto& c : cases) {
    StudioSettings settings;
    settings.choices.line = SampleLine::straight;
    settings.choices.ends = c.ends;
    settings.choices.band = c.band;
    settings.choices.map = MapKind::full;
    Studio studio(PathRules::posix, settings, files_);
    OpenPicture(studio, files_, path);
    Settle(studio);
    ASSERT_TRUE(studio.View()) << c.name;
    ASSERT_FALSE(studio.Refitting()) << c.name;
    EXPECT_EQ(static_cast<std::int64_t>(studio.View()->line.pixels.size()), c.samples) << c.name;
    studio.ExportDone(RunStudioExport(studio.PicturePath(), studio.Options(), files_));
    const std::string map = FileContents(folder_.path() / "band_cm.inc");
    const std::string array = FileContents(folder_.path() / "band.inc");
    EXPECT_EQ(EntriesShownIn(studio, map, c.name), c.samples) << c.name;

    ExportOptions options;
    options.pathRules = PathRules::posix;
    options.sample.line = SampleLine::straight;
    options.sample.ends = c.ends;
    options.sample.band = c.band;
    options.applyColourProfile = true;
    options.colourSpace = ColourSpace::srgb;  // the studio's fresh start
    ExportAfresh(path, options, c.name);
    EXPECT_EQ(FileContents(folder_.path() / "band_cm.inc"), map) << c.name;
    EXPECT_EQ(FileContents(folder_.path() / "band.inc"), array) << c.name;
  }
}

// An end the picture lacks is named as huestrip-cli names it, at once and
// without reading the file for a line that is not there; nothing is fitted
// or exported until the ends lie in the picture again.
TEST_F(StudioTest, AStraightLineWithAnEndOutsideThePictureSaysWhichPixelIsMissing) {
  const struct {
    const char* name;
    std::array<std::int64_t, 4> ends;
    const char16_t* message;
  } cases[] = {
      {"the second end to the right", {0, 0, 40, 3}, u"sky.png has no pixel 40,3 (40 x 9)"},
      {"the second end below", {5, 2, 39, 9}, u"sky.png has no pixel 39,9 (40 x 9)"},
      {"both ends outside: the first is named", {900, 10, 45, 20}, u"sky.png has no pixel 900,10 (40 x 9)"},
  };
  const Text path = Picture("sky.png", 40, 9);
  for (const auto& c : cases) {
    StudioSettings settings;
    settings.choices.line = SampleLine::straight;
    settings.choices.ends = {1, 1, 20, 5};
    settings.choices.map = MapKind::full;
    Studio studio(PathRules::posix, settings, files_);
    OpenPicture(studio, files_, path);
    Settle(studio);
    ASSERT_TRUE(studio.View()) << c.name;
    StudioChoices choices = studio.Choices();
    choices.ends = c.ends;
    studio.SetChoices(choices);
    EXPECT_EQ(studio.MessageText(), c.message) << c.name;
    EXPECT_FALSE(studio.TakeLineJob()) << c.name;
    EXPECT_FALSE(studio.TakeStripJob()) << c.name;
    EXPECT_FALSE(studio.CanExport()) << c.name;
    EXPECT_EQ(studio.ColourMapText(), u"") << c.name;
    EXPECT_EQ(studio.StatusText(), u"Nothing to fit until both ends lie in the picture.") << c.name;

    choices.ends = {39, 8, 0, 0};
    studio.SetChoices(choices);
    EXPECT_EQ(studio.MessageText(), u"") << c.name;
    Settle(studio);
    ASSERT_FALSE(studio.Refitting()) << c.name;
    EXPECT_EQ(studio.View()->line.pixels.size(), 40u) << c.name;
    EXPECT_TRUE(studio.CanExport()) << c.name;
  }

  // Should the export meet such a line all the same (the file changed since
  // it was opened), the report words it so too.
  ExportOptions options;
  options.pathRules = PathRules::posix;
  options.sample.line = SampleLine::straight;
  options.sample.ends = {0, 0, 40, 3};
  const StudioExport exported = RunStudioExport(path, options, files_);
  EXPECT_FALSE(exported.pictureRead);
  EXPECT_EQ(exported.pictureReason, path + u" has no pixel 40,3 (40 x 9)");
  EXPECT_FALSE(fs::exists(folder_.path() / "sky_cm.inc"));
}

}  // namespace
}  // namespace huestrip
