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

// The texts name the files from the working folder, whole, while the system
// opens them by the names as given: a relative name, with or without a
// folder, becomes the working folder's; a whole path stays as it is. The
// names shown are those of the picture and the output folder taken whole.
TEST(NameOutputs, ShownFromTheWorkingFolderOpenedAsGiven) {
  const struct {
    const char16_t* workingFolder;
    const char16_t* picture;
    const char16_t* outputFolder;
    const char16_t* directory;  // shown
    const char16_t* colourMap;  // shown
    const char16_t* opened;     // the colour map's, as the system opens it
  } cases[] = {
      {u"/home/u/", u"sky.png", u"", u"/home/u/", u"/home/u/sky_cm.inc", u"sky_cm.inc"},
      {u"/home/u/", u"pics/sky.png", u"", u"/home/u/pics/", u"/home/u/pics/sky_cm.inc", u"pics/sky_cm.inc"},
      {u"/home/u/", u"/pics/sky.png", u"", u"/pics/", u"/pics/sky_cm.inc", u"/pics/sky_cm.inc"},
      {u"/home/u/", u"sky.png", u"maps", u"/home/u/", u"/home/u/maps/sky_cm.inc", u"maps/sky_cm.inc"},
      {u"/home/u/", u"pics/sky.png", u"/maps/", u"/home/u/pics/", u"/maps/sky_cm.inc", u"/maps/sky_cm.inc"},
      {u"", u"sky.png", u"", u"", u"sky_cm.inc", u"sky_cm.inc"},
  };
  for (const auto& c : cases) {
    ExportOptions options;
    options.pathRules = PathRules::posix;
    options.workingFolder = c.workingFolder;
    options.outputFolder = c.outputFolder;
    const OutputNames names = NameOutputs(c.picture, options);
    const std::string name = testing::PrintToString(Text(c.picture)) + " in " + testing::PrintToString(Text(c.outputFolder));
    EXPECT_EQ(names.shown.directory, c.directory) << name;
    EXPECT_EQ(names.shown.PathOf(OutputKind::colourMap), c.colourMap) << name;
    EXPECT_EQ(names.opened[static_cast<std::size_t>(OutputKind::colourMap)], c.opened) << name;
    const auto whole = [&](const Text& path) {
      return path.empty() || path.front() == u'/' ? path : c.workingFolder + path;
    };
    const ExportNames taken = DeriveExportNames(whole(c.picture), PathRules::posix, whole(c.outputFolder));
    EXPECT_EQ(names.shown.picture, taken.picture) << name;
    EXPECT_EQ(names.shown.fileName, taken.fileName) << name;
    EXPECT_EQ(names.shown.baseName, taken.baseName) << name;
    EXPECT_EQ(names.shown.paths, taken.paths) << name;
  }
}

}  // namespace
}  // namespace huestrip
