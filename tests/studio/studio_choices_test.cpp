/*
 * Checks the studio's choices on their whole way: from the fields a window fills in, through
 * clamping and range checks, to the ExportOptions an export takes, and through the settings text
 * back to the same choices. OptionsFor and MapKindFor are compared with tables of expected
 * results, while the settings tests feed WriteStudioSettings into ReadStudioSettings and the other
 * way round. A bad value in that text falls back to its default instead of failing the read. The
 * last test works on real files, because LoadStudioSettings decides by a file's type and size
 * whether it is read at all. It needs a POSIX system for its FIFO and for /dev/zero.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/option_table.h"
#include "studio/studio.h"
#include "studio/studio_choices.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The choices stand for huestrip-cli's options: the fresh start fits a long
// line to 256 entries (--entries 256) and leaves a short one whole.
TEST(StudioChoices, StandForTheCommandLinesOptions) {
  // The sets build on one another by copying, so a change to one reaches those copied from it
  // later. For example deltaE comes from neither, which comes from tolerance: it is fitted, with
  // both the tolerance and the entries switched off.
  StudioChoices fresh;
  StudioChoices full = fresh;
  full.map = MapKind::full;
  StudioChoices tolerance = fresh;
  tolerance.map = MapKind::fitted;
  tolerance.toleranceOn = true;
  tolerance.tolerance = 2.5;
  tolerance.entriesOn = false;
  StudioChoices both = tolerance;
  both.entriesOn = true;
  both.entries = 40;
  // The switch alone decides: the tolerance of 2.5 is still stored here, yet the options must come
  // out without one.
  StudioChoices neither = tolerance;
  neither.toleranceOn = false;
  StudioChoices deltaE = neither;
  deltaE.deltaEOn = true;
  deltaE.deltaE = 2.3;
  // Without a choice only POV-Ray 3.7 is held to 256 entries; Blender's
  // own limit holds its map even where the full map was chosen.
  StudioChoices svg = fresh;
  svg.format = OutputFormat::svg;
  StudioChoices blenderFull = full;
  blenderFull.format = OutputFormat::blender;
  StudioChoices blenderTolerance = tolerance;
  blenderTolerance.format = OutputFormat::blender;
  const struct {
    const char* name;
    // A reference, so the rows read the named choices above, which have to outlive the table.
    const StudioChoices& choices;
    std::int64_t length;
    std::optional<double> tolerance;
    std::optional<std::int64_t> entries;
    // The default lets the rows that ask for no colour difference leave the field out.
    std::optional<double> deltaE = std::nullopt;
  } cases[] = {
      {"fresh, 257 pixels", fresh, 257, {}, 256},
      {"fresh, 256 pixels", fresh, 256, {}, {}},
      {"full, 5000 pixels", full, 5000, {}, {}},
      {"tolerance", tolerance, 100, 2.5, {}},
      {"tolerance and entries", both, 100, 2.5, 40},
      {"fitted with neither: the full map", neither, 900, {}, {}},
      {"a colour difference", deltaE, 900, {}, {}, 2.3},
      {"fresh, for SVG", svg, 5000, {}, {}},
      {"full, for Blender", blenderFull, 5000, {}, {}},
      {"tolerance, for Blender", blenderTolerance, 100, 2.5, {}},
  };
  // The index 7 only has to arrive unchanged in sample.index. The two fresh rows fix the edge of
  // the limit: 257 pixels ask for 256 entries, while exactly 256 ask for none.
  for (const auto& c : cases) {
    const ExportOptions options = OptionsFor(c.choices, 7, c.length, PathRules::posix);
    // Both sides are optionals, so an empty expectation demands that the option is unset; a value
    // of 0 would not pass.
    EXPECT_EQ(options.fit.tolerance, c.tolerance) << c.name;
    EXPECT_EQ(options.fit.entries, c.entries) << c.name;
    EXPECT_EQ(options.fit.deltaE, c.deltaE) << c.name;
    EXPECT_EQ(options.sample.index, 7) << c.name;
    EXPECT_EQ(options.formats, FormatSet::Of({c.choices.format})) << c.name;
  }
  // Blender's limit shows here and not in the options: for blenderFull the table above expects no
  // entries even at 5000 pixels, while MapKindFor turns the full map into a fitted one from 33
  // pixels on. With 32 the full map stands. The SVG choices name no map at all and still give the
  // full one at 5000.
  EXPECT_EQ(MapKindFor(blenderFull, 33), MapKind::fitted);
  EXPECT_EQ(MapKindFor(blenderFull, 32), MapKind::full);
  EXPECT_EQ(MapKindFor(svg, 5000), MapKind::full);
}

TEST(StudioChoices, AnOutputFolderEndsInTheSeparatorOfItsRules) {
  StudioChoices choices;
  // No folder stays no folder. A separator added to the empty text would give "/", the root of the
  // file system.
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::posix).outputFolder, u"");
  choices.outputFolder = u"/tmp/maps";
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::posix).outputFolder, u"/tmp/maps/");
  choices.outputFolder = u"/tmp/maps/";
  // A separator already there is not doubled.
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::posix).outputFolder, u"/tmp/maps/");
  choices.outputFolder = u"C:\\maps";
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::windows).outputFolder, u"C:\\maps\\");
  // A slash that Windows takes too gives the backslash, as huestrip-cli
  // makes it, so that the files name the folder alike.
  choices.outputFolder = u"C:\\maps/";
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::windows).outputFolder, u"C:\\maps\\");
}

// OptionsFor drops a refused name without a word, giving the same empty text as when no name was
// typed. Only NameProblem tells the two apart, so a caller that wants to explain the refusal has
// to ask it as well.
TEST(StudioChoices, ANameIsUsedOnlyWhenTheFilesCanDeclareIt) {
  StudioChoices choices;
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::posix).name, u"");
  EXPECT_EQ(NameProblem(choices), u"");
  choices.name = u"Dusk_2";
  EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::posix).name, u"Dusk_2");
  EXPECT_EQ(NameProblem(choices), u"");
  // One name for each reason to refuse: a small first letter, a digit in front, a space inside,
  // and a letter outside ASCII.
  for (const char16_t* refused : {u"dusk", u"2Dusk", u"Dusk sky", u"D\u00fcsk"}) {
    choices.name = refused;
    EXPECT_EQ(OptionsFor(choices, 1, 10, PathRules::posix).name, u"") << Utf8FromText(refused);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with these words. The reason after the colon is left open.
    EXPECT_EQ(NameProblem(choices).rfind(u"The name \u201c" + choices.name + u"\u201d is not allowed: ", 0), 0u);
  }
  // Name and folder say where a map goes and what it is called, not what it holds, so SameMap
  // passes over them. The number of entries changes the map itself: 100 here against the 256 of
  // the fresh start.
  StudioChoices other = choices;
  other.outputFolder = u"/elsewhere";
  other.name = u"Other";
  EXPECT_TRUE(SameMap(choices, other));
  other.entries = 100;
  EXPECT_FALSE(SameMap(choices, other));
}

TEST(StudioChoices, ToleranceAndEntriesStayInTheirRanges) {
  // Tolerances are rounded to the step of a tenth as well as held in range: 0.04 goes down to 0,
  // 0.96 up to 1.0 and 12.34 down to 12.3. The comparison is exact, so the result must be the very
  // double that the literal 12.3 gives. NaN compares false with every bound and so needs a result
  // of its own, which is 0.
  EXPECT_EQ(ClampTolerance(-3), 0);
  EXPECT_EQ(ClampTolerance(0.04), 0);
  EXPECT_EQ(ClampTolerance(0.96), 1.0);
  EXPECT_EQ(ClampTolerance(12.34), 12.3);
  EXPECT_EQ(ClampTolerance(1e9), 255);
  EXPECT_EQ(ClampTolerance(std::nan("")), 0);
  EXPECT_EQ(ClampEntries(1), 2);
  EXPECT_EQ(ClampEntries(256), 256);
}

// The windows' controls offer the ranges the command line's options take,
// in the studio's steps, and a value clamped into range stays in them.
TEST(StudioChoices, TheFieldsOfferTheRangesOfTheirOptions) {
  // The smallest colour difference is 0.1 and not 0, unlike the tolerance, where 0 is a valid
  // choice.
  const struct {
    TypedField field;
    double least, most, step;
  } cases[] = {
      {TypedField::tolerance, 0, 255, 0.1}, {TypedField::deltaE, 0.1, 100, 0.1},
      {TypedField::entries, 2, 1000000, 1}, {TypedField::band, 1, 1000000, 1},
      {TypedField::decimals, 3, 6, 1},
  };
  for (const auto& c : cases) {
    const TypedRange range = TypedFieldRange(c.field);
    EXPECT_EQ(range.least, c.least) << static_cast<int>(c.field);
    EXPECT_EQ(range.most, c.most) << static_cast<int>(c.field);
    EXPECT_EQ(range.step, c.step) << static_cast<int>(c.field);
  }
  // The clamps must land on the very ends that the controls offer; otherwise a clamped value could
  // be one its own field refuses. 1 << 30 is about a thousand million, far above the band's
  // 1000000 and still within a 32-bit int.
  EXPECT_EQ(ClampTolerance(-1), TypedFieldRange(TypedField::tolerance).least);
  EXPECT_EQ(ClampTolerance(1e9), TypedFieldRange(TypedField::tolerance).most);
  EXPECT_EQ(ClampDeltaE(0), TypedFieldRange(TypedField::deltaE).least);
  EXPECT_EQ(ClampDeltaE(1e9), TypedFieldRange(TypedField::deltaE).most);
  EXPECT_EQ(ClampEntries(0), TypedFieldRange(TypedField::entries).least);
  EXPECT_EQ(ClampBand(1 << 30), TypedFieldRange(TypedField::band).most);
  EXPECT_EQ(ClampDecimals(9), TypedFieldRange(TypedField::decimals).most);
}

// The values differ from those of a fresh start, so a key that is lost or misread shows up as a
// default. The colour space is the exception, as srgb is also the fresh value; the stored file in
// the next test covers plain.
TEST(StudioSettings, ComeBackAsTheyWereWritten) {
  StudioSettings settings;
  // A reference into settings, not a copy: what is set through it is what gets written, also in
  // the second round further down.
  StudioChoices& choices = settings.choices;
  choices.line = SampleLine::column;
  choices.map = MapKind::fitted;
  choices.toleranceOn = true;
  choices.tolerance = 3.7;
  choices.entriesOn = false;
  choices.entries = 99;
  choices.deltaEOn = true;
  choices.deltaE = 2.3;
  choices.colourSpace = ColourSpace::srgb;
  choices.alpha = AlphaOutput::filter;
  // A line break written raw would end the key's line and cut the folder short, and a lone
  // backslash would be taken for the start of an escape. The space and the non-ASCII letter have
  // to come through as well.
  choices.outputFolder = u"/home/anna/maps\n\\ f\u00e4rben";
  choices.name = u"Dusk_2";
  choices.band = 7;
  choices.decimals = 5;
  choices.colourProfile = false;
  choices.ends = {3, 40, 1200, 7};
  choices.format = OutputFormat::mpl;
  settings.lastFolder = u"/home/anna/Bilder";
  const StudioSettings read = ReadStudioSettings(WriteStudioSettings(settings));
  EXPECT_EQ(read.choices.line, SampleLine::column);
  EXPECT_EQ(read.choices.map, MapKind::fitted);
  EXPECT_TRUE(read.choices.toleranceOn);
  EXPECT_EQ(read.choices.tolerance, 3.7);
  EXPECT_FALSE(read.choices.entriesOn);
  EXPECT_TRUE(read.choices.deltaEOn);
  EXPECT_EQ(read.choices.deltaE, 2.3);
  EXPECT_EQ(read.choices.entries, 99);
  EXPECT_EQ(read.choices.colourSpace, ColourSpace::srgb);
  EXPECT_EQ(read.choices.alpha, AlphaOutput::filter);
  EXPECT_EQ(read.choices.outputFolder, choices.outputFolder);
  EXPECT_EQ(read.choices.name, u"Dusk_2");
  EXPECT_EQ(read.choices.band, 7);
  EXPECT_EQ(read.choices.decimals, 5);
  EXPECT_FALSE(read.choices.colourProfile);
  EXPECT_EQ(read.choices.ends, choices.ends);
  EXPECT_EQ(read.choices.format, OutputFormat::mpl);
  EXPECT_EQ(read.lastFolder, settings.lastFolder);
  // The third kind of line. Row is the default and column was checked above, so this completes the
  // set used in these tests.
  choices.line = SampleLine::straight;
  EXPECT_EQ(ReadStudioSettings(WriteStudioSettings(settings)).choices.line, SampleLine::straight);
  // Nothing chosen yet stays nothing chosen: the fresh start's rule.
  EXPECT_FALSE(ReadStudioSettings(WriteStudioSettings(StudioSettings())).choices.map);
}

// Files the studio wrote before its keys came from the option table: they
// load the same choices, and writing those gives the same bytes.
TEST(StudioSettings, AStoredFileLoadsTheChoicesItWasWrittenWith) {
  const std::string chosen =
      "# huestrip-studio's remembered choices\n"
      "[studio]\n"
      "line=straight\n"
      "ends=3,40,1200,7\n"
      "map=fitted\n"
      "tolerance-on=true\n"
      "tolerance=3.7\n"
      "delta-e-on=true\n"
      "delta-e=2.3\n"
      "entries-on=false\n"
      "entries=99\n"
      "srgb=false\n"
      "alpha=filter\n"
      "band=7\n"
      "decimals=5\n"
      "colour-profile=false\n"
      "for=mpl\n"
      "name=Dusk_2\n"
      "output-folder=/home/anna/maps\\n\\\\ f\xc3\xa4rben\n"
      "last-folder=/home/anna/Bilder\n";
  const StudioSettings read = ReadStudioSettings(chosen);
  const StudioChoices& choices = read.choices;
  EXPECT_EQ(choices.line, SampleLine::straight);
  EXPECT_EQ(choices.ends, (std::array<std::int64_t, 4>{3, 40, 1200, 7}));
  EXPECT_EQ(choices.map, MapKind::fitted);
  EXPECT_TRUE(choices.toleranceOn);
  EXPECT_EQ(choices.tolerance, 3.7);
  EXPECT_TRUE(choices.deltaEOn);
  EXPECT_EQ(choices.deltaE, 2.3);
  EXPECT_FALSE(choices.entriesOn);
  EXPECT_EQ(choices.entries, 99);
  EXPECT_EQ(choices.colourSpace, ColourSpace::plain);
  EXPECT_EQ(choices.alpha, AlphaOutput::filter);
  EXPECT_EQ(choices.band, 7);
  EXPECT_EQ(choices.decimals, 5);
  EXPECT_FALSE(choices.colourProfile);
  EXPECT_EQ(choices.format, OutputFormat::mpl);
  EXPECT_EQ(choices.name, u"Dusk_2");
  EXPECT_EQ(choices.outputFolder, u"/home/anna/maps\n\\ f\u00e4rben");
  EXPECT_EQ(read.lastFolder, u"/home/anna/Bilder");
  // Comparing the whole text also fixes the comment line, the order of the keys and the way
  // numbers are written, such as 3.7 with one decimal.
  EXPECT_EQ(WriteStudioSettings(read), chosen);

  // The fresh start's file: nothing chosen of the map yet, no line of it.
  const std::string fresh =
      "# huestrip-studio's remembered choices\n"
      "[studio]\n"
      "line=row\n"
      "ends=0,0,0,0\n"
      "tolerance-on=false\n"
      "tolerance=1.0\n"
      "delta-e-on=false\n"
      "delta-e=1.0\n"
      "entries-on=true\n"
      "entries=256\n"
      "srgb=true\n"
      "alpha=none\n"
      "band=1\n"
      "decimals=3\n"
      "colour-profile=true\n"
      "for=pov\n"
      "name=\n"
      "output-folder=\n"
      "last-folder=\n";
  // The map has no line because its choice is still empty. Reading must keep it empty instead of
  // settling on a kind, or the next write would add a line and the bytes would differ.
  EXPECT_EQ(WriteStudioSettings(StudioSettings()), fresh);
  const StudioSettings freshRead = ReadStudioSettings(fresh);
  EXPECT_FALSE(freshRead.choices.map);
  EXPECT_EQ(freshRead.choices.alpha, AlphaOutput::none);
  EXPECT_EQ(WriteStudioSettings(freshRead), fresh);
}

// The keys that keep an option's choice are the option table's, and each
// takes what that option takes and nothing it refuses.
TEST(StudioSettings, TheKeysOfOptionsReadWhatTheirOptionsRead) {
  const std::string written = WriteStudioSettings(StudioSettings());
  for (const OptionRow& row : OptionTable()) {
    // An option without a key is one whose choice the settings do not keep under the table's name.
    if (row.studioKey.empty()) continue;
    // The line break in front and the equals sign behind make the whole key match. Without the
    // sign, "tolerance" would also be found in "tolerance-on".
    EXPECT_NE(written.find("\n" + std::string(row.studioKey) + "="), std::string::npos) << row.studioKey;
  }
  const struct {
    const char* line;
    bool taken;
  } cases[] = {
      {"tolerance=255", true},     {"tolerance=255.1", false}, {"tolerance=1e1", false},
      {"delta-e=100", true},       {"delta-e=0.0", false},     {"delta-e=100.5", false},
      {"entries=2", true},         {"entries=1", false},       {"band=2", true},
      {"band=0", false},           {"decimals=6", true},       {"decimals=7", false},
      {"ends=0,0,9,9", true},      {"ends=0,0,9", false},      {"alpha=transmit", true},
      {"alpha=TRANSMIT", false},   {"name=Sky_2", true},       {"name=sky", false},
  };
  const std::string defaults = WriteStudioSettings(StudioSettings());
  // A value counts as taken when it changes what is written, so the accepted rows must differ from
  // the defaults: band=2, for instance, because band=1 would look refused. This also tells
  // refusing from clamping: if 255.1 were pulled back to 255, the text would change and the row
  // would fail.
  for (const auto& c : cases) {
    const std::string written = WriteStudioSettings(ReadStudioSettings(std::string("[studio]\n") + c.line + "\n"));
    EXPECT_EQ(written != defaults, c.taken) << c.line;
  }
}

// The windows' alpha list: none first, then each word --alpha takes, each
// naming the output the option names, and a place outside the list none.
TEST(AlphaChoices, OfferNoneAndEveryWordOfTheOptionAtTheirPlaces) {
  const std::vector<AlphaChoice> choices = AlphaChoices();
  const OptionRow& row = OptionRowOf(OptionId::alpha);
  // Stops the test on a mismatch, since the code below indexes the list. The extra place is for
  // "none", which is not among the option's words.
  ASSERT_EQ(choices.size(), row.choices.size() + 1);
  EXPECT_EQ(choices[0].alpha, AlphaOutput::none);
  EXPECT_EQ(choices[0].word, u"none");
  for (std::size_t at = 1; at < choices.size(); ++at) {
    Text problem;
    // The word goes through the option's own parser first, so a word that the list offers but the
    // command line refuses fails here.
    const std::optional<OptionValue> read = ParseOptionValue(row, u"--alpha", choices[at].word, problem);
    ASSERT_TRUE(read.has_value()) << Utf8FromText(problem);
    EXPECT_EQ(AlphaOfWord(std::get<Text>(*read)), choices[at].alpha);
  }
  // AlphaChoiceIndex and AlphaAtChoice must undo each other, as a window turns an output into a
  // place in its list and the place back into an output.
  for (const AlphaOutput alpha : {AlphaOutput::none, AlphaOutput::transmit, AlphaOutput::filter}) {
    const int place = AlphaChoiceIndex(alpha);
    ASSERT_LT(place, static_cast<int>(choices.size()));
    EXPECT_EQ(choices[static_cast<std::size_t>(place)].alpha, alpha);
    EXPECT_EQ(AlphaAtChoice(place), alpha);
  }
  // One step outside at either end: places run from 0 to size - 1, so size itself is already past
  // the last.
  EXPECT_EQ(AlphaAtChoice(-1), AlphaOutput::none);
  EXPECT_EQ(AlphaAtChoice(static_cast<int>(choices.size())), AlphaOutput::none);
}

// A damaged key keeps its default and costs the others nothing.
TEST(StudioSettings, ADamagedFileKeepsTheDefaultsOfWhatItCannotSay) {
  const StudioChoices defaults;
  // The long numbers are beyond a signed 64-bit integer, whose largest value is
  // 9223372036854775807, and 1e999 is beyond a double. In the row of bad escapes, \q is no known
  // escape and the second folder ends in a backslash with nothing after it.
  const struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"\xff\xfe garbage \x01\n=\n[", "binary"},
      {"[other]\nline=column\nsrgb=true\n", "another group"},
      {"[studio]\nline=diagonal\ntolerance=-4\nentries=1\nalpha=opaque\nsrgb=maybe\ndelta-e=0\n", "values out of range"},
      {"[studio]\ntolerance=1e999\nentries=99999999999999999999\ntolerance-on=yes\n", "numbers that overflow"},
      {"[studio]\noutput-folder=/a\\qb\nlast-folder=/c\\\n", "bad escapes"},
      {"[studio]\ntolerance\nentries 40\n", "no equals sign"},
      {"[studio]\nname=lowercase\n", "a name the files cannot declare"},
      {"[studio]\nband=0\ndecimals=7\ncolour-profile=no\n", "band, decimals and profile out of range"},
      {"[studio]\nband=2.5\ndecimals=2\n", "a band that is no count, too few decimals"},
      {"[studio]\nends=1,2,3\n", "three ends"},
      {"[studio]\nends=1,2,3,4,5\n", "five ends"},
      {"[studio]\nends=1,-2,3,4\n", "a negative end"},
      {"[studio]\nends=1,2,x,4\n", "an end that is no number"},
      {"[studio]\nends=1,2,3,9999999999999999999\n", "an end beyond any count"},
      {"[studio]\nfor=povray\n", "a program the studio does not know"},
      {"[studio]\nfor=SVG\n", "a program named otherwise than --format names it"},
  };
  // Fields the row does not mention are compared too, which shows that damage in one key does not
  // spill into another.
  for (const auto& c : cases) {
    const StudioSettings read = ReadStudioSettings(c.file);
    EXPECT_EQ(read.choices.line, defaults.line) << c.why;
    EXPECT_EQ(read.choices.colourSpace, defaults.colourSpace) << c.why;
    EXPECT_EQ(read.choices.tolerance, defaults.tolerance) << c.why;
    EXPECT_EQ(read.choices.toleranceOn, defaults.toleranceOn) << c.why;
    EXPECT_EQ(read.choices.entries, defaults.entries) << c.why;
    EXPECT_EQ(read.choices.alpha, defaults.alpha) << c.why;
    EXPECT_EQ(read.choices.outputFolder, u"") << c.why;
    EXPECT_EQ(read.lastFolder, u"") << c.why;
    EXPECT_EQ(read.choices.name, u"") << c.why;
    EXPECT_EQ(read.choices.deltaE, defaults.deltaE) << c.why;
    EXPECT_EQ(read.choices.band, defaults.band) << c.why;
    EXPECT_EQ(read.choices.decimals, defaults.decimals) << c.why;
    EXPECT_EQ(read.choices.colourProfile, defaults.colourProfile) << c.why;
    EXPECT_EQ(read.choices.ends, defaults.ends) << c.why;
    EXPECT_EQ(read.choices.format, OutputFormat::pov) << c.why;
  }
  // Good lines after a bad one still count. The carriage return must not become part of the value,
  // or "false" would not be recognised and the default srgb would stay; the blanks around the key
  // and its value are dropped likewise.
  const StudioSettings mixed = ReadStudioSettings("[studio]\nline=diagonal\nsrgb=false\r\n  entries = 64 \n");
  EXPECT_EQ(mixed.choices.line, SampleLine::row);
  EXPECT_EQ(mixed.choices.colourSpace, ColourSpace::plain);
  EXPECT_EQ(mixed.choices.entries, 64);
}

}  // namespace
// The settings file is read only when it is a regular file of at most 64
// KiB: a FIFO once held the studio up before its window appeared, and a
// link to /dev/zero took memory until none was left. Anything else is
// ignored with a note that names the file.
TEST(StudioSettings, OnlyARegularFileOfAFewKilobytesIsRead) {
  TemporaryFolder folder("huestrip-settings");
  DiskFileSystem files;
  StudioSettings written;
  // Band 7 is the mark by which the loop tells a file that was read from one that was ignored, as
  // the default is 1.
  written.choices.band = 7;
  const std::string text = WriteStudioSettings(written);
  const auto put = [&](const char* name, const std::string& contents) {
    // Binary mode keeps the byte count exact, which the size limit depends on. The stream is a
    // temporary, so the file is closed and complete when the statement ends.
    std::ofstream(folder.Path(name), std::ios::binary) << contents;
  };
  put("plain.conf", text);
  // The largest file read, padded with a comment line.
  put("largest.conf", text + std::string(kLargestSettingsFile - text.size() - 1, '#') + "\n");
  // One byte too many. Above, the text, the padding of limit - size - 1 and the line break add up
  // to exactly the limit; here the padding is one "#" longer.
  put("larger.conf", text + std::string(kLargestSettingsFile - text.size(), '#') + "\n");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever. The
  // type therefore has to be checked without such an open, or the test hangs instead of failing.
  ASSERT_EQ(mkfifo(folder.Path("fifo.conf").c_str(), 0600), 0);
  // The link has to be judged by what it leads to: a character device, which has no end to read up
  // to.
  std::filesystem::create_symlink("/dev/zero", folder.Path("zero.conf"));
  std::filesystem::create_directory(folder.Path("folder.conf"));
  const struct {
    const char* name;
    bool read;
    const char16_t* reason;  // in the note, when the file is ignored
  } cases[] = {
      {"plain.conf", true, nullptr},
      {"largest.conf", true, nullptr},
      {"missing.conf", false, nullptr},
      {"larger.conf", false, u"is ignored: it is larger than 64 KiB"},
      {"fifo.conf", false, u"is ignored: not a regular file"},
      {"zero.conf", false, u"is ignored: not a regular file"},
      {"folder.conf", false, u"is ignored: not a regular file"},
  };
  // A missing file gives the defaults just as an ignored one does, but without a note, so its
  // reason is null. The note is what sets the two apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsLoad load = LoadStudioSettings(folder.PathText(c.name), files);
    EXPECT_EQ(load.settings.choices.band, c.read ? 7 : StudioChoices().band);
    if (c.reason == nullptr) {
      EXPECT_EQ(load.note, Text());
    } else {
      // The path and the reason are looked for separately, which leaves the wording between them
      // free.
      EXPECT_NE(load.note.find(folder.PathText(c.name)), Text::npos) << Utf8FromText(load.note);
      EXPECT_NE(load.note.find(c.reason), Text::npos) << Utf8FromText(load.note);
    }
  }
}

}  // namespace huestrip
