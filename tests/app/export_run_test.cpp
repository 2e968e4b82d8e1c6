// The export on the real disk, where the disk is the point: links, folders
// and other objects where a file goes, names as bytes in any locale, file-size
// limits. What any file system shows is in export_test.cpp.

#include "app/export.h"
#include "app/outcome_messages.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pattern_pictures.h"
#include "picture_files.h"
#include "support/child_process.h"
#include "support/disk_files.h"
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
  std::string Path(const std::string& name) const { return temporary_.Path(name).string(); }
  Text PathText(const std::string& name) const { return temporary_.PathText(name); }

  ExportResult Run(const Text& picture, PathRules rules = PathRules::windows) {
    ExportOptions options;
    options.pathRules = rules;
    ExportResult result = Export(picture, options, disk_);
    lastReport_ = ReportText(result.state, result.files, result.names);
    return result;
  }

  TemporaryFolder temporary_{"huestrip-export"};
  const fs::path folder_ = temporary_.path();
  DiskFileSystem disk_;
  Text lastReport_;
};

// A picture that cannot be read costs no earlier work: no output is created
// or changed, and the report says so.
TEST_F(ExportRunTest, PicturesThatCannotBeReadLeaveTheOutputsAlone) {
  PutFile(Path("notes.png"), "just some text, not a picture");
  fs::create_directory(Path("folder.png"));
  // An icon file whose one entry lies beyond its end.
  std::vector<std::byte> icon = pictures::MakeIcon({{16, 16, 8}});
  icon.resize(icon.size() - 1);
  PutFile(Path("hopper.png"), icon);
  PutFile(Path("notes.inc"), "earlier array");
  PutFile(Path("notes_cm.inc"), "earlier colour map");
  PutFile(Path("POV_notes.pov"), "earlier scene");
  const std::vector<std::string> before = FolderListing(folder_);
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
    EXPECT_EQ(outcome.read.problem, c.problem) << c.name;
    EXPECT_EQ(outcome.maps.colourMap.entries, 0);
    EXPECT_FALSE(outcome.files.AllWritten());
    const Text base = TextFromUtf8(c.name.substr(0, c.name.size() - 4));
    EXPECT_EQ(lastReport_, u"color map :  " + base + u"_cm.inc not written \r" + u"map array :  " + base +
                               u".inc not written \r" + u"POV file  :   POV_" + base + u".pov not written \r" +
                               u"picture   :  " + TextFromUtf8(c.name) + u" could not be read \r");
  }
  EXPECT_EQ(FolderListing(folder_), before);
  EXPECT_EQ(FileContents(Path("notes.inc")), "earlier array");
  EXPECT_EQ(FileContents(Path("notes_cm.inc")), "earlier colour map");
  EXPECT_EQ(FileContents(Path("POV_notes.pov")), "earlier scene");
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
    const std::string picture = FileContents(Path(c.picture));
    const std::vector<std::string> before = FolderListing(folder_);
    const ExportResult outcome = Run(PathText(c.picture));
    EXPECT_EQ(outcome.state, ExportState::outputIsPicture) << c.picture;
    EXPECT_FALSE(outcome.files.AllWritten());
    EXPECT_EQ(outcome.files.ProblemOf(OutputKind::array), WriteProblem::isThePicture) << c.picture;
    EXPECT_EQ(outcome.files.ProblemOf(OutputKind::scene), WriteProblem::isThePicture) << c.picture;
    EXPECT_EQ(FileContents(Path(c.picture)), picture) << c.picture;
    EXPECT_EQ(FolderListing(folder_), before) << c.picture << ": nothing was written";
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
    EXPECT_TRUE(outcome.files.AllWritten()) << c.picture;
    EXPECT_EQ(outcome.names.baseName, TextFromUtf8(c.base));
    std::vector<std::string> expected{"POV_" + c.base + ".pov", c.base + ".inc", c.base + "_cm.inc", c.picture};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderListing(Path(c.folder)), expected) << c.picture;
  }
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"a|b", "back", "c\\d", "quote"})) << "nothing in an ancestor";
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
  ASSERT_TRUE(outcome.files.Written(OutputKind::colourMap));
  const std::string base = "say \"cheese\"/line\nbreak\r\x1b\x7f";
  for (const std::string& file : {base + ".inc", base + "_cm.inc"})
    EXPECT_NE(FileContents(Path(file)).find("//     png image : line?break???.png\r\n"), std::string::npos) << file;
  EXPECT_NE(FileContents(Path("say \"cheese\"/POV_line\nbreak\r\x1b\x7f.pov")).find("#include \"line\nbreak\r\x1b\x7f_cm.inc\"\r\n"),
            std::string::npos);
  EXPECT_EQ(outcome.include.wholePath, IncludeTrouble::quote);
  WriteRgbPng(Path("say \"cheese\"/\"q\".png"), PatternRows(2, 2));
  EXPECT_EQ(Run(PathText("say \"cheese\"/\"q\".png"), PathRules::posix).include.bareName, IncludeTrouble::quote);
  EXPECT_NE(FileContents(Path("say \"cheese\"/POV_\"q\".pov")).find("#include \"\\\"q\\\"_cm.inc\"\r\n"), std::string::npos);
}

// A backslash before a quote in a name would end POV-Ray 3.7's string
// early, and the rest of the name would run as scene code. Where the whole
// path has one the scene includes the bare name; where the bare name has
// one too, the scene names no file and stops POV-Ray with an error. Names
// with backslashes or quotes that cannot end the string keep their bytes.
TEST_F(ExportRunTest, NoNameEndsTheIncludesString) {
  fs::create_directory(Path("f\\\"g"));
  const struct {
    std::string picture;
    std::string includeText;  // in the scene, whole
    IncludeTrouble pathTrouble;
    IncludeTrouble bareTrouble;
  } cases[] = {
      {"a\\\" #debug \"run\" #while(1)#end q.png",
       "#error \"huestrip could not write the colour map's file name in this scene: see its warning\"",
       IncludeTrouble::endsTheString, IncludeTrouble::endsTheString},
      {"f\\\"g/plain.png", "#include \"plain_cm.inc\"", IncludeTrouble::endsTheString, IncludeTrouble::none},
      {"two\\\\\" q.png", "#include \"two\\\\\\\" q_cm.inc\"", IncludeTrouble::quote, IncludeTrouble::quote},
      {"back\\slash.png", "#include \"" + Path("back\\slash_cm.inc") + "\"", IncludeTrouble::none,
       IncludeTrouble::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    WriteRgbPng(Path(c.picture), PatternRows(2, 2));
    const ExportResult outcome = Run(PathText(c.picture), PathRules::posix);
    ASSERT_TRUE(outcome.files.AllWritten());
    EXPECT_EQ(outcome.include.wholePath, c.pathTrouble);
    EXPECT_EQ(outcome.include.bareName, c.bareTrouble);
    const std::string folder = c.picture.find('/') == std::string::npos ? "" : c.picture.substr(0, c.picture.find('/') + 1);
    const std::string base = c.picture.substr(folder.size(), c.picture.size() - folder.size() - 4);
    const std::string scene = FileContents(Path(folder + "POV_" + base + ".pov"));
    EXPECT_NE(scene.find("\r\n" + c.includeText + "\r\n"), std::string::npos) << scene;
    EXPECT_EQ(scene.find("#debug"), std::string::npos) << scene;
    EXPECT_EQ(PovRayWarnings(outcome.files, outcome.maps.colourMap, outcome.include, outcome.names).empty(), c.pathTrouble == IncludeTrouble::none);
  }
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
    const std::string mapFile = FileContents(Path(c.mapName));
    EXPECT_NE(mapFile.find(std::string("#declare ") + c.identifier + " =\r\n"), std::string::npos) << c.fileName;
    if (c.header2 != nullptr) {
      EXPECT_NE(mapFile.find(std::string("//     png image : ") + c.header2 + "\r\n"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(Path(c.arrayName))) << c.arrayName;
    const std::string scene = FileContents(Path(c.sceneName));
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

// The three files are a set: when one cannot be made, none is written and
// no old one replaced, so a scene never includes another export's files. The
// one that failed says why; the others were kept back with it.
TEST_F(ExportRunTest, FilesThatCannotBeWritten) {
  WriteRgbPng(Path("sky.png"), PatternRows(4, 2));
  fs::create_directory(Path("sky.inc"));  // a folder stands where the array file goes
  const ExportResult outcome = Run(PathText("sky.png"));
  EXPECT_FALSE(outcome.files.Written(OutputKind::array) || outcome.files.Written(OutputKind::colourMap) || outcome.files.Written(OutputKind::scene));
  EXPECT_EQ(outcome.files.ProblemOf(OutputKind::array), WriteProblem::notAFile);
  EXPECT_EQ(outcome.files.ProblemOf(OutputKind::colourMap), WriteProblem::keptWithTheOthers);
  EXPECT_EQ(outcome.files.ProblemOf(OutputKind::scene), WriteProblem::keptWithTheOthers);
  EXPECT_EQ(lastReport_,
            u"color map :  sky_cm.inc could not be written \r"
            u"map array :  sky.inc could not be written \r"
            u"POV file  :   POV_sky.pov could not be written \r");
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"sky.inc", "sky.png"}));

  // Over an earlier export whose scene cannot be replaced, its include files
  // stay as they were too.
  fs::remove(Path("sky.inc"));
  PutFile(Path("sky.inc"), "earlier array");
  PutFile(Path("sky_cm.inc"), "earlier map");
  fs::create_directory(Path("POV_sky.pov"));
  const ExportResult again = Run(PathText("sky.png"));
  EXPECT_EQ(again.files.ProblemOf(OutputKind::scene), WriteProblem::notAFile);
  EXPECT_EQ(again.files.ProblemOf(OutputKind::array), WriteProblem::keptWithTheOthers);
  EXPECT_EQ(FileContents(Path("sky.inc")), "earlier array");
  EXPECT_EQ(FileContents(Path("sky_cm.inc")), "earlier map");
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"POV_sky.pov", "sky.inc", "sky.png", "sky_cm.inc"}))
      << "no temporary file is left";
}

// A file name is bytes: under the C locale, which has no letter beyond
// ASCII, the include line still carries the bytes the file is named with,
// not "?" for each letter the locale lacks.
TEST_F(ExportRunTest, TheIncludeCarriesTheNamesOwnBytesInAnyLocale) {
  WriteRgbPng(Path("K\xC3\xA4se.png"), PatternRows(2, 2));
  const Text picture = PathText("K\xC3\xA4se.png");
  const int status = ExitStatusInChild([&] {
    std::setlocale(LC_ALL, "C");
    ExportOptions options;
    options.pathRules = PathRules::posix;
    DiskFileSystem disk;
    return Export(picture, options, disk).files.Written(OutputKind::scene) ? 0 : 11;
  });
  ASSERT_EQ(status, 0);
  EXPECT_NE(FileContents(Path("POV_K\xC3\xA4se.pov")).find("#include \"K\xC3\xA4se_cm.inc\"\r\n"), std::string::npos);
}

// A file that the system cuts short (here: beyond the largest file the
// process may write) is not reported as created, and neither it nor the
// others replace the earlier ones.
TEST_F(ExportRunTest, AShortWriteIsReported) {
  WriteRgbPng(Path("long.png"), PatternRows(40, 2));
  PutFile(Path("long.inc"), "earlier array");
  const Text picture = PathText("long.png");
  const int status = ExitStatusInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{500, 500};  // room for the scene, not for 40 entries
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    DiskFileSystem disk;
    const ExportResult outcome = Export(picture, {}, disk);
    const bool reported = ReportText(outcome.state, outcome.files, outcome.names) == u"color map :  long_cm.inc could not be written \r"
                                                u"map array :  long.inc could not be written \r"
                                                u"POV file  :   POV_long.pov could not be written \r";
    const bool told = outcome.files.ProblemOf(OutputKind::array) == WriteProblem::diskFull &&
                      outcome.files.ProblemOf(OutputKind::scene) == WriteProblem::keptWithTheOthers;
    return reported && told && !outcome.files.Written(OutputKind::scene) && !outcome.files.Written(OutputKind::array) ? 0 : 11;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileContents(Path("long.inc")), "earlier array");
  EXPECT_FALSE(fs::exists(Path("long_cm.inc")));
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"long.inc", "long.png"})) << "no temporary file is left";
}

}  // namespace
}  // namespace huestrip
