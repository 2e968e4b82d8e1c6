#include "platform/cli/cli_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_pictures.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class RecordingPlatform final : public CliPlatform {
 public:
  explicit RecordingPlatform(Text currentFolder) : currentFolder_(std::move(currentFolder)) {}
  void WriteOut(const Text& line) override { out.push_back(line); }
  void WriteError(const Text& line) override { err.push_back(line); }
  Text AbsolutePath(const Text& path) override {
    return !path.empty() && path.front() == u'/' ? path : currentFolder_ + u"/" + path;
  }

  bool ErrorMentions(const Text& piece) const {
    for (const Text& line : err)
      if (line.find(piece) != Text::npos) return true;
    return false;
  }

  std::vector<Text> out, err;

 private:
  Text currentFolder_;
};

class CliRunTest : public testing::Test {
 protected:
  CliRunTest() : folder_(temporary_.path()), folderText_(TextFromUtf8(folder_.string())) {}
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  int Run(const std::vector<Text>& arguments) { return RunCli(arguments, platform_); }

  testing_support::TemporaryFolder temporary_{"huestrip-cli"};
  fs::path folder_;
  Text folderText_;
  RecordingPlatform platform_{TextFromUtf8(fs::temp_directory_path().string())};
};

TEST_F(CliRunTest, Usage) {
  EXPECT_EQ(Run({}), kExitUsage);
  ASSERT_FALSE(platform_.err.empty());
  EXPECT_EQ(platform_.err.front().substr(0, 6), u"usage:");
  EXPECT_TRUE(platform_.out.empty());

  platform_.err.clear();
  EXPECT_EQ(Run({u"--frobnicate", u"x.png"}), kExitUsage);
  EXPECT_TRUE(platform_.ErrorMentions(u"unknown option --frobnicate"));

  EXPECT_EQ(Run({u"--help"}), kExitSuccess);
  EXPECT_EQ(platform_.out.front().substr(0, 6), u"usage:");
  EXPECT_EQ(Run({u"--"}), kExitUsage) << "no picture after the end of the options";
}

TEST_F(CliRunTest, ExportsEachPictureAndPrintsItsReport) {
  testing_support::WriteRgbPng(Path("-dash.png"), testing_support::PatternRows(3, 2));
  testing_support::WriteRgbPng(Path("b.png"), testing_support::PatternRows(2, 2));
  const Text relative = TextFromUtf8(folder_.filename().string()) + u"/b.png";
  EXPECT_EQ(Run({u"--", folderText_ + u"/-dash.png", relative}), kExitSuccess);
  EXPECT_TRUE(platform_.err.empty());
  EXPECT_EQ(platform_.out, (std::vector<Text>{u"color map :  -dash_cm.inc created ", u"map array :  -dash.inc created ",
                                              u"POV file  :   POV_-dash.pov created ",
                                              u"color map :  b_cm.inc created ", u"map array :  b.inc created ",
                                              u"POV file  :   POV_b.pov created "}));
  // A relative path is made absolute before it reaches the scene file.
  std::ifstream scene(Path("POV_b.pov"));
  std::string background, include;
  std::getline(scene, background);
  std::getline(scene, include);
  EXPECT_EQ(include, "#include \"" + Path("b_cm.inc") + "\"\r");
}

TEST_F(CliRunTest, ExitCodesAndProblems) {
  testing_support::WriteRgbPng(Path("good.png"), testing_support::PatternRows(2, 2));
  std::ofstream(Path("text.png")) << "not a picture at all";

  EXPECT_EQ(Run({u""}), kExitPictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u"an empty argument names no picture"));
  EXPECT_TRUE(platform_.out.empty()) << "nothing was exported for it";

  EXPECT_EQ(Run({folderText_ + u"/missing.png"}), kExitPictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u"missing.png: no such file"));
  EXPECT_TRUE(fs::exists(Path("missing.inc"))) << "the files are written all the same";

  EXPECT_EQ(Run({folderText_ + u"/text.png", folderText_ + u"/good.png"}), kExitPictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u"text.png: not a PNG, BMP, JPEG or icon file"));

  fs::remove(Path("good_cm.inc"));
  fs::create_directory(Path("good_cm.inc"));
  platform_.err.clear();
  EXPECT_EQ(Run({folderText_ + u"/missing.png", folderText_ + u"/good.png"}), kExitFileUnwritten)
      << "an unwritten file outweighs an unread picture";
  EXPECT_TRUE(platform_.ErrorMentions(u"good_cm.inc: could not be written: a folder or another kind of object stands there"));
  EXPECT_EQ(platform_.out.back(), u"POV file  :   POV_good.pov created ");
}

TEST_F(CliRunTest, WarnsWherePovRay37WillRefuse) {
  testing_support::WriteRgbPng(Path("wide.png"), testing_support::PatternRows(257, 2));
  testing_support::WriteRgbPng(Path("fits.png"), testing_support::PatternRows(256, 2));
  EXPECT_EQ(Run({folderText_ + u"/fits.png"}), kExitSuccess);
  EXPECT_TRUE(platform_.err.empty());
  EXPECT_EQ(Run({folderText_ + u"/wide.png"}), kExitSuccess) << "a warning changes no exit code";
  EXPECT_TRUE(platform_.ErrorMentions(u"257 colour-map entries"));
  EXPECT_TRUE(platform_.ErrorMentions(u"Blend_Map too long"));

  platform_.err.clear();
  testing_support::WriteRgbPng(Path("D\xC3\xA4mmerung.png"), testing_support::PatternRows(2, 2));
  EXPECT_EQ(Run({folderText_ + u"/D\u00E4mmerung.png"}), kExitSuccess);
  EXPECT_TRUE(platform_.ErrorMentions(u"POV_D\u00E4mmerung.pov: the include path holds characters beyond ASCII"));
}

}  // namespace
}  // namespace huestrip
