#include <gtest/gtest.h>

#include "app/export.h"
#include "support/worked_paths.h"

namespace huestrip {
namespace {

// The base name is the file name without its last four units, whatever they
// are; the three output names follow from it.
TEST(DeriveExportNames, BaseNameFromTheFileNamePart) {
  for (const WorkedPath& c : kWorkedPaths) {
    const ExportNames names = DeriveExportNames(c.path, PathRules::windows);
    EXPECT_EQ(names.baseName, c.baseName) << testing::PrintToString(Text(c.path));
    EXPECT_EQ(names.PathOf(OutputKind::array), names.directory + c.baseName + u".inc");
    EXPECT_EQ(names.PathOf(OutputKind::colourMap), names.directory + c.baseName + u"_cm.inc");
    EXPECT_EQ(names.PathOf(OutputKind::scene), names.directory + u"POV_" + c.baseName + u".pov");
  }
}

TEST(DeriveExportNames, PosixRulesKeepEveryUnitOfTheName) {
  const ExportNames names = DeriveExportNames(u"/pics/a\\b|\"c.png", PathRules::posix);
  EXPECT_EQ(names.directory, u"/pics/");
  EXPECT_EQ(names.fileName, u"a\\b|\"c.png");
  EXPECT_EQ(names.baseName, u"a\\b|\"c");
  EXPECT_EQ(names.PathOf(OutputKind::scene), u"/pics/POV_a\\b|\"c.pov");
}

// An output folder is joined with its system's separator, whether or not it
// ends in one; a slash at the end of a Windows folder becomes a backslash.
TEST(DeriveExportNames, AnOutputFolderEndsInItsSeparator) {
  const struct {
    PathRules rules;
    const char16_t* picture;
    const char16_t* folder;
    const char16_t* colourMap;
  } cases[] = {
      {PathRules::posix, u"/pics/sky.png", u"/maps", u"/maps/sky_cm.inc"},
      {PathRules::posix, u"/pics/sky.png", u"/maps/", u"/maps/sky_cm.inc"},
      {PathRules::windows, u"C:\\pics\\sky.png", u"D:\\maps", u"D:\\maps\\sky_cm.inc"},
      {PathRules::windows, u"C:\\pics\\sky.png", u"D:\\maps/", u"D:\\maps\\sky_cm.inc"},
      {PathRules::windows, u"C:\\pics\\sky.png", u"D:\\", u"D:\\sky_cm.inc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeriveExportNames(c.picture, c.rules, c.folder).PathOf(OutputKind::colourMap), c.colourMap)
        << testing::PrintToString(Text(c.folder));
  }
}

}  // namespace
}  // namespace huestrip
