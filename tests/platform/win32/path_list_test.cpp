#include "platform/win32/path_list.h"

#include <gtest/gtest.h>

#include "text/utf_text.h"

namespace huestrip {
namespace {

const Text kFolder = u"C:\\Program Files\\huestrip";

TEST(PathList, AddsTheFolderOnceAtTheEnd) {
  const struct {
    Text path;
    Text added;
  } cases[] = {
      {u"", kFolder},
      {u"C:\\Windows", u"C:\\Windows;" + kFolder},
      {u"C:\\Windows;", u"C:\\Windows;" + kFolder},
      // Already there, in another case, with a closing backslash or quoted.
      {u"C:\\Windows;" + kFolder, u"C:\\Windows;" + kFolder},
      {u"c:\\program files\\HUESTRIP\\;C:\\Windows", u"c:\\program files\\HUESTRIP\\;C:\\Windows"},
      {u"\"C:\\Program Files\\huestrip\";C:\\Windows", u"\"C:\\Program Files\\huestrip\";C:\\Windows"},
      // A folder whose name starts with the same letters is another one.
      {u"C:\\Program Files\\huestrip2", u"C:\\Program Files\\huestrip2;" + kFolder},
  };
  for (const auto& c : cases) EXPECT_EQ(PathWithFolder(c.path, kFolder), c.added) << Utf8FromText(c.path);
}

TEST(PathList, RemovesExactlyThatEntry) {
  const struct {
    Text path;
    Text kept;
  } cases[] = {
      {kFolder, u""},
      {u"C:\\Windows;" + kFolder, u"C:\\Windows"},
      {kFolder + u";C:\\Windows", u"C:\\Windows"},
      {u"C:\\Windows;" + kFolder + u";%USERPROFILE%\\bin", u"C:\\Windows;%USERPROFILE%\\bin"},
      {u"C:\\Windows;C:\\PROGRAM FILES\\HUESTRIP\\", u"C:\\Windows"},
      // Not there: unchanged to the unit, empty entries included.
      {u"C:\\Windows;;C:\\Program Files\\huestrip2;", u"C:\\Windows;;C:\\Program Files\\huestrip2;"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathWithoutFolder(c.path, kFolder), c.kept) << Utf8FromText(c.path);
}

// A PATH of 2,000 characters and more, longer than the installer's own
// strings: added to and taken back whole.
TEST(PathList, LongPathKeptWhole) {
  Text path;
  for (int i = 0; path.size() < 2000; ++i) path += u"C:\\Tools\\a rather long folder name " + Text(1, u'a' + i % 26) + u";";
  path += u"%SystemRoot%\\system32";
  const Text added = PathWithFolder(path, kFolder);
  EXPECT_EQ(added, path + u";" + kFolder);
  EXPECT_EQ(PathWithoutFolder(added, kFolder), path);
}

}  // namespace
}  // namespace huestrip
