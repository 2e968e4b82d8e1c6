// The desktop report: its caption, its icon and the lines after the export's
// own report, from outcomes made here.

#include <gtest/gtest.h>

#include "platform/dialog_rules.h"

namespace huestrip {
namespace {

// Builds export outcomes by hand and holds the report that DesktopReportOf makes of each to an
// expected caption, icon, text and studio offer. A helper gives the outcome of a finished export
// of sky.png, and single cases then overwrite the fields they are about. Every case passes in the
// same export text, so the table holds just the lines expected after it.
ExportResult Written(bool array, bool colourMap, bool scene) {
  ExportResult outcome;
  outcome.names = DeriveExportNames(u"/pics/sky.png", PathRules::posix);
  // The state stays written even when all three flags are false; files.problems alone tells which
  // files failed.
  outcome.state = ExportState::written;
  outcome.files.tried = true;
  const auto problem = [](bool written) { return written ? WriteProblem::none : WriteProblem::failed; };
  // The order is array, colour map, scene, which the report prints as sky.inc, sky_cm.inc and
  // POV_sky.pov.
  outcome.files.problems = {problem(array), problem(colourMap), problem(scene)};
  // Far below the 256 entries of the colour-map warning, so only the case that raises the count
  // gets it.
  outcome.maps.colourMap.entries = 3;
  return outcome;
}

TEST(DesktopReport, CaptionIconReasonsWarningsAndFolder) {
  ExportResult readOnly = Written(false, false, false);
  readOnly.files.problems = {WriteProblem::keptWithTheOthers, WriteProblem::keptWithTheOthers, WriteProblem::noPermission};
  // Starts from a default outcome, not from Written: no file was tried, so the report names the
  // picture and none of the three files.
  ExportResult unread;
  unread.names = DeriveExportNames(u"/pics/sky.png", PathRules::posix);
  unread.read.problem = LoadProblem::damagedData;
  ExportResult wide = Written(true, true, true);
  wide.maps.colourMap.entries = 600;
  ExportResult flat = Written(true, true, true);
  flat.read.size.width = 4;
  flat.read.size.height = 2;
  flat.read.line.content = LineContent::oneColour;
  flat.read.line.index = 1;
  // The report gives channels as fractions of 255: 128 / 255 = 0.50196, printed as 0.502.
  flat.read.line.firstColour = {128, 128, 128};
  ExportResult cyrillic = Written(true, true, true);
  // The name is five Cyrillic letters. None survives in the identifier CM______, which brings a
  // warning line but leaves the caption and icon of a success.
  cyrillic.names = DeriveExportNames(u"/pics/\u0437\u0430\u043a\u0430\u0442.png", PathRules::posix);
  const struct {
    const char* name;
    ExportResult outcome;
    const char16_t* caption;
    MessageIcon icon;
    Text added;
  } cases[] = {
      {"all written", Written(true, true, true), u"files created", MessageIcon::none, u"\rfolder    :  /pics/\r"},
      {"a read-only scene", readOnly, u"not all files were created", MessageIcon::warning,
       u"\r/pics/sky.inc: could not be written: kept back, since another of the three files could not be written\r"
       u"/pics/sky_cm.inc: could not be written: kept back, since another of the three files could not be written\r"
       u"/pics/POV_sky.pov: could not be written: no permission to write there\r"
       u"\rfolder    :  /pics/\r"},
      {"a damaged picture", unread, u"not all files were created", MessageIcon::warning,
       u"\r/pics/sky.png: damaged picture data\r\rfolder    :  /pics/\r"},
      {"600 entries", wide, u"POV-Ray 3.7 will not read this colour map", MessageIcon::warning,
       u"\rwarning: /pics/sky_cm.inc: 600 colour-map entries; POV-Ray 3.7 allows at most 256 and stops with"
       u" \"Blend_Map too long\" (3.8 and later accept it)\r"
       u"\rTo get a map that POV-Ray 3.7 reads, press \"Open in huestrip Studio\": the studio fits the ramp into at"
       u" most 256 entries, and its Export writes the files again (or run huestrip-cli --entries 256 on the"
       u" picture). POV-Ray 3.8 and later read this map as it is.\r\rfolder    :  /pics/\r"},
      {"a name beyond ASCII that the identifier loses", cyrillic, u"files created", MessageIcon::none,
       u"\rwarning: /pics/\u0437\u0430\u043a\u0430\u0442_cm.inc: its identifier CM______ keeps no letter of the"
       u" picture's name, so the map of another picture named in such letters, of as many characters, clashes with it"
       u" in one scene; --name gives it a name of your own\r\rfolder    :  /pics/\r"},
      {"a line of one colour", flat, u"files created", MessageIcon::none,
       u"\rwarning: sky.png: row 1 is one colour (0.502, 0.502, 0.502)\r\rfolder    :  /pics/\r"},
  };
  for (const auto& c : cases) {
    const DesktopReport report = DesktopReportOf(c.outcome, u"the export's report\r");
    EXPECT_EQ(report.caption, c.caption) << c.name;
    EXPECT_EQ(report.icon, c.icon) << c.name;
    EXPECT_EQ(report.text, u"the export's report\r" + c.added) << c.name;
    // The expected offer follows from the caption, so of these cases only the one with 600 entries
    // wants it. Text() makes this a comparison of characters, not of addresses.
    EXPECT_EQ(report.offerStudio, c.caption == Text(kPovRay37ReportCaption)) << c.name;
  }
}

}  // namespace
}  // namespace huestrip
