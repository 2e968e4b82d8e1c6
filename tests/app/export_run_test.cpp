#include "app/export_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_pictures.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;
using testing_support::PatternRows;
using testing_support::Rgb;
using testing_support::WriteRgbPng;

class StartImageInputOnce : public testing::Environment {
 public:
  // A UTF-8 locale, as most users have, so that names beyond ASCII reach the
  // files unchanged.
  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    StartImageInput();
  }
};
const auto* const kImageInput = testing::AddGlobalTestEnvironment(new StartImageInputOnce);

// Answers the file dialog with a fixed path and keeps what it was shown.
class ScriptedDialogs final : public ExportDialogs {
 public:
  explicit ScriptedDialogs(Text answer) : answer_(std::move(answer)) {}

  Text ChooseInputFile(const Text& title, const Text& defaultFile, const Text& filter,
                       std::int32_t filterPosition) override {
    ++dialogsShown;
    shownTitle = title;
    shownDefaultFile = defaultFile;
    shownFilter = filter;
    shownFilterPosition = filterPosition;
    return answer_;
  }
  void ShowReport(const Text& caption, const Text& text) override {
    ++reportsShown;
    reportCaption = caption;
    reportText = text;
  }

  int dialogsShown = 0;
  Text shownTitle, shownDefaultFile, shownFilter;
  std::int32_t shownFilterPosition = -1;
  int reportsShown = 0;
  Text reportCaption, reportText;

 private:
  Text answer_;
};

class ExportRunTest : public testing::Test {
 protected:
  ExportRunTest() : folder_(temporary_.path()), folderText_(TextFromUtf8(folder_.string()) + u"/") {}

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  Text PathText(const std::string& name) const { return folderText_ + TextFromUtf8(name); }
  std::string FolderBytes() const { return folder_.string() + "/"; }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ExportOutcome Run(const Text& answer) {
    ScriptedDialogs dialogs(answer);
    ExportOutcome outcome = ExportRun(dialogs);
    lastReport_ = dialogs.reportText;
    lastReportCaption_ = dialogs.reportCaption;
    reportsShown_ = dialogs.reportsShown;
    return outcome;
  }

  testing_support::TemporaryFolder temporary_{"huestrip-export"};
  fs::path folder_;
  Text folderText_;
  Text lastReport_, lastReportCaption_;
  int reportsShown_ = 0;
};

constexpr char kHeader[] =
    "//     color_map generated with huestrip.exe \r\n"
    "//     png image : sunset.png\r\n"
    "//     d.vantor 06.11.26\r\n";

const Text kAllCreated =
    u"color map :  sunset_cm.inc created \r"
    u"map array :  sunset.inc created \r"
    u"POV file  :   POV_sunset.pov created \r";

TEST_F(ExportRunTest, WorkedExampleByteForByte) {
  WriteRgbPng(Path("sunset.png"), {{Rgb{9, 9, 9}, Rgb{8, 8, 8}, Rgb{7, 7, 7}},
                                   {Rgb{255, 128, 0}, Rgb{0, 64, 255}, Rgb{12, 200, 99}}});
  ScriptedDialogs dialogs(PathText("sunset.png"));
  const ExportOutcome outcome = ExportRun(dialogs);

  EXPECT_EQ(dialogs.shownTitle, u" open png file for color_map ");
  EXPECT_EQ(dialogs.shownFilter, u"png (*.png)|*.png");
  EXPECT_EQ(dialogs.shownFilterPosition, 0);
  EXPECT_EQ(dialogs.shownDefaultFile, u"");
  EXPECT_EQ(dialogs.reportsShown, 1);
  EXPECT_EQ(dialogs.reportCaption, u"files created");
  EXPECT_EQ(dialogs.reportText, kAllCreated);

  const std::string scene = Contents(Path("POV_sunset.pov"));
  EXPECT_EQ(scene,
            "#background {.5}\r\n"
            "#include \"" + FolderBytes() + "sunset_cm.inc\"\r\n"
            "#declare panel = intersection { plane { <0,0,1>, 0 } box { <0,0,-1>,<1,1,1>} } ;\r\n"
            "object { panel texture { pigment { gradient y color_map { CM_sunset} } } finish { emission 1} "
            "translate <-.5,-.5,0> } \r\n"
            "camera { perspective location  <0, 0,-2.5> look_at <0,0,0> right x*image_width/image_height "
            "angle 70 } \r\n");
  // The worked example's folder C:\maps\ has 8 bytes.
  EXPECT_EQ(scene.size() - FolderBytes().size() + 8, 359u);

  EXPECT_EQ(Contents(Path("sunset.inc")), std::string(kHeader) +
                                              "// image map: 3 x 2\r\n"
                                              "\r\n"
                                              "#declare cnt_X = 3;\r\n"
                                              "#declare cnt_Y = 2;\r\n"
                                              "#declare array_cm = array[cnt_X] ;\r\n"
                                              "#declare array_cm[0] =   rgb < 1.000, 0.502, 0.000 >;\r\n"
                                              "#declare array_cm[1] =   rgb < 0.000, 0.251, 1.000 >;\r\n"
                                              "#declare array_cm[2] =   rgb < 0.047, 0.784, 0.388 >;\r\n");
  EXPECT_EQ(Contents(Path("sunset_cm.inc")), std::string(kHeader) +
                                                 "#declare CM_sunset =\r\n"
                                                 "color_map {\r\n"
                                                 "   [ 0.0000   rgb < 1.000, 0.502, 0.000 > ]\r\n"
                                                 "   [ 0.5000   rgb < 0.000, 0.251, 1.000 > ]\r\n"
                                                 "   [ 1.0000   rgb < 0.047, 0.784, 0.388 > ]\r\n"
                                                 "}\r\n");
  EXPECT_TRUE(outcome.pictureRead);
  EXPECT_EQ(outcome.entries, 3);
  EXPECT_TRUE(outcome.written.arrayFile && outcome.written.colourMapFile && outcome.written.sceneFile);
}

TEST_F(ExportRunTest, CancelWritesNothingAndShowsNothing) {
  const ExportOutcome outcome = Run(Text());
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(reportsShown_, 0);
  EXPECT_TRUE(fs::is_empty(folder_));
}

// A missing picture, and a file that holds no picture: the three files are
// still written, with no pixel lines, and the report says the picture could
// not be read.
TEST_F(ExportRunTest, PicturesThatCannotBeRead) {
  std::ofstream(Path("notes.png")) << "just some text, not a picture";
  for (const std::string name : {"missing.png", "notes.png"}) {
    const std::string base = name.substr(0, name.size() - 4);
    const ExportOutcome outcome = Run(PathText(name));
    EXPECT_FALSE(outcome.pictureRead);
    EXPECT_EQ(outcome.loadProblem, name == "missing.png" ? LoadProblem::noSuchFile : LoadProblem::notAPicture);
    const std::string header = "//     color_map generated with huestrip.exe \r\n//     png image : " + base +
                               ".png\r\n//     d.vantor 06.11.26\r\n";
    EXPECT_EQ(Contents(Path(base + ".inc")), header +
                                                 "// image map: 0 x 0\r\n\r\n#declare cnt_X = 0;\r\n"
                                                 "#declare cnt_Y = 0;\r\n#declare array_cm = array[cnt_X] ;\r\n");
    EXPECT_EQ(Contents(Path(base + "_cm.inc")), header + "#declare CM_" + base + " =\r\ncolor_map {\r\n}\r\n");
    EXPECT_EQ(Contents(Path("POV_" + base + ".pov")).substr(0, 18), "#background {.5}\r\n");
    const Text baseText = TextFromUtf8(base);
    EXPECT_EQ(lastReport_, u"color map :  " + baseText + u"_cm.inc created \r" + u"map array :  " + baseText +
                               u".inc created \r" + u"POV file  :   POV_" + baseText + u".pov created \r" +
                               u"picture   :  " + TextFromUtf8(name) + u" could not be read \r");
  }
}

TEST_F(ExportRunTest, RampPositionsAndColumns) {
  const struct {
    int width;
    int height;
    int row;  // the row that is sampled
  } cases[] = {{1, 3, 1}, {2, 2, 1}, {161, 4, 1}, {256, 1, 0}, {257, 2, 1}};
  for (const auto& c : cases) {
    const std::string name = "ramp" + std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto rows = PatternRows(c.width, c.height);
    WriteRgbPng(Path(name + ".png"), rows);
    const ExportOutcome outcome = Run(PathText(name + ".png"));
    ASSERT_TRUE(outcome.pictureRead) << name;
    EXPECT_EQ(outcome.entries, c.width);

    std::string expectedArray, expectedMap;
    for (int x = 0; x < c.width; ++x) {
      const Rgb pixel = rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(x)];
      char rgb[64];
      std::snprintf(rgb, sizeof rgb, "  rgb < %.3f, %.3f, %.3f >", pixel[0] / 255.0, pixel[1] / 255.0,
                    pixel[2] / 255.0);
      char position[16];
      std::snprintf(position, sizeof position, "%.4f", c.width == 1 ? 0.0 : x * (1.0 / (c.width - 1)));
      expectedArray += "#declare array_cm[" + std::to_string(x) + "] = " + rgb + ";\r\n";
      expectedMap += std::string("   [ ") + position + " " + rgb + " ]\r\n";
    }
    const std::string arrayFile = Contents(Path(name + ".inc"));
    const std::string mapFile = Contents(Path(name + "_cm.inc"));
    EXPECT_NE(arrayFile.find("// image map: " + std::to_string(c.width) + " x " + std::to_string(c.height)),
              std::string::npos);
    EXPECT_EQ(arrayFile.substr(arrayFile.size() - expectedArray.size()), expectedArray) << name;
    EXPECT_EQ(mapFile.substr(mapFile.size() - expectedMap.size() - 3), expectedMap + "}\r\n") << name;
  }
  // The two places where the position's rule shows.
  EXPECT_NE(Contents(Path("ramp161x4_cm.inc")).find("   [ 0.0188   rgb"), std::string::npos);
  EXPECT_NE(Contents(Path("ramp1x3_cm.inc")).find("   [ 0.0000   rgb"), std::string::npos);
}

TEST_F(ExportRunTest, NamesFromTheFileNamePart) {
  const struct {
    const char* fileName;
    const char* arrayName;
    const char* mapName;
    const char* sceneName;
    const char* header2;
    const char* identifier;
  } cases[] = {
      {"photo.jpeg", "photo..inc", "photo._cm.inc", "POV_photo..pov", "photo..png", "CM_photo_"},
      {"my-ramp 2.png", "my-ramp 2.inc", "my-ramp 2_cm.inc", "POV_my-ramp 2.pov", "my-ramp 2.png", "CM_my_ramp_2"},
      {"D\xC3\xA4mmerung.png", "D\xC3\xA4mmerung.inc", "D\xC3\xA4mmerung_cm.inc", "POV_D\xC3\xA4mmerung.pov",
       nullptr, "CM_D_mmerung"},
      {"abc", ".inc", "_cm.inc", "POV_.pov", ".png", "CM_"},
      {"Sky.PNG", "Sky.inc", "Sky_cm.inc", "POV_Sky.pov", "Sky.png", "CM_Sky"},
  };
  for (const auto& c : cases) {
    WriteRgbPng(Path(c.fileName), PatternRows(2, 2));
    const ExportOutcome outcome = Run(PathText(c.fileName));
    EXPECT_TRUE(outcome.pictureRead) << c.fileName;
    const std::string mapFile = Contents(Path(c.mapName));
    EXPECT_NE(mapFile.find(std::string("#declare ") + c.identifier + " =\r\n"), std::string::npos) << c.fileName;
    if (c.header2 != nullptr) {
      EXPECT_NE(mapFile.find(std::string("//     png image : ") + c.header2 + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(Path(c.arrayName))) << c.arrayName;
    const std::string scene = Contents(Path(c.sceneName));
    EXPECT_NE(scene.find(std::string("color_map { ") + c.identifier + "} }"), std::string::npos) << c.fileName;
    EXPECT_NE(scene.find("#include \"" + Path(c.mapName) + "\"\r\n"), std::string::npos) << c.fileName;
    fs::remove(Path(c.arrayName));
    fs::remove(Path(c.mapName));
    fs::remove(Path(c.sceneName));
  }
}

TEST_F(ExportRunTest, ExistingOutputFilesAreEmptiedAndRewritten) {
  WriteRgbPng(Path("sky.png"), PatternRows(2, 2));
  for (const std::string name : {"sky.inc", "sky_cm.inc", "POV_sky.pov"})
    std::ofstream(Path(name)) << std::string(10000, '#');
  const ExportOutcome outcome = Run(PathText("sky.png"));
  EXPECT_TRUE(outcome.written.arrayFile && outcome.written.colourMapFile && outcome.written.sceneFile);
  EXPECT_EQ(Contents(Path("sky_cm.inc")).substr(0, 2), "//");
  EXPECT_EQ(Contents(Path("sky_cm.inc")).find('#' + std::string(20, '#')), std::string::npos);
  EXPECT_EQ(Contents(Path("POV_sky.pov")).size(), 345 + FolderBytes().size());
}

// A file that cannot be made is named in the report as not written; the
// others are written all the same.
TEST_F(ExportRunTest, FilesThatCannotBeWritten) {
  WriteRgbPng(Path("sky.png"), PatternRows(4, 2));
  fs::create_directory(Path("sky.inc"));  // a folder stands where the array file goes
  const ExportOutcome outcome = Run(PathText("sky.png"));
  EXPECT_FALSE(outcome.written.arrayFile);
  EXPECT_TRUE(outcome.written.colourMapFile);
  EXPECT_TRUE(outcome.written.sceneFile);
  EXPECT_EQ(lastReport_,
            u"color map :  sky_cm.inc created \r"
            u"map array :  sky.inc could not be written \r"
            u"POV file  :   POV_sky.pov created \r");
  const std::string mapFile = Contents(Path("sky_cm.inc"));
  EXPECT_EQ(std::count(mapFile.begin(), mapFile.end(), '\n'), 10);

  fs::remove(Path("POV_sky.pov"));
  fs::create_directory(Path("POV_sky.pov"));
  fs::remove(Path("sky.png"));
  Run(PathText("sky.png"));
  EXPECT_EQ(lastReport_,
            u"color map :  sky_cm.inc created \r"
            u"map array :  sky.inc could not be written \r"
            u"POV file  :   POV_sky.pov could not be written \r"
            u"picture   :  sky.png could not be read \r");
}

// Pictures are recognised by their content, whatever their name says.
TEST_F(ExportRunTest, ABmpNamedPngIsSampledLikeThePngOfTheSamePicture) {
  const fs::path suite = fs::path(HUESTRIP_TESTDATA) / "bmpsuite";
  fs::copy_file(suite / "g" / "rgb24.bmp", Path("fromBmp.png"));
  fs::copy_file(suite / "html" / "rgb24.png", Path("fromPng.png"));
  const ExportOutcome bmp = Run(PathText("fromBmp.png"));
  const ExportOutcome png = Run(PathText("fromPng.png"));
  ASSERT_TRUE(bmp.pictureRead);
  ASSERT_TRUE(png.pictureRead);
  EXPECT_EQ(bmp.width, png.width);
  EXPECT_EQ(bmp.height, png.height);
  const std::string bmpLines = Contents(Path("fromBmp.inc"));
  const std::string pngLines = Contents(Path("fromPng.inc"));
  const std::size_t firstEntry = pngLines.find("#declare array_cm[0]");
  ASSERT_NE(firstEntry, std::string::npos);
  EXPECT_EQ(bmpLines.substr(bmpLines.find("#declare array_cm[0]")), pngLines.substr(firstEntry));
}

// An icon file loads, but offers no pixels: its size is stated and no colour
// is made up for it.
TEST_F(ExportRunTest, AnIconNamedPngGivesNoEntries) {
  fs::copy_file(fs::path(HUESTRIP_TESTDATA) / "ico" / "hopper.ico", Path("hopper.png"));
  const ExportOutcome outcome = Run(PathText("hopper.png"));
  EXPECT_FALSE(outcome.pictureRead);
  EXPECT_EQ(outcome.loadProblem, LoadProblem::iconFile);
  EXPECT_EQ(outcome.width, 16);
  EXPECT_EQ(outcome.height, 16);
  EXPECT_EQ(outcome.entries, 0);
  const std::string arrayFile = Contents(Path("hopper.inc"));
  EXPECT_NE(arrayFile.find("// image map: 16 x 16\r\n\r\n#declare cnt_X = 16;\r\n"), std::string::npos);
  EXPECT_EQ(arrayFile.find("#declare array_cm["), std::string::npos);
  const std::string mapFile = Contents(Path("hopper_cm.inc"));
  EXPECT_EQ(mapFile.substr(mapFile.size() - 16), "color_map {\r\n}\r\n");
  EXPECT_EQ(lastReport_.substr(lastReport_.rfind(u"picture")), u"picture   :  hopper.png could not be read \r");
}

// A file that the system cuts short (here: beyond the largest file the
// process may write) is not reported as created.
TEST_F(ExportRunTest, AShortWriteIsReported) {
  WriteRgbPng(Path("long.png"), PatternRows(40, 2));
  const Text picture = PathText("long.png");
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{500, 500};  // room for the scene, not for 40 entries
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    ScriptedDialogs dialogs(picture);
    const ExportOutcome outcome = ExportRun(dialogs);
    const bool reported = dialogs.reportText == u"color map :  long_cm.inc could not be written \r"
                                                u"map array :  long.inc could not be written \r"
                                                u"POV file  :   POV_long.pov created \r";
    const bool told = outcome.fileProblems.arrayFile == WriteProblem::diskFull &&
                      outcome.fileProblems.sceneFile == WriteProblem::none;
    _exit(reported && told && outcome.written.sceneFile && !outcome.written.arrayFile ? 0 : 11);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(Path("long.inc")), 500u);
}

TEST_F(ExportRunTest, TheSceneDependsOnlyOnTheNames) {
  WriteRgbPng(Path("a.png"), PatternRows(5, 5));
  Run(PathText("a.png"));
  const std::string withPicture = Contents(Path("POV_a.pov"));
  fs::remove(Path("a.png"));
  Run(PathText("a.png"));
  EXPECT_EQ(Contents(Path("POV_a.pov")), withPicture);
}

}  // namespace
}  // namespace huestrip
