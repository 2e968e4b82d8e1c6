// huestrip-cli's command line: what each option sets, every usage problem,
// and that a problem or a bad output folder leaves every file alone.

#include "platform/cli/cli_options.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/output_texts.h"
#include "platform/cli/cli_run.h"
#include "pattern_pictures.h"
#include "support/disk_files.h"
#include "support/recording_platform.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

// Each expectation parses a line of its own and compares one field, so a failure points at a
// single option. The arguments start after the program's name, and the "x" in many of them is
// merely a picture's name, which parsing alone doesn't open.
TEST(CliOptions, WhatEachOptionSets) {
  // Checks the action before handing the command back, so a line refused by mistake fails with its
  // problem's text and not just with a puzzling value. It has to be EXPECT: an ASSERT returns
  // without a value, which a lambda that gives back a command cannot do.
  const auto parse = [](std::vector<Text> arguments) {
    const CliCommand command = ParseCliArguments(arguments);
    EXPECT_EQ(command.action, CliAction::exportPictures) << Utf8FromText(command.problem);
    return command;
  };
  // A line with nothing but a picture pins down the defaults. Changing one of them changes what
  // existing command lines produce, so it should show up here first.
  const CliCommand none = parse({u"a.png"});
  EXPECT_EQ(none.options.colourSpace, ColourSpace::plain);
  EXPECT_EQ(none.options.alpha, AlphaOutput::none);
  EXPECT_EQ(none.options.sample.line, SampleLine::row);
  EXPECT_FALSE(none.options.sample.index);
  EXPECT_TRUE(none.options.outputFolder.empty());
  EXPECT_FALSE(none.options.fit.tolerance || none.options.fit.entries || none.options.fit.deltaE);
  EXPECT_TRUE(none.options.name.empty());
  EXPECT_EQ(none.options.sample.band, 1);
  EXPECT_EQ(none.options.channelDecimals, 3);
  EXPECT_FALSE(none.options.applyColourProfile);
  EXPECT_EQ(none.options.formats, FormatSet::Of({OutputFormat::pov}));
  // The result is compared as a set, so the order in the list must not matter: "svg,pov" gives the
  // same set as pov followed by svg. The longest case holds seven formats and leaves out pov,
  // because pov and pov38 exclude each other.
  const struct {
    Text list;
    FormatSet formats;
  } formatCases[] = {
      {u"pov38", FormatSet::Of({OutputFormat::pov38})},
      {u"svg,pov", FormatSet::Of({OutputFormat::pov, OutputFormat::svg})},
      {u"mpl,cpt,blender,ggr,css,svg,pov38",
       FormatSet::Of({OutputFormat::pov38, OutputFormat::svg, OutputFormat::css, OutputFormat::ggr,
                      OutputFormat::blender, OutputFormat::cpt, OutputFormat::mpl})},
  };
  for (const auto& c : formatCases) EXPECT_EQ(parse({u"--format", c.list, u"a.png"}).options.formats, c.formats);
  EXPECT_FALSE(none.options.linearLight);
  // --linear-light stands before the --format and --srgb it depends on, so that check has to wait
  // until the whole line has been read.
  EXPECT_TRUE(parse({u"--linear-light", u"--format=pov38", u"--srgb", u"a.png"}).options.linearLight);

  // Options and pictures may be mixed: a.png stands between options and those after it still
  // count. The "--" ends the options, which makes the "--row" behind it a picture instead of a
  // second choice beside --column 7.
  const CliCommand all = parse({u"--srgb", u"--alpha", u"filter", u"a.png", u"--column", u"7", u"--output-dir",
                                u"out", u"--tolerance", u"0.5", u"--entries", u"256", u"--name", u"Dusk_2", u"--",
                                u"--row", u"-"});
  EXPECT_EQ(all.options.colourSpace, ColourSpace::srgb);
  EXPECT_EQ(all.options.alpha, AlphaOutput::filter);
  EXPECT_EQ(all.options.sample.line, SampleLine::column);
  EXPECT_EQ(all.options.sample.index, 7);
  EXPECT_EQ(all.options.outputFolder, u"out");
  EXPECT_EQ(all.options.fit.tolerance, 0.5);
  EXPECT_EQ(all.options.fit.entries, 256);
  EXPECT_EQ(all.options.name, u"Dusk_2");
  EXPECT_EQ(all.pictures, (std::vector<Text>{u"a.png", u"--row", u"-"})) << "after --, and a lone -, are pictures";

  // The joined form splits at the first "=" only, so "--output-dir=a=b" names the folder "a=b".
  // Row 0, tolerance 255 and 2 entries are also the outermost values their ranges allow.
  const CliCommand joined = parse({u"--alpha=transmit", u"--row=0", u"--tolerance=255", u"--entries=2",
                                   u"--output-dir=a=b", u"x"});
  EXPECT_EQ(joined.options.alpha, AlphaOutput::transmit);
  EXPECT_EQ(joined.options.sample.index, 0);
  EXPECT_EQ(joined.options.fit.tolerance, 255.0);
  EXPECT_EQ(joined.options.fit.entries, 2);
  EXPECT_EQ(joined.options.outputFolder, u"a=b");
  // Zero is a valid tolerance, unlike a colour difference of zero, which the next test expects to
  // be refused. The point may also lead or trail, as in ".25" and "2."; only a point without
  // digits is no number.
  EXPECT_EQ(parse({u"--tolerance", u"0", u"x"}).options.fit.tolerance, 0.0);
  EXPECT_EQ(parse({u"--tolerance", u".25", u"x"}).options.fit.tolerance, 0.25);
  EXPECT_EQ(parse({u"--tolerance", u"2.", u"x"}).options.fit.tolerance, 2.0);
  EXPECT_EQ(parse({u"--tolerance", u"254.999", u"x"}).options.fit.tolerance, 254.999);
  // Leading zeros do not count against a value's size, and minus zero is zero.
  EXPECT_EQ(parse({u"--row", u"007", u"x"}).options.sample.index, 7);

  // The four numbers of --line keep the order in which they are typed, X0,Y0,X1,Y1: "0,12,300,7"
  // runs from column 0, row 12 to column 300, row 7.
  const CliCommand sampling = parse({u"--line", u"0,12,300,7", u"--band=16", u"--decimals", u"6", u"--icc", u"x"});
  EXPECT_EQ(sampling.options.sample.line, SampleLine::straight);
  EXPECT_EQ(sampling.options.sample.ends, (std::array<std::int64_t, 4>{0, 12, 300, 7}));
  EXPECT_EQ(sampling.options.sample.band, 16);
  EXPECT_EQ(sampling.options.channelDecimals, 6);
  EXPECT_TRUE(sampling.options.applyColourProfile);
  EXPECT_EQ(parse({u"--band", u"1", u"--row", u"3", u"x"}).options.sample.band, 1);
  EXPECT_EQ(parse({u"--decimals", u"3", u"x"}).options.channelDecimals, 3);
  EXPECT_EQ(parse({u"--entries", u"000000000000000000002", u"x"}).options.fit.entries, 2);
  // 401 digits, where a signed 64-bit integer holds 19 at most, yet the value is 9. Whether a
  // number is too large must therefore be judged without its leading zeros, not by the length of
  // the text.
  EXPECT_EQ(parse({u"--column", Text(400, u'0') + u"9", u"x"}).options.sample.index, 9);
  // A minus sign alone does not make a value negative: "-0" and "-000" are zero and pass, while
  // "-1" is refused.
  EXPECT_EQ(parse({u"--row", u"-0", u"x"}).options.sample.index, 0);
  EXPECT_EQ(parse({u"--row=-000", u"x"}).options.sample.index, 0);
  EXPECT_EQ(parse({u"--tolerance", u"-0", u"x"}).options.fit.tolerance, 0.0);
  EXPECT_EQ(parse({u"--tolerance", u"-0.000", u"x"}).options.fit.tolerance, 0.0);
  EXPECT_EQ(parse({u"--tolerance", u"0000000000000000000000000255", u"x"}).options.fit.tolerance, 255.0);
  // This is 10^-401, far below the smallest double, so it reads as 0, and 0 is a tolerance. The
  // same digits given to --delta-e are a usage problem, since that bound must lie above 0.
  EXPECT_EQ(parse({u"--tolerance", u"0." + Text(400, u'0') + u"1", u"x"}).options.fit.tolerance, 0.0);
  EXPECT_EQ(parse({u"--delta-e", u"2.3", u"x"}).options.fit.deltaE, 2.3);
  // 100 is the largest colour difference taken, and it may stand beside a tolerance: the two
  // bounds do not exclude each other.
  EXPECT_EQ(parse({u"--delta-e=100", u"--tolerance", u"2", u"x"}).options.fit.deltaE, 100.0);
  EXPECT_EQ(parse({u"--delta-e", u"0.001", u"x"}).options.fit.deltaE, 0.001);

  // --help settles the action even though an unknown option follows it. These lines call the
  // parser directly because the lambda above insists on an export.
  EXPECT_EQ(ParseCliArguments({u"--help", u"--bogus"}).action, CliAction::showHelp);
  EXPECT_EQ(ParseCliArguments({u"-h"}).action, CliAction::showHelp);
  EXPECT_EQ(ParseCliArguments({u"--version"}).action, CliAction::showVersion);
}

// The messages are compared whole, so rewording one in the parser means changing its row here.
// Where a value breaks two rules the row also fixes which is named: --entries -3 is negative as
// well as below 2, and is reported as negative.
TEST(CliOptions, UsageProblemsNameTheProblem) {
  const struct {
    // The "x" supplies a picture, so the fault under test is the only one on the line. Where a
    // value is missing the option comes last, behind the "x"; in front of it, it would take the
    // "x" as its value.
    std::vector<Text> arguments;
    // Values are repeated as typed, never reformatted: "-0002" and "1000." come back with their
    // zeros and their point. For --line and --format a faulty item is quoted alone, as "4x" from
    // "1,2,3,4x", but a wrong count of numbers quotes the whole list.
    Text problem;
  } cases[] = {
      {{u"--frobnicate", u"x"}, u"unknown option --frobnicate"},
      {{u"--srgb=yes", u"x"}, u"--srgb takes no value"},
      {{u"x", u"--row"}, u"--row needs a value"},
      {{u"--row", u"abc", u"x"}, u"--row: \"abc\" is not a number"},
      {{u"--row", u"", u"x"}, u"--row: \"\" is not a number"},
      {{u"--row", u"1.5", u"x"}, u"--row: \"1.5\" is not a number"},
      {{u"--row", u"-1", u"x"}, u"--row: -1 is negative"},
      {{u"--column=-4", u"x"}, u"--column: -4 is negative"},
      {{u"--row", u"9999999999999999999", u"x"}, u"--row: 9999999999999999999 is too large"},
      {{u"--entries", u"1", u"x"}, u"--entries: 1 is below 2"},
      {{u"--entries", u"0", u"x"}, u"--entries: 0 is below 2"},
      {{u"--entries", u"two", u"x"}, u"--entries: \"two\" is not a number"},
      {{u"--entries", u"-3", u"x"}, u"--entries: -3 is negative"},
      {{u"x", u"--tolerance"}, u"--tolerance needs a value"},
      {{u"--tolerance=", u"x"}, u"--tolerance: \"\" is not a number"},
      {{u"--tolerance", u"255.01", u"x"}, u"--tolerance: 255.01 is above 255"},
      {{u"--tolerance", u"-0.5", u"x"}, u"--tolerance: -0.5 is negative"},
      {{u"--tolerance", u"-0." + Text(400, u'0') + u"1", u"x"}, u"--tolerance: -0." + Text(400, u'0') + u"1 is negative"},
      // Beyond what a double holds: from_chars reports it out of range and
      // would leave 0.
      {{u"--tolerance", Text(400, u'9'), u"x"}, u"--tolerance: " + Text(400, u'9') + u" is above 255"},
      {{u"--tolerance", u"1000.", u"x"}, u"--tolerance: 1000. is above 255"},
      {{u"--delta-e", u"0", u"x"}, u"--delta-e: 0 is not above 0"},
      {{u"--delta-e", u"-0.0", u"x"}, u"--delta-e: -0.0 is not above 0"},
      {{u"--delta-e", u"0." + Text(400, u'0') + u"1", u"x"}, u"--delta-e: 0." + Text(400, u'0') + u"1 is not above 0"},
      {{u"--delta-e", u"100.5", u"x"}, u"--delta-e: 100.5 is above 100"},
      {{u"--delta-e", u"-1", u"x"}, u"--delta-e: -1 is negative"},
      {{u"--delta-e", u"1e2", u"x"}, u"--delta-e: \"1e2\" is not a number"},
      {{u"x", u"--delta-e"}, u"--delta-e needs a value"},
      {{u"--entries", u"-0002", u"x"}, u"--entries: -0002 is negative"},
      {{u"--entries", u"-0", u"x"}, u"--entries: -0 is below 2"},
      {{u"--row", u"0" + Text(19, u'9'), u"x"}, u"--row: 0" + Text(19, u'9') + u" is too large"},
      {{u"--tolerance", u"1e3", u"x"}, u"--tolerance: \"1e3\" is not a number"},
      {{u"--tolerance", u"nan", u"x"}, u"--tolerance: \"nan\" is not a number"},
      {{u"--tolerance", u"1.5.3", u"x"}, u"--tolerance: \"1.5.3\" is not a number"},
      {{u"--tolerance", u".", u"x"}, u"--tolerance: \".\" is not a number"},
      {{u"--tolerance", u"1,5", u"x"}, u"--tolerance: \"1,5\" is not a number"},
      {{u"--alpha", u"opaque", u"x"}, u"--alpha: \"opaque\" is neither transmit nor filter"},
      {{u"--output-dir", u"", u"x"}, u"--output-dir: an empty name names no folder"},
      {{u"--row", u"1", u"--column", u"2", u"x"}, u"--row and --column cannot be given together"},
      {{u"--srgb", u"--srgb", u"x"}, u"--srgb is given twice"},
      {{u"--row", u"1", u"--row=1", u"x"}, u"--row is given twice"},
      {{u"--alpha", u"filter", u"--alpha", u"transmit", u"x"}, u"--alpha is given twice"},
      {{u"--name", u"sky", u"x"},
       u"--name: \"sky\" is not allowed: a name is ASCII letters, digits and \"_\", starts with a letter, holds a "
       u"capital letter (POV-Ray's own words are all lowercase) and has at most 40 characters"},
      {{u"--name=", u"x"}, u"--name: \"\" is not allowed: " + DeclaredNameRuleText()},
      {{u"--name", u"2Sky", u"x"}, u"--name: \"2Sky\" is not allowed: " + DeclaredNameRuleText()},
      {{u"--band", u"0", u"x"}, u"--band: 0 is below 1"},
      {{u"--band", u"-2", u"x"}, u"--band: -2 is negative"},
      {{u"--band", u"wide", u"x"}, u"--band: \"wide\" is not a number"},
      {{u"--decimals", u"2", u"x"}, u"--decimals: 2 is below 3"},
      {{u"--decimals", u"7", u"x"}, u"--decimals: 7 is above 6"},
      {{u"--icc=yes", u"x"}, u"--icc takes no value"},
      {{u"--line", u"1,2,3", u"x"}, u"--line: \"1,2,3\" is not four numbers X0,Y0,X1,Y1"},
      {{u"--line", u"1,2,3,4,5", u"x"}, u"--line: \"1,2,3,4,5\" is not four numbers X0,Y0,X1,Y1"},
      {{u"--line", u"1,2,,4", u"x"}, u"--line: \"\" is not a number"},
      {{u"--line", u"1,-2,3,4", u"x"}, u"--line: -2 is negative"},
      {{u"--line", u"1,2,3,4x", u"x"}, u"--line: \"4x\" is not a number"},
      {{u"--line", u"0,0,1,1", u"--row", u"2", u"x"}, u"--line and --row cannot be given together"},
      {{u"--column", u"2", u"--line", u"0,0,1,1", u"x"}, u"--line and --column cannot be given together"},
      {{u"--format", u"pov,pov38", u"x"}, u"--format: pov and pov38 cannot be given together: they write the same files"},
      {{u"--format", u"svg,gif", u"x"},
       u"--format: \"gif\" is not a format (pov, pov38, svg, css, ggr, blender, cpt or mpl)"},
      {{u"--format", u"svg,", u"x"}, u"--format: \"\" is not a format (pov, pov38, svg, css, ggr, blender, cpt or mpl)"},
      {{u"--format=", u"x"}, u"--format: \"\" is not a format (pov, pov38, svg, css, ggr, blender, cpt or mpl)"},
      {{u"--format", u"SVG", u"x"}, u"--format: \"SVG\" is not a format (pov, pov38, svg, css, ggr, blender, cpt or mpl)"},
      {{u"--format", u"css,svg,css", u"x"}, u"--format: css is given twice"},
      {{u"--linear-light", u"--srgb", u"x"}, u"--linear-light needs --format pov38 and --srgb"},
      {{u"--linear-light", u"--format", u"pov38", u"x"}, u"--linear-light needs --format pov38 and --srgb"},
  };
  for (const auto& c : cases) {
    const CliCommand command = ParseCliArguments(c.arguments);
    // All rows share this line, so the expected problem is printed with a failure to tell which
    // row it was.
    EXPECT_EQ(command.action, CliAction::usageProblem) << Utf8FromText(c.problem);
    EXPECT_EQ(command.problem, c.problem);
  }
}

TEST(CliOptions, HelpListsEveryOption) {
  Text help;
  // The pieces are joined with line ends so that one search covers the whole help, while an
  // option's name cannot be matched across two pieces.
  for (const Text& text : HelpTexts()) help += text + u"\n";
  // This list is kept by hand: an option added to the parser is checked for its help only once it
  // is named here too.
  for (const char16_t* option : {u"--srgb", u"--alpha transmit", u"--alpha filter", u"--row N", u"--column N",
                                 u"--output-dir DIR", u"--tolerance T", u"--entries N", u"--delta-e E", u"--name NAME",
                                 u"--help", u"--version", u"--line X0,Y0,X1,Y1", u"--band W", u"--decimals D",
                                 u"--icc", u"--format LIST", u"--linear-light"})
    EXPECT_NE(help.find(option), Text::npos) << Utf8FromText(option);
  EXPECT_EQ(help.substr(0, 6), u"Usage:");
  EXPECT_EQ(VersionText().substr(0, 13), u"huestrip-cli ");
  // The name and its blank take 13 units, so anything longer proves that a version follows them.
  EXPECT_GT(VersionText().size(), 13u);
}

// Both texts are built from a summary filled in by hand, without a picture or a fit, so the
// figures can be chosen to show the rounding: 0.9774 is written as 0.98.
TEST(CliOptions, FitMessages) {
  ColourMapSummary outcome;
  outcome.fitted = true;
  outcome.entries = 14;
  outcome.sampled = 600;
  outcome.largestDeviation = 0.9774;
  ExportOptions tolerance;
  tolerance.fit.tolerance = 1;
  EXPECT_EQ(FitMessage(u"sky.png", tolerance, outcome), u"sky.png: 14 of 600 entries, largest deviation 0.98/255");
  // The first message was expected without any remark although nothing had set this flag, so "not
  // proven fewest" appears only when a fit says so.
  outcome.proven = false;
  EXPECT_EQ(FitMessage(u"sky.png", tolerance, outcome),
            u"sky.png: 14 of 600 entries, largest deviation 0.98/255, not proven fewest");
  outcome.proven = true;
  ExportOptions options;
  // The bound is echoed in its short form, 0.5, while the deviation reached keeps two decimals,
  // 3.50.
  options.fit.tolerance = 0.5;
  options.fit.entries = 14;
  outcome.largestDeviation = 3.5;
  EXPECT_EQ(FitShortfallWarning(u"sky.png", options, outcome),
            u"warning: sky.png: 14 entries cannot stay within 0.5/255; the largest deviation reached is 3.50/255");
}

TEST(CliOptions, ColourProfileMessages) {
  // The fit is left at its default for the first two messages. Without --icc the text is the same
  // as for a profile that fits; with --icc it says that the profile cannot be used, but gives no
  // reason.
  ProfileRead profile;
  profile.description = u"Display P3";
  EXPECT_EQ(ColourProfileMessage(u"photo.jpg", {}, profile), u"photo.jpg: has a colour profile (Display P3); --icc converts it");
  ExportOptions icc;
  icc.applyColourProfile = true;
  EXPECT_EQ(ColourProfileMessage(u"photo.jpg", icc, profile),
            u"photo.jpg: its colour profile (Display P3) cannot be used; the colours are as stored");
  // Only a profile that fits is offered to --icc; one that does not says
  // why, and one too large to be read has no name.
  profile.fit = ProfileFit::fits;
  EXPECT_EQ(ColourProfileMessage(u"photo.jpg", {}, profile), u"photo.jpg: has a colour profile (Display P3); --icc converts it");
  profile.description = u"SWOP";
  profile.fit = ProfileFit::cmyk;
  EXPECT_EQ(ColourProfileMessage(u"photo.jpg", {}, profile),
            u"photo.jpg: has a colour profile (SWOP) that --icc cannot use: it is for CMYK colours");
  // The same profile under the other option: without --icc the message says what the option could
  // do, with it what became of the colours. The reason, CMYK, is the same in both.
  EXPECT_EQ(ColourProfileMessage(u"photo.jpg", icc, profile),
            u"photo.jpg: its colour profile (SWOP) cannot be used: it is for CMYK colours; the colours are as stored");
  // A description is set on purpose, to show that the message for a profile that is too large
  // leaves it out.
  profile.description = u"unreadable";
  profile.fit = ProfileFit::tooLarge;
  EXPECT_EQ(ColourProfileMessage(u"photo.jpg", {}, profile),
            u"photo.jpg: has a colour profile that --icc cannot use: it is larger than 4 MiB");
}

// A colour-difference bound names CIEDE2000, in ASCII where the terminal has
// no Greek; the deviation follows only where a tolerance bounds a channel.
TEST(CliOptions, FitMessagesOfAColourDifference) {
  ColourMapSummary outcome;
  outcome.entries = 9;
  outcome.sampled = 600;
  outcome.largestDeltaE = 0.974;
  outcome.largestDeviation = 0.5;
  ExportOptions deltaE;
  deltaE.fit.deltaE = 1;
  // Both variants are copied after the bound of 1 is set, so they share it. Later changes to the
  // first do not reach the copies, which is why the entries are set on each of the three below.
  ExportOptions withAlpha = deltaE;
  withAlpha.alpha = AlphaOutput::transmit;
  ExportOptions both = deltaE;
  both.fit.tolerance = 2;
  EXPECT_EQ(FitMessage(u"sky.png", deltaE, outcome), u"sky.png: 9 of 600 entries, largest \u0394E2000 0.97");
  EXPECT_EQ(FitMessage(u"sky.png", deltaE, outcome, Letters::ascii), u"sky.png: 9 of 600 entries, largest dE2000 0.97");
  // An alpha output brings the channel deviation into the message although no tolerance was given.
  EXPECT_EQ(FitMessage(u"sky.png", withAlpha, outcome, Letters::ascii),
            u"sky.png: 9 of 600 entries, largest dE2000 0.97, largest deviation 0.50/255");
  EXPECT_EQ(FitMessage(u"sky.png", both, outcome),
            u"sky.png: 9 of 600 entries, largest \u0394E2000 0.97, largest deviation 0.50/255");

  deltaE.fit.entries = 9;
  withAlpha.fit.entries = 9;
  both.fit.entries = 9;
  outcome.largestDeltaE = 3.25;
  EXPECT_EQ(FitShortfallWarning(u"sky.png", deltaE, outcome, Letters::ascii),
            u"warning: sky.png: 9 entries cannot stay within dE2000 1; reached: largest dE2000 3.25");
  // No tolerance is set here either, yet the warning names a channel bound of 1/255; the case with
  // a tolerance of 2 names 2/255. The deviation reached, 0.50, is reported even though only the
  // colour difference missed its bound.
  EXPECT_EQ(FitShortfallWarning(u"sky.png", withAlpha, outcome),
            u"warning: sky.png: 9 entries cannot stay within \u0394E2000 1 and 1/255; reached: largest \u0394E2000 "
            u"3.25, largest deviation 0.50/255");
  EXPECT_EQ(FitShortfallWarning(u"sky.png", both, outcome, Letters::ascii),
            u"warning: sky.png: 9 entries cannot stay within dE2000 1 and 2/255; reached: largest dE2000 3.25, "
            u"largest deviation 0.50/255");
}

// A usage problem, a missing output folder and a line a picture lacks: each
// gives its exit code and leaves the folder exactly as it was.
TEST(CliOptions, RefusalsTouchNoFile) {
  TemporaryFolder temporary("huestrip-cli-options");
  const fs::path folder = temporary.path();
  const Text picture = temporary.PathText("sky.png");
  // 41 columns and 9 rows, counted from 0, so row 9 and column 41 in the cases below are the first
  // ones past the edge.
  WriteRgbPng((folder / "sky.png").string(), PatternRows(41, 9));
  // Taken after the picture is written and before any run, so whatever a run adds or removes shows
  // up as a difference.
  const std::vector<std::string> before = FolderListing(folder);
  const Text missing = temporary.PathText("missing");
  // The picture's own path, used as an output folder: it exists but is no folder, and must be
  // refused like a missing one.
  const Text aFile = temporary.PathText("sky.png");
  const struct {
    std::vector<Text> arguments;
    CliExitCode exitCode;
    Text firstError;
  } cases[] = {
      {{u"--tolerance", u"300", picture}, CliExitCode::usage, u"huestrip-cli: --tolerance: 300 is above 255"},
      {{picture, u"--entries"}, CliExitCode::usage, u"huestrip-cli: --entries needs a value"},
      {{u"--output-dir", missing, picture}, CliExitCode::fileUnwritten, u"huestrip-cli: " + missing + u": not an existing folder"},
      {{u"--output-dir", aFile, picture}, CliExitCode::fileUnwritten, u"huestrip-cli: " + aFile + u": not an existing folder"},
      {{u"--row", u"9", picture}, CliExitCode::pictureUnread, u"huestrip-cli: " + picture + u" has no row 9 (41 x 9)"},
      {{u"--column", u"41", u"--srgb", picture}, CliExitCode::pictureUnread,
       u"huestrip-cli: " + picture + u" has no column 41 (41 x 9)"},
  };
  for (const auto& c : cases) {
    // A new platform for each case, because it gathers the lines of its run and the first error
    // must be this case's own.
    RecordingPlatform platform(u"/");
    DiskFileSystem disk;
    EXPECT_EQ(RunCli(c.arguments, platform, disk, PathRules::posix), c.exitCode) << Utf8FromText(c.firstError);
    // Must stop the test: front() of an empty list is undefined.
    ASSERT_FALSE(platform.err.empty());
    EXPECT_EQ(platform.err.front(), c.firstError);
    EXPECT_EQ(FolderListing(folder), before) << Utf8FromText(c.firstError);
  }
  RecordingPlatform platform(u"/");
  DiskFileSystem disk;
  EXPECT_EQ(RunCli({u"--row", u"9", picture}, platform, disk, PathRules::posix), CliExitCode::pictureUnread);
  // A picture that lacks the row still gets its three output lines, each saying "not written",
  // while the reason goes to the error output alone.
  EXPECT_EQ(platform.out, (std::vector<Text>{u"color map :  sky_cm.inc not written ", u"map array :  sky.inc not written ",
                                             u"POV file  :   POV_sky.pov not written "}));
  EXPECT_EQ(platform.err.size(), 1u) << "no write problem is claimed for files left alone";
}

// The folder's text must end in one separator of its system. POSIX rules add a slash only where
// none ends the path; Windows rules turn whatever separators end it into a single backslash, so
// "C:\out\/" becomes "C:\out\". The rules are an argument, so both sets are tested on either
// system.
TEST(CliOptions, OutputFolderEndsInItsSystemsSeparator) {
  const struct {
    PathRules rules;
    const char16_t* folder;
    const char16_t* joined;
  } cases[] = {
      {PathRules::posix, u"/home/out", u"/home/out/"},
      {PathRules::posix, u"/home/out/", u"/home/out/"},
      {PathRules::posix, u"/", u"/"},
      {PathRules::posix, u"/home/out\\", u"/home/out\\/"},  // a backslash is part of a POSIX name
      {PathRules::windows, u"C:\\out", u"C:\\out\\"},
      {PathRules::windows, u"C:\\out\\", u"C:\\out\\"},
      {PathRules::windows, u"C:\\", u"C:\\"},  // a drive's root, as it is
      {PathRules::windows, u"C:\\out/", u"C:\\out\\"},
      {PathRules::windows, u"C:\\out\\/", u"C:\\out\\"},
      {PathRules::windows, u"\\\\server\\share", u"\\\\server\\share\\"},
      {PathRules::windows, u"C:\\J\u00fcrgen", u"C:\\J\u00fcrgen\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputFolderText(c.folder, c.rules), c.joined) << Utf8FromText(c.folder);
}

TEST(CliOptions, OutputFolderAndVersion) {
  TemporaryFolder temporary("huestrip-cli-options");
  const fs::path folder = temporary.path();
  // The folder has to be there before the run, since a missing output folder is refused and not
  // created.
  fs::create_directory(folder / "out");
  WriteRgbPng((folder / "sky.png").string(), PatternRows(3, 2));
  // With and without the final slash the scene must name the same include path. Both rounds write
  // to the same folder, so the second also replaces the files the first one left.
  for (const std::string given : {"out", "out/"}) {
    RecordingPlatform platform(u"/");
    DiskFileSystem disk;
    const Text outFolder = temporary.PathText(given);
    EXPECT_EQ(RunCli({u"--output-dir", outFolder, temporary.PathText("sky.png")}, platform, disk, PathRules::posix), CliExitCode::success);
    EXPECT_TRUE(platform.err.empty());
    std::ifstream scene(folder / "out" / "POV_sky.pov");
    std::string include;
    std::getline(scene, include);
    // Reads over the first line: the include is on the scene's second.
    std::getline(scene, include);
    // The include carries the full path of the output folder. The "\r" is expected because the
    // scene's lines end in CR LF and getline removes only the "\n".
    EXPECT_EQ(include, "#include \"" + (folder / "out" / "sky_cm.inc").string() + "\"\r");
    // With an output folder given, nothing may appear beside the picture.
    EXPECT_FALSE(fs::exists(folder / "sky.inc"));
  }
  RecordingPlatform platform(u"/");
  DiskFileSystem disk;
  EXPECT_EQ(RunCli({u"--version"}, platform, disk, PathRules::posix), CliExitCode::success);
  EXPECT_EQ(platform.out, std::vector<Text>{VersionText()});
}

}  // namespace
}  // namespace huestrip
