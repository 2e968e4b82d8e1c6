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

}  // namespace
}  // namespace huestrip
