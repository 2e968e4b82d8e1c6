#include "text/path_text.h"

#include <gtest/gtest.h>

namespace huestrip {
namespace {

struct PathCase {
  const char16_t* path;
  const char16_t* directory;
  const char16_t* fileName;
};

// Each path split by one system's rules.
template <std::size_t kCount>
void ExpectParts(const PathCase (&cases)[kCount], Text (*directoryPart)(const Text&),
                 Text (*fileNamePart)(const Text&)) {
  for (const PathCase& c : cases) {
    EXPECT_EQ(directoryPart(c.path), c.directory) << "path " << testing::PrintToString(Text(c.path));
    EXPECT_EQ(fileNamePart(c.path), c.fileName) << "path " << testing::PrintToString(Text(c.path));
  }
}

TEST(PathText, WorkedExamples) {
  const PathCase cases[] = {
      {u"C:\\maps\\sunset.png", u"C:\\maps\\", u"sunset.png"},
      {u"C:\\maps\\Sunset.PNG", u"C:\\maps\\", u"Sunset.PNG"},
      {u"C:\\maps\\photo.jpeg", u"C:\\maps\\", u"photo.jpeg"},
      {u"C:\\maps\\sky", u"C:\\maps\\", u"sky"},
      {u"D:\\x.png", u"D:\\", u"x.png"},
      {u"C:/maps/sunset.png", u"C:/maps/", u"sunset.png"},
      {u"C:\\maps/sub\\a.png", u"C:\\maps/sub\\", u"a.png"},
      {u"C:\\maps\\", u"C:\\maps\\", u""},
      {u"sunset.png", u"", u"sunset.png"},
      {u"C:sunset.png", u"", u"C:sunset.png"},
      {u"C:\\a|b\\c.png", u"C:\\", u"c.png"},
      {u"/home/ann/ramp.png", u"/home/ann/", u"ramp.png"},
      // Quotes around a path are not part of it.
      {u"\"C:\\maps\\sunset.png\"", u"C:\\maps\\", u"sunset.png"},
      {u"\"", u"", u""},
      {u"", u"", u""},
      // Only a leading quote is special to DirectoryPart; any quote ends the
      // file-name part.
      {u"C:\\a\"b\\c", u"C:\\a\"b\\", u"c"},
      {u"C:\\a\\b\"c", u"C:\\a\\", u"b"},
  };
  ExpectParts(cases, &DirectoryPart, &FileNamePart);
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
  ExpectParts(cases, &PosixDirectoryPart, &PosixFileNamePart);
  for (const PathCase& c : cases) EXPECT_EQ(PosixDirectoryPart(c.path) + PosixFileNamePart(c.path), c.path);
}

TEST(PathText, MidText) {
  const Text text = u"abcdef";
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
  EXPECT_EQ(MidText(text, INT64_MAX, 1), u"");
}

}  // namespace
}  // namespace huestrip
