// One export on files held in memory: what it reads and writes, what it
// leaves alone and what it says, on every platform. What only a disk shows
// (links, permissions, file-size limits, the bytes of names) is in
// export_run_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/export.h"
#include "app/outcome_messages.h"
#include "pattern_pictures.h"
#include "picture_files.h"
#include "support/colour_maps.h"
#include "support/disk_files.h"
#include "support/memory_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

const Text kFolder = u"C:\\maps\\";
const Text kPicture = kFolder + u"sky.png";

// A picture 3 wide and 2 high whose row 1 is the ramp: the worked example's.
std::vector<std::byte> SkyPicture() {
  return pictures::MakePng(3, 2, 8, 2,
                           {pictures::Bytes({9, 9, 9, 8, 8, 8, 7, 7, 7}),
                            pictures::Bytes({255, 128, 0, 0, 64, 255, 12, 200, 99})});
}

const Text kOutputs[] = {u"sky.inc", u"sky_cm.inc", u"POV_sky.pov"};

class ExportTest : public testing::Test {
 protected:
  ExportTest() { files_.Put(kPicture, SkyPicture()); }

  // The pictures here are named by Windows paths, on every platform.
  ExportResult Run(ExportOptions options = {}, const Text& picture = kPicture) {
    options.pathRules = PathRules::windows;
    const ExportResult result = Export(picture, options, files_);
    EXPECT_EQ(files_.OpenReplacements(), 0) << "every replacement is committed or dropped";
    return result;
  }
  std::string Contents(const Text& name) const { return files_.Contents(kFolder + name).value_or("(none)"); }
  void PutEarlierOutputs() {
    for (const Text& name : kOutputs)
      files_.Put(kFolder + name, std::string("earlier ") + std::string(name.begin(), name.end()));
  }
  void ExpectEarlierOutputs() const {
    for (const Text& name : kOutputs)
      EXPECT_EQ(Contents(name), std::string("earlier ") + std::string(name.begin(), name.end()));
  }

  MemoryFileSystem files_;
};

// The worked example, C:\maps\sunset.png: the three files kept in
// examples/sunset-expected, byte for byte, as the end-to-end tests also
// compare them; its scene has 359 bytes.
TEST_F(ExportTest, TheWorkedExampleByteForByte) {
  const Text sunset = kFolder + u"sunset.png";
  files_.Put(sunset, SkyPicture());
  const ExportResult result = Run({}, sunset);
  ASSERT_EQ(result.state, ExportState::written);
  EXPECT_TRUE(result.files.AllWritten());
  EXPECT_EQ(ReportText(result.state, result.files, result.names), u"color map :  sunset_cm.inc created \r"
                                u"map array :  sunset.inc created \r"
                                u"POV file  :   POV_sunset.pov created \r");
  EXPECT_EQ(ReportEntries(result.state, result.files, result.names), (std::vector<Text>{u"color map :  sunset_cm.inc created ",
                                                    u"map array :  sunset.inc created ",
                                                    u"POV file  :   POV_sunset.pov created "}));
  EXPECT_EQ(result.read.size.width, 3);
  EXPECT_EQ(result.read.size.height, 2);
  EXPECT_EQ(result.maps.colourMap.entries, 3);
  const std::filesystem::path expected = std::filesystem::path(HUESTRIP_EXAMPLES) / "sunset-expected";
  for (const std::string name : {"sunset.inc", "sunset_cm.inc", "POV_sunset.pov"})
    EXPECT_EQ(files_.Contents(kFolder + TextFromUtf8(name)), FileContents(expected / name)) << name;
  EXPECT_EQ(Contents(u"POV_sunset.pov").size(), 359u);
}

// Every format of every program; pov38 cannot go with pov.
ExportOptions AllFormats(OutputFormat pov) {
  ExportOptions options;
  options.formats = FormatSet::Of({pov, OutputFormat::svg, OutputFormat::css, OutputFormat::ggr, OutputFormat::blender,
                                   OutputFormat::cpt, OutputFormat::mpl});
  return options;
}

// The texts a front end shows are the bytes the export writes, for every
// format, plain and fitted, and the export writes the chosen files only.
TEST_F(ExportTest, TheTextsAreTheFilesBytes) {
  ExportOptions fitted = AllFormats(OutputFormat::pov38);
  fitted.fit.tolerance = 40.0;
  fitted.colourSpace = ColourSpace::srgb;
  ExportOptions svgAlone;
  svgAlone.formats = FormatSet::Of({OutputFormat::svg});
  for (ExportOptions options : {ExportOptions{}, AllFormats(OutputFormat::pov), fitted, svgAlone}) {
    options.pathRules = PathRules::windows;
    MemoryFileSystem fresh;
    files_ = fresh;
    files_.Put(kPicture, SkyPicture());
    const ExportResult result = Run(options);
    const LineLoad load = LoadSampledLine(kPicture, options.sample, files_);
    ASSERT_EQ(load.problem, LoadProblem::none);
    const FormatPlans plans = PlanFormats(load.line, options);
    const ExportNames names = DeriveExportNames(kPicture, PathRules::windows);
    for (const OutputFile& output : kOutputFiles) {
      SCOPED_TRACE(static_cast<int>(output.kind));
      if (!IsOutputChosen(output.kind, options)) {
        EXPECT_EQ(files_.Contents(names.PathOf(output.kind)), std::nullopt);
        EXPECT_FALSE(result.files.Written(output.kind));
        continue;
      }
      const OutputText text =
          MakeOutputText(output.kind, {names, load.line, plans.Of(OutputFormat::pov), options, &plans});
      std::string bytes;
      for (std::size_t at = 0; at < text.TextCount(); ++at) bytes += Utf8FromText(Text(text.TextAt(at))) + "\r\n";
      EXPECT_EQ(files_.Contents(names.PathOf(output.kind)), bytes);
    }
    EXPECT_TRUE(result.files.AllWritten());
  }
}

// A picture that cannot be read, or lacks the chosen line, costs no earlier
// work: no output is created or changed.
TEST_F(ExportTest, PicturesWithNothingToGiveLeaveTheOutputsAlone) {
  ExportOptions rowNine;
  rowNine.sample.index = 9;
  const struct {
    const char* name;
    std::string picture;  // empty: no file at all
    ExportOptions options;
    ExportState state;
    PictureProblem problem;
  } cases[] = {
      {"missing", "", {}, ExportState::pictureUnread, ReadProblem::noSuchFile},
      {"text", "just some text", {}, ExportState::pictureUnread, LoadProblem::notAPicture},
      {"cut short", std::string(reinterpret_cast<const char*>(SkyPicture().data()), 40), {},
       ExportState::pictureUnread, LoadProblem::damagedData},
      {"no row 9", "sky", rowNine, ExportState::lineOutside, LoadProblem::outsidePicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fresh;
    files_ = fresh;
    if (c.picture == "sky") files_.Put(kPicture, SkyPicture());
    else if (!c.picture.empty()) files_.Put(kPicture, c.picture);
    PutEarlierOutputs();
    const ExportResult result = Run(c.options);
    EXPECT_EQ(result.state, c.state);
    EXPECT_EQ(result.read.problem, c.problem);
    ExpectEarlierOutputs();
    std::vector<Text> report = {u"color map :  sky_cm.inc not written ", u"map array :  sky.inc not written ",
                                u"POV file  :   POV_sky.pov not written "};
    if (c.state == ExportState::pictureUnread) report.push_back(u"picture   :  sky.png could not be read ");
    EXPECT_EQ(ReportEntries(result.state, result.files, result.names), report);
  }
}

// Why a picture could not be read, as the problem line words it: each reason
// the file system gives at the opening, and a read that fails part way, of
// the picture or of an icon's PNG entry, which is read as a picture of its
// own.
TEST_F(ExportTest, AnUnreadPictureSaysWhy) {
  const struct {
    ReadProblem problem;
    const char16_t* reason;
  } openings[] = {
      {ReadProblem::noSuchFile, u"no such file"},
      {ReadProblem::noPermission, u"no permission to read it"},
      {ReadProblem::pathTooLong, u"the path, or a name in it, is longer than the system allows"},
      {ReadProblem::linkLoop, u"its symbolic links lead round in a loop"},
      {ReadProblem::inUse, u"the file is held open for writing by another program"},
      {ReadProblem::notAFile, u"not a regular file"},
      {ReadProblem::readFailed, u"the file could not be read"},
  };
  for (const auto& c : openings) {
    SCOPED_TRACE(static_cast<int>(c.problem));
    files_.FailReading(kPicture, c.problem);
    const ExportResult result = Run();
    EXPECT_EQ(result.state, ExportState::pictureUnread);
    EXPECT_EQ(result.read.problem, c.problem);
    EXPECT_EQ(ProblemMessages(result.state, result.read.problem, result.files, result.names), std::vector<Text>{kPicture + u": " + c.reason});
  }

  // Past the first 64 KiB that the loader reads of the file in one piece,
  // the icon's entry fails while its header is read, or at its end.
  const std::vector<std::byte> icon = pictures::MakeIcon({{256, 256, 32, true}});
  ASSERT_GT(icon.size(), 2 * 65536u);
  for (const auto& [name, bytes, failFrom] : {std::tuple{u"sky.png", SkyPicture(), std::size_t{40}},
                                               std::tuple{u"icon.png", icon, std::size_t{65536 + 30}},
                                               std::tuple{u"icon.png", icon, icon.size() - 16}}) {
    SCOPED_TRACE(failFrom);
    const Text path = kFolder + name;
    MemoryFileSystem fresh;
    files_ = fresh;
    files_.Put(path, bytes);
    files_.FailReadingFrom(path, failFrom);
    const ExportResult result = Export(path, {}, files_);
    EXPECT_EQ(result.read.problem, ReadProblem::readFailed);
    EXPECT_EQ(ProblemMessages(result.state, result.read.problem, result.files, result.names), std::vector<Text>{path + u": the file could not be read"});
  }
}

// An output that is the picture under another name refuses the export.
TEST_F(ExportTest, NoOutputIsThePictureItself) {
  for (const Text output : {u"sky.inc", u"sky_cm.inc", u"POV_sky.pov"}) {
    SCOPED_TRACE(std::string(output.begin(), output.end()));
    MemoryFileSystem fresh;
    files_ = fresh;
    files_.Put(kPicture, SkyPicture());
    files_.Link(kFolder + output, kPicture);
    const ExportResult result = Run();
    EXPECT_EQ(result.state, ExportState::outputIsPicture);
    for (const OutputFile& file : kOutputFiles) EXPECT_EQ(result.files.ProblemOf(file.kind), WriteProblem::isThePicture);
    EXPECT_EQ(files_.Contents(kPicture), files_.Contents(kFolder + output));
    EXPECT_EQ(files_.Paths().size(), 2u) << "nothing was written";
  }
}

// The files are one set: one that cannot be made or finished keeps every
// old file, and says why; the others say they were kept with it, whichever
// programs they are for.
TEST_F(ExportTest, AllOrNothing) {
  const struct {
    const char* name;
    void (*fail)(MemoryFileSystem& files);
    OutputKind failing;
    WriteProblem problem;
    bool allFormats;
  } cases[] = {
      {"no folder for the array", [](MemoryFileSystem& f) { f.FailReplacing(kFolder + u"sky.inc", WriteProblem::noSuchFolder); },
       OutputKind::array, WriteProblem::noSuchFolder, false},
      {"a scene held elsewhere", [](MemoryFileSystem& f) { f.FailReplacing(kFolder + u"POV_sky.pov", WriteProblem::inUse); },
       OutputKind::scene, WriteProblem::inUse, false},
      {"a full disk under the colour map", [](MemoryFileSystem& f) { f.LimitSize(kFolder + u"sky_cm.inc", 100); },
       OutputKind::colourMap, WriteProblem::diskFull, false},
      {"an SVG held elsewhere", [](MemoryFileSystem& f) { f.FailReplacing(kFolder + u"sky.svg", WriteProblem::inUse); },
       OutputKind::svg, WriteProblem::inUse, true},
      {"a full disk under the matplotlib module", [](MemoryFileSystem& f) { f.LimitSize(kFolder + u"sky_cmap.py", 100); },
       OutputKind::mpl, WriteProblem::diskFull, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fresh;
    files_ = fresh;
    files_.Put(kPicture, SkyPicture());
    PutEarlierOutputs();
    c.fail(files_);
    const ExportResult result = Run(c.allFormats ? AllFormats(OutputFormat::pov) : ExportOptions{});
    EXPECT_EQ(result.state, ExportState::written);
    EXPECT_FALSE(result.files.AllWritten());
    for (const OutputFile& file : kOutputFiles) {
      if (!result.files.Chosen(file.kind)) continue;
      EXPECT_EQ(result.files.ProblemOf(file.kind), file.kind == c.failing ? c.problem : WriteProblem::keptWithTheOthers);
      EXPECT_FALSE(result.files.Written(file.kind));
      if (file.kind > OutputKind::scene) {
        EXPECT_EQ(files_.Contents(result.names.PathOf(file.kind)), std::nullopt);
      }
    }
    ExpectEarlierOutputs();
    const std::vector<Text> report = ReportEntries(result.state, result.files, result.names);
    EXPECT_EQ(report.size(), c.allFormats ? kOutputCount : 3u);
    for (const Text& entry : report) EXPECT_NE(entry.find(u"could not be written"), Text::npos);
    // Each file kept back says so in words that fit how many were chosen.
    const Text kept = c.allFormats ? u": kept back, since another of the files could not be written"
                                   : u": kept back, since another of the three files could not be written";
    const std::vector<Text> problems = ProblemMessages(result.state, result.read.problem, result.files, result.names);
    EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                            [&](const Text& entry) { return entry.size() > kept.size() && entry.ends_with(kept); }),
              static_cast<std::ptrdiff_t>(report.size()) - 1);
  }
}

// The files take their places one after another: the first that cannot
// stops the rest, and those before it are put back. Where the system kept
// no old file to put back, that one stays new and the problem lines say
// exactly which files are new and which as before.
TEST_F(ExportTest, AFileThatCannotTakeItsPlaceStopsTheSet) {
  const struct {
    const char* name;
    OutputKind failing;
    std::vector<OutputKind> cannotGoBack;
    const char16_t* mixedMessage;  // none: the set stays whole
  } cases[] = {
      {"the array", OutputKind::array, {}, nullptr},
      {"the scene, after the two others", OutputKind::scene, {}, nullptr},
      {"the colour map, with the array kept by no old file", OutputKind::colourMap, {OutputKind::array},
       u"C:\\maps\\sky.png: the files do not match: sky.inc is new, sky_cm.inc and POV_sky.pov are as before, "
       u"as the old file could not be put back"},
      {"the scene, with neither of the others kept", OutputKind::scene, {OutputKind::array, OutputKind::colourMap},
       u"C:\\maps\\sky.png: the files do not match: sky.inc and sky_cm.inc are new, POV_sky.pov is as before, "
       u"as the old files could not be put back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    files_ = MemoryFileSystem();
    files_.Put(kPicture, SkyPicture());
    PutEarlierOutputs();
    const ExportNames names = DeriveExportNames(kPicture, PathRules::windows);
    files_.FailPlacing(names.PathOf(c.failing), WriteProblem::noPermission);
    for (const OutputKind kind : c.cannotGoBack) files_.KeepNoOldFile(names.PathOf(kind));
    const ExportResult result = Run();
    EXPECT_EQ(result.state, ExportState::written);
    std::vector<Text> expectedMessages;
    for (const OutputFile& file : kOutputFiles) {
      if (!result.files.Chosen(file.kind)) continue;
      const Text name = names.FileNameOf(file.kind);
      const std::string earlier = "earlier " + std::string(name.begin(), name.end());
      const bool isNew = std::find(c.cannotGoBack.begin(), c.cannotGoBack.end(), file.kind) != c.cannotGoBack.end();
      EXPECT_EQ(result.files.Written(file.kind), isNew);
      if (isNew) {
        EXPECT_NE(Contents(name), earlier);
        continue;
      }
      EXPECT_EQ(Contents(name), earlier);
      const WriteProblem expected = file.kind == c.failing ? WriteProblem::noPermission : WriteProblem::keptWithTheOthers;
      EXPECT_EQ(result.files.ProblemOf(file.kind), expected);
      expectedMessages.push_back(names.PathOf(file.kind) + u": could not be written" + WriteProblemText(expected));
    }
    if (c.mixedMessage != nullptr) expectedMessages.push_back(c.mixedMessage);
    EXPECT_EQ(ProblemMessages(result.state, result.read.problem, result.files, result.names), expectedMessages);
  }
}

// A longer earlier file leaves nothing behind the new one, whichever of the
// three it is.
TEST_F(ExportTest, EarlierOutputsAreReplacedWhole) {
  ASSERT_TRUE(Run().files.AllWritten());
  std::map<Text, std::string> fresh;
  for (const Text& name : kOutputs) fresh[name] = Contents(name);
  for (const Text& name : kOutputs) files_.Put(kFolder + name, std::string(10000, '#'));
  EXPECT_TRUE(Run().files.AllWritten());
  for (const Text& name : kOutputs) EXPECT_EQ(Contents(name), fresh[name]) << Utf8FromText(name);
}

// The scene names the colour map and nothing of the picture: its length
// follows from the names alone, and another picture of the same name gives
// the same scene.
TEST_F(ExportTest, TheSceneDependsOnlyOnTheNames) {
  files_.Put(kPicture, RgbPng(PatternRows(5, 5)));
  ASSERT_TRUE(Run().files.AllWritten());
  const std::string withPicture = Contents(u"POV_sky.pov");
  EXPECT_EQ(withPicture.size(), 345 + kFolder.size());
  files_.Put(kPicture, RgbPng(PatternRows(9, 3)));
  ASSERT_TRUE(Run().files.AllWritten());
  EXPECT_EQ(Contents(u"POV_sky.pov"), withPicture);
}

// A folder beyond ASCII, which POV-Ray 3.7 cannot open: the scene includes
// the colour map by the folder's short form where the volume keeps one and
// it is plain ASCII, and by its bare name otherwise; a name beyond ASCII
// opens in no form, and the report says so.
TEST_F(ExportTest, AFolderBeyondAsciiIsIncludedByItsShortForm) {
  const Text folder = u"C:\\Farbverl\u00e4ufe\\";
  const struct {
    const char* name;
    Text picture;
    std::optional<Text> shortForm;
    std::string include;
    const char16_t* warning;
  } cases[] = {
      {"short form", folder + u"sky.png", u"C:\\FARBVE~1", "#include \"C:\\FARBVE~1\\sky_cm.inc\"\r\n",
       u"so the scene includes it by its folder's short name, C:\\FARBVE~1\\sky_cm.inc"},
      {"short form with its backslash", folder + u"sky.png", u"C:\\FARBVE~1\\",
       "#include \"C:\\FARBVE~1\\sky_cm.inc\"\r\n", u"by its folder's short name, C:\\FARBVE~1\\sky_cm.inc"},
      {"no short form", folder + u"sky.png", std::nullopt, "#include \"sky_cm.inc\"\r\n",
       u"so the scene includes sky_cm.inc by its bare name: render it in its folder"},
      {"a volume without 8.3 names gives the long form", folder + u"sky.png", u"C:\\Farbverl\u00e4ufe",
       "#include \"sky_cm.inc\"\r\n", u"by its bare name: render it in its folder"},
      {"a name beyond ASCII", folder + u"\u0437\u0430\u043a\u0430\u0442.png", u"C:\\FARBVE~1", "",
       u"so POV-Ray 3.7 opens it in no form"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.Put(c.picture, SkyPicture());
    if (c.shortForm) files.SetShortFolder(folder, *c.shortForm);
    ExportOptions options;
    options.pathRules = PathRules::windows;
    const ExportResult result = Export(c.picture, options, files);
    ASSERT_TRUE(result.files.AllWritten()) << c.name;
    const std::string scene = files.Contents(result.names.PathOf(OutputKind::scene)).value_or("");
    if (!c.include.empty()) {
      EXPECT_NE(scene.find("\r\n" + c.include), std::string::npos) << c.name << "\n" << scene;
    }
    const std::vector<Text> warnings = PovRayWarnings(result.files, result.maps.colourMap, result.include, result.names);
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_NE(warnings[0].find(c.warning), Text::npos) << c.name << ": " << Utf8FromText(warnings[0]);
  }
}

// Each pixel of the line is an entry, in order: at x / (width - 1) to four
// decimals (0 for a line of one pixel), each channel value / 255 to three.
TEST_F(ExportTest, RampPositionsAndColumns) {
  const struct {
    int width;
    int height;
    int row;  // the row that is sampled
  } cases[] = {{1, 3, 1}, {2, 2, 1}, {161, 4, 1}, {256, 1, 0}, {257, 2, 1}};
  for (const auto& c : cases) {
    const std::string name = "ramp" + std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(name);
    const auto rows = PatternRows(c.width, c.height);
    files_.Put(kFolder + TextFromUtf8(name + ".png"), RgbPng(rows));
    const ExportResult outcome = Run({}, kFolder + TextFromUtf8(name + ".png"));
    ASSERT_EQ(outcome.state, ExportState::written);
    EXPECT_EQ(outcome.maps.colourMap.entries, c.width);

    std::string expectedArray, expectedMap;
    for (int x = 0; x < c.width; ++x) {
      const Rgb pixel = rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(x)];
      const std::string rgb = WrittenColour("rgb", {pixel[0], pixel[1], pixel[2]});
      char position[16];
      std::snprintf(position, sizeof position, "%.4f", c.width == 1 ? 0.0 : x * (1.0 / (c.width - 1)));
      expectedArray += "#declare array_cm[" + std::to_string(x) + "] = " + rgb + ";\r\n";
      expectedMap += std::string("   [ ") + position + " " + rgb + " ]\r\n";
    }
    const std::string arrayFile = Contents(TextFromUtf8(name + ".inc"));
    const std::string mapFile = Contents(TextFromUtf8(name + "_cm.inc"));
    EXPECT_NE(arrayFile.find("// image map: " + std::to_string(c.width) + " x " + std::to_string(c.height)),
              std::string::npos);
    ASSERT_GE(arrayFile.size(), expectedArray.size());
    EXPECT_EQ(arrayFile.substr(arrayFile.size() - expectedArray.size()), expectedArray);
    ASSERT_GE(mapFile.size(), expectedMap.size() + 3);
    EXPECT_EQ(mapFile.substr(mapFile.size() - expectedMap.size() - 3), expectedMap + "}\r\n");
  }
  // The two places where the position's rule shows.
  EXPECT_NE(Contents(u"ramp161x4_cm.inc").find("   [ 0.0188   rgb"), std::string::npos);
  EXPECT_NE(Contents(u"ramp1x3_cm.inc").find("   [ 0.0000   rgb"), std::string::npos);
}

// Pictures are recognised by their content, whatever their name says.
TEST_F(ExportTest, ABmpNamedPngIsSampledLikeThePngOfTheSamePicture) {
  // Five pixels a row: each BMP row carries a byte of padding.
  files_.Put(kFolder + u"fromBmp.png", RgbBmp(PatternRows(5, 3)));
  files_.Put(kFolder + u"fromPng.png", RgbPng(PatternRows(5, 3)));
  const ExportResult bmp = Run({}, kFolder + u"fromBmp.png");
  const ExportResult png = Run({}, kFolder + u"fromPng.png");
  ASSERT_EQ(bmp.state, ExportState::written);
  ASSERT_EQ(png.state, ExportState::written);
  EXPECT_EQ(bmp.read.size.width, png.read.size.width);
  EXPECT_EQ(bmp.read.size.height, png.read.size.height);
  const std::string bmpText = Contents(u"fromBmp.inc");
  const std::string pngText = Contents(u"fromPng.inc");
  const std::size_t firstEntry = pngText.find("#declare array_cm[0]");
  ASSERT_NE(firstEntry, std::string::npos);
  ASSERT_NE(bmpText.find("#declare array_cm[0]"), std::string::npos);
  EXPECT_EQ(bmpText.substr(bmpText.find("#declare array_cm[0]")), pngText.substr(firstEntry));
}

// The options reach the files: a fit keeps fewer entries, a column runs
// from the bottom up, another folder takes the files.
TEST_F(ExportTest, OptionsReachTheFiles) {
  ExportOptions fit;
  fit.fit.entries = 2;
  const ExportResult fitted = Run(fit);
  EXPECT_TRUE(fitted.maps.colourMap.fitted);
  EXPECT_EQ(fitted.maps.colourMap.entries, 2);
  EXPECT_EQ(fitted.maps.colourMap.sampled, 3);

  ExportOptions column;
  column.sample = {SampleLine::column, 0};
  EXPECT_TRUE(Run(column).files.AllWritten());
  EXPECT_NE(Contents(u"sky.inc").find("#declare array_cm[0] =   rgb < 1.000, 0.502, 0.000 >;"), std::string::npos)
      << "the bottom row first";

  ExportOptions elsewhere;
  elsewhere.outputFolder = u"D:\\out\\";
  EXPECT_TRUE(Run(elsewhere).files.AllWritten());
  EXPECT_TRUE(files_.Contents(u"D:\\out\\sky_cm.inc"));
  EXPECT_NE(files_.Contents(u"D:\\out\\POV_sky.pov")->find("#include \"D:\\out\\sky_cm.inc\""), std::string::npos);
}

}  // namespace
}  // namespace huestrip
