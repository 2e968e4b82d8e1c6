/*
 * Checks how a path splits into folder part and file name, under the rules for Windows paths and
 * those for POSIX, and how MidText cuts a piece out of a text. The folder part keeps its closing
 * separator, which lets the two parts join to the path again.
 */
#include "text/path_text.h"

#include <gtest/gtest.h>

#include "support/worked_paths.h"

namespace huestrip {
namespace {

struct PathCase {
  const char16_t* path;
  const char16_t* directory;
  const char16_t* fileName;
};

TEST(PathText, WorkedExamples) {
  for (const WorkedPath& c : kWorkedPaths) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << "path " << testing::PrintToString(Text(c.path));
    EXPECT_EQ(FileNamePart(c.path), c.fileName) << "path " << testing::PrintToString(Text(c.path));
  }
}

TEST(PathText, PartsJoinToThePath) {
  for (const Text path : {u"C:\\maps\\sunset.png", u"a/b\\c/d", u"plain", u"/", u"x/"})
    EXPECT_EQ(DirectoryPart(path) + FileNamePart(path), path);
}

// On POSIX systems only the slash separates folders; quotes, backslashes and
// vertical bars are ordinary units of a name.
TEST(PathText, PosixRules) {
  const PathCase cases[] = {
      {u"/home/ann/ramp.png", u"/home/ann/", u"ramp.png"},
      {u"/pics/a|b/sky.png", u"/pics/a|b/", u"sky.png"},
      {u"/pics/holiday\"2024.png", u"/pics/", u"holiday\"2024.png"},
      {u"\"/pics/q.png", u"\"/pics/", u"q.png"},
      {u"/pics/back\\slash.png", u"/pics/", u"back\\slash.png"},
      {u"c\\d/e.png", u"c\\d/", u"e.png"},
      {u"plain.png", u"", u"plain.png"},
      {u"/pics/", u"/pics/", u""},
      {u"", u"", u""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(PosixDirectoryPart(c.path), c.directory) << "path " << testing::PrintToString(Text(c.path));
    EXPECT_EQ(PosixFileNamePart(c.path), c.fileName) << "path " << testing::PrintToString(Text(c.path));
    // Under these rules no unit is dropped, so the parts join for quotes and bars as well.
    EXPECT_EQ(PosixDirectoryPart(c.path) + PosixFileNamePart(c.path), c.path);
  }
}

TEST(PathText, MidText) {
  const Text text = u"abcdef";
  // Positions count from 1. A start below 1 is taken as 1 without shortening the count, so -5 with
  // 2 still gives two units.
  EXPECT_EQ(MidText(text, 3, 2), u"cd");
  EXPECT_EQ(MidText(text, 0, 2), u"ab");
  EXPECT_EQ(MidText(text, -5, 2), u"ab");
  EXPECT_EQ(MidText(text, 5, 10), u"ef");
  EXPECT_EQ(MidText(text, 6, 1), u"f");
  EXPECT_EQ(MidText(text, 7, 1), u"");
  EXPECT_EQ(MidText(text, 2, -1), u"");
  EXPECT_EQ(MidText(text, 1, 0), u"");
  EXPECT_EQ(MidText(u"", 1, 3), u"");
  EXPECT_EQ(MidText(text, INT64_MIN, INT64_MAX), text);
  // Adding start and count would overflow here, so the end must be found by comparing with what is
  // left.
  EXPECT_EQ(MidText(text, INT64_MAX, 1), u"");
}

}  // namespace
}  // namespace huestrip
