#include "platform/win32/wildcards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

TEST(Wildcards, OnlyStarAndQuestionMarkMakeAPattern) {
  EXPECT_TRUE(IsFilePattern(u"*.png"));
  EXPECT_TRUE(IsFilePattern(u"C:\\pictures\\sky?.bmp"));
  EXPECT_FALSE(IsFilePattern(u"sky[1].png"));  // brackets are part of Windows names
  EXPECT_FALSE(IsFilePattern(u"C:\\pictures\\sky.png"));
  EXPECT_FALSE(IsFilePattern(u""));
}

TEST(Wildcards, HelpSwitchesBeforeTheEndOfOptions) {
  const struct {
    std::vector<Text> given;
    std::vector<Text> taken;
  } cases[] = {
      {{u"/?"}, {u"--help"}},
      {{u"/h"}, {u"--help"}},
      {{u"/H"}, {u"--help"}},
      {{u"/help"}, {u"--help"}},
      {{u"/HeLp"}, {u"--help"}},
      {{u"--srgb", u"/h", u"sky.png"}, {u"--srgb", u"--help", u"sky.png"}},
      // Not a switch: longer, shorter, or after the end of the options.
      {{u"/hx", u"/", u"/helpme", u"-h", u"h"}, {u"/hx", u"/", u"/helpme", u"-h", u"h"}},
      {{u"--", u"/h", u"/?"}, {u"--", u"/h", u"/?"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CliArguments(c.given), c.taken) << Utf8FromText(c.given.front());
}

// A folder of mixed pictures and names that a careless match would take:
// other cases, brackets, a longer extension (whose 8.3 short name ends
// ".PNG"), a folder named like a picture.
class WildcardsTest : public testing::Test {
 protected:
  WildcardsTest() {
    for (const wchar_t* name : {L"b.png", L"A.png", L"c.PNG", L"a[1].png", L"sky.pngx", L"sky.png.bak", L"photo.jpg",
                                L"J\u00fcrgen.png", L"notes"})
      PutFile(folder_.Path(name), "x");
    std::filesystem::create_directory(folder_.Path(L"folder.png"));
  }

  // The names matched, without the folder part they share.
  std::vector<Text> Names(const std::wstring& pattern) const {
    const Text prefix = folder_.PathText(L"");
    std::vector<Text> names;
    for (const Text& path : FilesMatching(folder_.PathText(pattern))) {
      EXPECT_EQ(path.substr(0, prefix.size()), prefix) << Utf8FromText(path);
      names.push_back(path.substr(prefix.size()));
    }
    return names;
  }

  TemporaryFolder folder_{"huestrip-win32"};
};

TEST_F(WildcardsTest, MatchesNamesAsDirListsThem) {
  const struct {
    const wchar_t* pattern;
    std::vector<Text> names;
  } cases[] = {
      // Sorted by upper-cased name; "." comes before "[".
      {L"*.png", {u"A.png", u"a[1].png", u"b.png", u"c.PNG", u"J\u00fcrgen.png"}},
      {L"?.png", {u"A.png", u"b.png", u"c.PNG"}},
      {L"a[1]*", {u"a[1].png"}},  // "[" is a letter, not a set
      {L"sky.*", {u"sky.png.bak", u"sky.pngx"}},
      {L"*.jpg", {u"photo.jpg"}},
      {L"*.gif", {}},
      {L"*", {u"A.png", u"a[1].png", u"b.png", u"c.PNG", u"J\u00fcrgen.png", u"notes", u"photo.jpg", u"sky.png.bak",
              u"sky.pngx"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(c.pattern), c.names) << testing::PrintToString(std::wstring(c.pattern));
}

TEST_F(WildcardsTest, KeepsTheFolderPartAsGiven) {
  const Text folder = folder_.PathText(L"");
  // The folder named with slashes instead of backslashes stays so.
  Text slashed = folder;
  for (char16_t& unit : slashed)
    if (unit == u'\\') unit = u'/';
  EXPECT_EQ(FilesMatching(slashed + u"photo.j?g"), std::vector<Text>{slashed + u"photo.jpg"});
  EXPECT_EQ(FilesMatching(folder + u"missing\\*.png"), std::vector<Text>{}) << "a folder that is not there";
  EXPECT_EQ(FilesMatching(folder + u"*\\*.png"), std::vector<Text>{}) << "wildcards only in the last part";
}

}  // namespace
}  // namespace huestrip
