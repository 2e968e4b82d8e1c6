#include "app/export.h"
#include "app/outcome_lines.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pattern_pictures.h"
#include "picture_files.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class Utf8Locale : public testing::Environment {
 public:
  // A UTF-8 locale, as most users have, so that names beyond ASCII reach the
  // files unchanged.
  void SetUp() override { std::setlocale(LC_ALL, "C.UTF-8"); }
};
const auto* const kLocale = testing::AddGlobalTestEnvironment(new Utf8Locale);

class ExportRunTest : public testing::Test {
 protected:
  ExportRunTest() : folder_(temporary_.path()), folderText_(TextFromUtf8(folder_.string()) + u"/") {}

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  Text PathText(const std::string& name) const { return folderText_ + TextFromUtf8(name); }
  std::string FolderBytes() const { return folder_.string() + "/"; }
  std::vector<std::string> Listing(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ExportResult Run(const Text& picture, PathRules rules = PathRules::windows) {
    ExportOptions options;
    options.pathRules = rules;
    ExportResult result = Export(picture, options, disk_);
    lastReport_ = ReportText(result);
    return result;
  }

  TemporaryFolder temporary_{"huestrip-export"};
  fs::path folder_;
  Text folderText_;
  DiskFileSystem disk_;
  Text lastReport_;
};

// The worked example's include files, byte for byte, as the end-to-end and
// desktop tests also compare them.
const fs::path kExpectedFolder = fs::path(HUESTRIP_EXAMPLES) / "sunset-expected";

const Text kAllCreated =
    u"color map :  sunset_cm.inc created \r"
    u"map array :  sunset.inc created \r"
    u"POV file  :   POV_sunset.pov created \r";

TEST_F(ExportRunTest, WorkedExampleByteForByte) {
  WriteRgbPng(Path("sunset.png"), {{Rgb{9, 9, 9}, Rgb{8, 8, 8}, Rgb{7, 7, 7}},
                                   {Rgb{255, 128, 0}, Rgb{0, 64, 255}, Rgb{12, 200, 99}}});
  const ExportResult outcome = Run(PathText("sunset.png"));
  EXPECT_EQ(lastReport_, kAllCreated);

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

  EXPECT_EQ(Contents(Path("sunset.inc")), Contents((kExpectedFolder / "sunset.inc").string()));
  EXPECT_EQ(Contents(Path("sunset_cm.inc")), Contents((kExpectedFolder / "sunset_cm.inc").string()));
  EXPECT_EQ(outcome.state, ExportState::written);
  EXPECT_EQ(outcome.colourMap.entries, 3);
  EXPECT_TRUE(outcome.AllWritten());
}

void WriteBytes(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// An uncompressed 24-bit BMP of the rows (top row first): rows stored from
// the bottom up, blue, green, red, each padded to four bytes.
void WriteRgbBmp(const std::string& path, const std::vector<std::vector<Rgb>>& rows) {
  const std::size_t width = rows.front().size();
  std::vector<std::byte> pixelData;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const Rgb& pixel : *row)
      for (const int channel : {2, 1, 0}) pixelData.push_back(static_cast<std::byte>(pixel[channel]));
    pixelData.resize(pixelData.size() + (width * 3 + 3) / 4 * 4 - width * 3);
  }
  WriteBytes(path, pictures::MakeBmp({.width = static_cast<std::int32_t>(width),
                                      .height = static_cast<std::int32_t>(rows.size()),
                                      .pixelData = pixelData}));
}

// A picture that cannot be read costs no earlier work: no output is created
// or changed, and the report says so.
TEST_F(ExportRunTest, PicturesThatCannotBeReadLeaveTheOutputsAlone) {
  std::ofstream(Path("notes.png")) << "just some text, not a picture";
  fs::create_directory(Path("folder.png"));
  // An icon file whose one entry lies beyond its end.
  std::vector<std::byte> icon = pictures::MakeIcon({{16, 16, 8}});
  icon.resize(icon.size() - 1);
  WriteBytes(Path("hopper.png"), icon);
  std::ofstream(Path("notes.inc")) << "earlier array";
  std::ofstream(Path("notes_cm.inc")) << "earlier colour map";
  std::ofstream(Path("POV_notes.pov")) << "earlier scene";
  const std::vector<std::string> before = Listing(folder_);
  const struct {
    std::string name;
    PictureProblem problem;
  } cases[] = {{"missing.png", ReadProblem::noSuchFile},
               {"notes.png", LoadProblem::notAPicture},
               {"folder.png", ReadProblem::notAFile},
               {"hopper.png", LoadProblem::iconEntryOutside}};
  for (const auto& c : cases) {
    const ExportResult outcome = Run(PathText(c.name));
    EXPECT_EQ(outcome.state, ExportState::pictureUnread) << c.name;
    EXPECT_EQ(outcome.loadProblem, c.problem) << c.name;
    EXPECT_EQ(outcome.colourMap.entries, 0);
    EXPECT_FALSE(outcome.AllWritten());
    const Text base = TextFromUtf8(c.name.substr(0, c.name.size() - 4));
    EXPECT_EQ(lastReport_, u"color map :  " + base + u"_cm.inc not written \r" + u"map array :  " + base +
                               u".inc not written \r" + u"POV file  :   POV_" + base + u".pov not written \r" +
                               u"picture   :  " + TextFromUtf8(c.name) + u" could not be read \r");
  }
  EXPECT_EQ(Listing(folder_), before);
  EXPECT_EQ(Contents(Path("notes.inc")), "earlier array");
  EXPECT_EQ(Contents(Path("notes_cm.inc")), "earlier colour map");
  EXPECT_EQ(Contents(Path("POV_notes.pov")), "earlier scene");
}

// An output path that leads to the picture (its own name, a symbolic or a
// hard link) refuses the whole export; the picture stays as it was.
TEST_F(ExportRunTest, NoOutputIsThePictureItself) {
  const struct {
    std::string picture;
    std::string link;  // made to lead to the picture, when given
    bool symbolic;
  } cases[] = {{"photo.inc", "", false},       // its array file has its own name
               {"x_cm.inc", "", false},        // and so has this one's
               {"sky.png", "sky.inc", true},   // a symbolic link to the picture
               {"sea.png", "POV_sea.pov", false},  // a hard link
               {"dune.png", "dune_cm.inc", true}};
  for (const auto& c : cases) {
    WriteRgbPng(Path(c.picture), PatternRows(3, 2));
    if (!c.link.empty()) {
      if (c.symbolic) fs::create_symlink(c.picture, Path(c.link));
      else fs::create_hard_link(Path(c.picture), Path(c.link));
    }
    const std::string picture = Contents(Path(c.picture));
    const std::vector<std::string> before = Listing(folder_);
    const ExportResult outcome = Run(PathText(c.picture));
    EXPECT_EQ(outcome.state, ExportState::outputIsPicture) << c.picture;
    EXPECT_FALSE(outcome.AllWritten());
    EXPECT_EQ(outcome.ProblemOf(OutputKind::array), WriteProblem::isThePicture) << c.picture;
    EXPECT_EQ(outcome.ProblemOf(OutputKind::scene), WriteProblem::isThePicture) << c.picture;
    EXPECT_EQ(Contents(Path(c.picture)), picture) << c.picture;
    EXPECT_EQ(Listing(folder_), before) << c.picture << ": nothing was written";
    const Text base = TextFromUtf8(c.picture.substr(0, c.picture.size() - 4));
    EXPECT_EQ(lastReport_, u"color map :  " + base + u"_cm.inc could not be written \r" + u"map array :  " + base +
                               u".inc could not be written \r" + u"POV file  :   POV_" + base +
                               u".pov could not be written \r");
  }
}

// On POSIX systems only "/" separates folders: quotes, backslashes and
// vertical bars are part of the names, so the files go beside the picture
// and are named after its whole file name.
TEST_F(ExportRunTest, PosixPathRulesKeepTheWholeName) {
  const struct {
    std::string folder;  // under the test folder
    std::string picture;
    std::string base;
  } cases[] = {{"a|b", "sky.png", "sky"},
               {"quote", "holiday\"2024.png", "holiday\"2024"},
               {"back", "back\\slash.png", "back\\slash"},
               {"c\\d", "e.png", "e"}};
  for (const auto& c : cases) {
    fs::create_directory(Path(c.folder));
    WriteRgbPng(Path(c.folder + "/" + c.picture), PatternRows(2, 2));
    const ExportResult outcome = Run(PathText(c.folder + "/" + c.picture), PathRules::posix);
    EXPECT_TRUE(outcome.AllWritten()) << c.picture;
    EXPECT_EQ(outcome.names.baseName, TextFromUtf8(c.base));
    std::vector<std::string> expected{"POV_" + c.base + ".pov", c.base + ".inc", c.base + "_cm.inc", c.picture};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(Path(c.folder)), expected) << c.picture;
  }
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"a|b", "back", "c\\d", "quote"})) << "nothing in an ancestor";
}

// Names that would break POV-Ray's parsing: a CR or LF in the comment line
// becomes "?"; a quote in the folder, which POV-Ray 3.7 cannot read back
// from the include path, makes the scene include the bare name, and one in
// that name is escaped all the same.
TEST_F(ExportRunTest, NamesThatPovRayCouldNotParse) {
  fs::create_directory(Path("say \"cheese\""));
  const std::string picture = "say \"cheese\"/line\nbreak\r\x1b\x7f.png";
  WriteRgbPng(Path(picture), PatternRows(2, 2));
  const ExportResult outcome = Run(PathText(picture), PathRules::posix);
  ASSERT_TRUE(outcome.Written(OutputKind::colourMap));
  const std::string base = "say \"cheese\"/line\nbreak\r\x1b\x7f";
  for (const std::string& file : {base + ".inc", base + "_cm.inc"})
    EXPECT_NE(Contents(Path(file)).find("//     png image : line?break???.png\r\n"), std::string::npos) << file;
  EXPECT_NE(Contents(Path("say \"cheese\"/POV_line\nbreak\r\x1b\x7f.pov")).find("#include \"line\nbreak\r\x1b\x7f_cm.inc\"\r\n"),
            std::string::npos);
  EXPECT_EQ(outcome.includeTrouble, IncludeTrouble::quote);
  WriteRgbPng(Path("say \"cheese\"/\"q\".png"), PatternRows(2, 2));
  EXPECT_EQ(Run(PathText("say \"cheese\"/\"q\".png"), PathRules::posix).bareNameTrouble, IncludeTrouble::quote);
  EXPECT_NE(Contents(Path("say \"cheese\"/POV_\"q\".pov")).find("#include \"\\\"q\\\"_cm.inc\"\r\n"), std::string::npos);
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
    const ExportResult outcome = Run(PathText(name + ".png"));
    ASSERT_EQ(outcome.state, ExportState::written) << name;
    EXPECT_EQ(outcome.colourMap.entries, c.width);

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
      {"photo.jpeg", "photo..inc", "photo._cm.inc", "POV_photo..pov", "photo.jpeg", "CM_photo_"},
      {"my-ramp 2.png", "my-ramp 2.inc", "my-ramp 2_cm.inc", "POV_my-ramp 2.pov", "my-ramp 2.png", "CM_my_ramp_2"},
      {"D\xC3\xA4mmerung.png", "D\xC3\xA4mmerung.inc", "D\xC3\xA4mmerung_cm.inc", "POV_D\xC3\xA4mmerung.pov",
       nullptr, "CM_D_mmerung"},
      {"abc", ".inc", "_cm.inc", "POV_.pov", "abc", "CM_"},
      {"Sky.PNG", "Sky.inc", "Sky_cm.inc", "POV_Sky.pov", "Sky.PNG", "CM_Sky"},
      {"LadyBird.jpg", "LadyBird.inc", "LadyBird_cm.inc", "POV_LadyBird.pov", "LadyBird.jpg", "CM_LadyBird"},
  };
  for (const auto& c : cases) {
    WriteRgbPng(Path(c.fileName), PatternRows(2, 2));
    const ExportResult outcome = Run(PathText(c.fileName));
    EXPECT_EQ(outcome.state, ExportState::written) << c.fileName;
    const std::string mapFile = Contents(Path(c.mapName));
    EXPECT_NE(mapFile.find(std::string("#declare ") + c.identifier + " =\r\n"), std::string::npos) << c.fileName;
    if (c.header2 != nullptr) {
      EXPECT_NE(mapFile.find(std::string("//     png image : ") + c.header2 + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(Path(c.arrayName))) << c.arrayName;
    const std::string scene = Contents(Path(c.sceneName));
    EXPECT_NE(scene.find(std::string("color_map { ") + c.identifier + "} }"), std::string::npos) << c.fileName;
    // A name beyond ASCII is included bare, as POV-Ray 3.7 opens no path
    // beyond ASCII; the bytes are the name's own.
    const bool ascii = std::none_of(c.mapName, c.mapName + std::strlen(c.mapName), [](char b) { return b & 0x80; });
    const std::string included = ascii ? Path(c.mapName) : c.mapName;
    EXPECT_NE(scene.find("#include \"" + included + "\"\r\n"), std::string::npos) << c.fileName;
    fs::remove(Path(c.arrayName));
    fs::remove(Path(c.mapName));
    fs::remove(Path(c.sceneName));
  }
}

TEST_F(ExportRunTest, ExistingOutputFilesAreEmptiedAndRewritten) {
  WriteRgbPng(Path("sky.png"), PatternRows(2, 2));
  for (const std::string name : {"sky.inc", "sky_cm.inc", "POV_sky.pov"})
    std::ofstream(Path(name)) << std::string(10000, '#');
  const ExportResult outcome = Run(PathText("sky.png"));
  EXPECT_TRUE(outcome.AllWritten());
  EXPECT_EQ(Contents(Path("sky_cm.inc")).substr(0, 2), "//");
  EXPECT_EQ(Contents(Path("sky_cm.inc")).find('#' + std::string(20, '#')), std::string::npos);
  EXPECT_EQ(Contents(Path("POV_sky.pov")).size(), 345 + FolderBytes().size());
}

// The three files are a set: when one cannot be made, none is written and
// no old one replaced, so a scene never includes another export's files. The
// one that failed says why; the others were kept back with it.
TEST_F(ExportRunTest, FilesThatCannotBeWritten) {
  WriteRgbPng(Path("sky.png"), PatternRows(4, 2));
  fs::create_directory(Path("sky.inc"));  // a folder stands where the array file goes
  const ExportResult outcome = Run(PathText("sky.png"));
  EXPECT_FALSE(outcome.Written(OutputKind::array) || outcome.Written(OutputKind::colourMap) || outcome.Written(OutputKind::scene));
  EXPECT_EQ(outcome.ProblemOf(OutputKind::array), WriteProblem::notAFile);
  EXPECT_EQ(outcome.ProblemOf(OutputKind::colourMap), WriteProblem::keptWithTheOthers);
  EXPECT_EQ(outcome.ProblemOf(OutputKind::scene), WriteProblem::keptWithTheOthers);
  EXPECT_EQ(lastReport_,
            u"color map :  sky_cm.inc could not be written \r"
            u"map array :  sky.inc could not be written \r"
            u"POV file  :   POV_sky.pov could not be written \r");
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"sky.inc", "sky.png"}));

  // Over an earlier export whose scene cannot be replaced, its include files
  // stay as they were too.
  fs::remove(Path("sky.inc"));
  std::ofstream(Path("sky.inc")) << "earlier array";
  std::ofstream(Path("sky_cm.inc")) << "earlier map";
  fs::create_directory(Path("POV_sky.pov"));
  const ExportResult again = Run(PathText("sky.png"));
  EXPECT_EQ(again.ProblemOf(OutputKind::scene), WriteProblem::notAFile);
  EXPECT_EQ(again.ProblemOf(OutputKind::array), WriteProblem::keptWithTheOthers);
  EXPECT_EQ(Contents(Path("sky.inc")), "earlier array");
  EXPECT_EQ(Contents(Path("sky_cm.inc")), "earlier map");
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"POV_sky.pov", "sky.inc", "sky.png", "sky_cm.inc"}))
      << "no temporary file is left";
}


// Pictures are recognised by their content, whatever their name says.
TEST_F(ExportRunTest, ABmpNamedPngIsSampledLikeThePngOfTheSamePicture) {
  // Five pixels a row: each BMP row carries a byte of padding.
  WriteRgbBmp(Path("fromBmp.png"), PatternRows(5, 3));
  WriteRgbPng(Path("fromPng.png"), PatternRows(5, 3));
  const ExportResult bmp = Run(PathText("fromBmp.png"));
  const ExportResult png = Run(PathText("fromPng.png"));
  ASSERT_EQ(bmp.state, ExportState::written);
  ASSERT_EQ(png.state, ExportState::written);
  EXPECT_EQ(bmp.width, png.width);
  EXPECT_EQ(bmp.height, png.height);
  const std::string bmpLines = Contents(Path("fromBmp.inc"));
  const std::string pngLines = Contents(Path("fromPng.inc"));
  const std::size_t firstEntry = pngLines.find("#declare array_cm[0]");
  ASSERT_NE(firstEntry, std::string::npos);
  EXPECT_EQ(bmpLines.substr(bmpLines.find("#declare array_cm[0]")), pngLines.substr(firstEntry));
}

// A file name is bytes: under the C locale, which has no letter beyond
// ASCII, the include line still carries the bytes the file is named with,
// not "?" for each letter the locale lacks.
TEST_F(ExportRunTest, TheIncludeLineCarriesTheNamesOwnBytesInAnyLocale) {
  WriteRgbPng(Path("K\xC3\xA4se.png"), PatternRows(2, 2));
  const Text picture = PathText("K\xC3\xA4se.png");
  const int status = ExitStatusInChild([&] {
    std::setlocale(LC_ALL, "C");
    ExportOptions options;
    options.pathRules = PathRules::posix;
    DiskFileSystem disk;
    return Export(picture, options, disk).Written(OutputKind::scene) ? 0 : 11;
  });
  ASSERT_EQ(status, 0);
  EXPECT_NE(Contents(Path("POV_K\xC3\xA4se.pov")).find("#include \"K\xC3\xA4se_cm.inc\"\r\n"), std::string::npos);
}

// A file that the system cuts short (here: beyond the largest file the
// process may write) is not reported as created, and neither it nor the
// others replace the earlier ones.
TEST_F(ExportRunTest, AShortWriteIsReported) {
  WriteRgbPng(Path("long.png"), PatternRows(40, 2));
  std::ofstream(Path("long.inc")) << "earlier array";
  const Text picture = PathText("long.png");
  const int status = ExitStatusInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{500, 500};  // room for the scene, not for 40 entries
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    DiskFileSystem disk;
    const ExportResult outcome = Export(picture, {}, disk);
    const bool reported = ReportText(outcome) == u"color map :  long_cm.inc could not be written \r"
                                                u"map array :  long.inc could not be written \r"
                                                u"POV file  :   POV_long.pov could not be written \r";
    const bool told = outcome.ProblemOf(OutputKind::array) == WriteProblem::diskFull &&
                      outcome.ProblemOf(OutputKind::scene) == WriteProblem::keptWithTheOthers;
    return reported && told && !outcome.Written(OutputKind::scene) && !outcome.Written(OutputKind::array) ? 0 : 11;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Contents(Path("long.inc")), "earlier array");
  EXPECT_FALSE(fs::exists(Path("long_cm.inc")));
  EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"long.inc", "long.png"})) << "no temporary file is left";
}

TEST_F(ExportRunTest, TheSceneDependsOnlyOnTheNames) {
  WriteRgbPng(Path("a.png"), PatternRows(5, 5));
  Run(PathText("a.png"));
  const std::string withPicture = Contents(Path("POV_a.pov"));
  WriteRgbPng(Path("a.png"), PatternRows(9, 3));
  Run(PathText("a.png"));
  EXPECT_EQ(Contents(Path("POV_a.pov")), withPicture);
}

}  // namespace
}  // namespace huestrip
