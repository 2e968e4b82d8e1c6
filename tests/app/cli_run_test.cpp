#include "platform/cli/cli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/colour_difference.h"
#include "pattern_pictures.h"
#include "support/colour_maps.h"
#include "support/disk_files.h"
#include "support/recording_platform.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class CliRunTest : public testing::Test {
 protected:
  // The platform's current folder is the process's own, as a relative
  // picture is opened by its name as given.
  CliRunTest() : folder_(temporary_.path()), folderText_(PathText(folder_)) {
    fs::current_path(fs::temp_directory_path());
  }
  ~CliRunTest() override { fs::current_path(startFolder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  CliExitCode Run(const std::vector<Text>& arguments) { return RunCli(arguments, platform_, disk_, PathRules::posix); }

  fs::path startFolder_ = fs::current_path();
  TemporaryFolder temporary_{"huestrip-cli"};
  fs::path folder_;
  Text folderText_;
  RecordingPlatform platform_{PathText(fs::temp_directory_path())};
  DiskFileSystem disk_;
};

TEST_F(CliRunTest, Usage) {
  EXPECT_EQ(Run({}), CliExitCode::usage);
  ASSERT_FALSE(platform_.err.empty());
  EXPECT_EQ(platform_.err.front().substr(0, 6), u"Usage:");
  EXPECT_TRUE(platform_.out.empty());

  platform_.err.clear();
  EXPECT_EQ(Run({u"--frobnicate", u"x.png"}), CliExitCode::usage);
  EXPECT_TRUE(platform_.ErrorMentions(u"unknown option --frobnicate"));

  EXPECT_EQ(Run({u"--help"}), CliExitCode::success);
  EXPECT_EQ(platform_.out.front().substr(0, 6), u"Usage:");

  // Options without a picture say so before the usage; no arguments at all
  // give the usage alone, as ever.
  for (const std::vector<Text>& arguments : std::vector<std::vector<Text>>{
           {u"--srgb"}, {u"--"}, {u"--row", u"2", u"--alpha=filter"}, {u"--output-dir", u"/nowhere"}}) {
    platform_.err.clear();
    EXPECT_EQ(Run(arguments), CliExitCode::usage) << Utf8FromText(arguments.front());
    ASSERT_GE(platform_.err.size(), 2u);
    EXPECT_EQ(platform_.err[0], u"huestrip-cli: no picture given");
    EXPECT_EQ(platform_.err[1].substr(0, 6), u"Usage:");
  }

  platform_.out.clear();
  EXPECT_EQ(Run({u"--version", u"x.png"}), CliExitCode::success);
  EXPECT_EQ(platform_.out, std::vector<Text>{u"huestrip-cli " HUESTRIP_VERSION});
}

TEST_F(CliRunTest, ExportsEachPictureAndPrintsItsReport) {
  WriteRgbPng(Path("-dash.png"), PatternRows(3, 2));
  WriteRgbPng(Path("b.png"), PatternRows(2, 2));
  const Text relative = TextFromUtf8(folder_.filename().string()) + u"/b.png";
  EXPECT_EQ(Run({u"--", folderText_ + u"/-dash.png", relative}), CliExitCode::success);
  EXPECT_TRUE(platform_.err.empty());
  EXPECT_EQ(platform_.out, (std::vector<Text>{u"color map :  -dash_cm.inc created ", u"map array :  -dash.inc created ",
                                              u"POV file  :   POV_-dash.pov created ",
                                              u"color map :  b_cm.inc created ", u"map array :  b.inc created ",
                                              u"POV file  :   POV_b.pov created "}));
  // A relative path is opened as given, and made absolute in the scene file.
  std::ifstream scene(Path("POV_b.pov"));
  std::string background, include;
  std::getline(scene, background);
  std::getline(scene, include);
  EXPECT_EQ(include, "#include \"" + Path("b_cm.inc") + "\"\r");
}

// Patterns expand in place, in the order of the arguments; one that matches
// nothing is reported where it stands and makes the exit code 1, while the
// others are exported.
TEST_F(CliRunTest, PatternsThePlatformExpands) {
  WriteRgbPng(Path("a.png"), PatternRows(2, 2));
  WriteRgbPng(Path("b.png"), PatternRows(2, 2));
  WriteRgbPng(Path("c.png"), PatternRows(2, 2));
  platform_.patterns[u"*.png"] = {folderText_ + u"/a.png", folderText_ + u"/b.png"};
  platform_.patterns[u"*.jpg"] = {};
  EXPECT_EQ(Run({folderText_ + u"/c.png", u"*.jpg", u"*.png"}), CliExitCode::pictureUnread);
  EXPECT_EQ(platform_.err, std::vector<Text>{u"huestrip-cli: *.jpg: no file matches this pattern"});
  std::vector<Text> created;
  for (const Text& entry : platform_.out)
    if (entry.substr(0, 11) == u"color map :") created.push_back(entry);
  EXPECT_EQ(created, (std::vector<Text>{u"color map :  c_cm.inc created ", u"color map :  a_cm.inc created ",
                                        u"color map :  b_cm.inc created "}));

  platform_.err.clear();
  platform_.out.clear();
  EXPECT_EQ(Run({u"*.jpg"}), CliExitCode::pictureUnread) << "a pattern is a picture given, not a usage problem";
  EXPECT_EQ(platform_.err, std::vector<Text>{u"huestrip-cli: *.jpg: no file matches this pattern"});
  EXPECT_TRUE(platform_.out.empty());
}

TEST_F(CliRunTest, ExitCodesAndProblems) {
  WriteRgbPng(Path("good.png"), PatternRows(2, 2));
  std::ofstream(Path("text.png")) << "not a picture at all";

  EXPECT_EQ(Run({u""}), CliExitCode::pictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u"an empty argument names no picture"));
  EXPECT_TRUE(platform_.out.empty()) << "nothing was exported for it";

  EXPECT_EQ(Run({folderText_ + u"/missing.png"}), CliExitCode::pictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u"missing.png: no such file"));
  EXPECT_FALSE(fs::exists(Path("missing.inc"))) << "nothing is written for a picture that is not there";
  EXPECT_EQ(platform_.out.back(), u"picture   :  missing.png could not be read ");

  EXPECT_EQ(Run({folderText_ + u"/" + Text(300, u'n') + u".png"}), CliExitCode::pictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u".png: the path, or a name in it, is longer than the system allows"));

  EXPECT_EQ(Run({folderText_ + u"/text.png", folderText_ + u"/good.png"}), CliExitCode::pictureUnread);
  EXPECT_TRUE(platform_.ErrorMentions(u"text.png: not a PNG, BMP, JPEG, TIFF, WebP or icon file"));

  fs::remove(Path("good_cm.inc"));
  fs::create_directory(Path("good_cm.inc"));
  platform_.err.clear();
  EXPECT_EQ(Run({folderText_ + u"/missing.png", folderText_ + u"/good.png"}), CliExitCode::fileUnwritten)
      << "an unwritten file outweighs an unread picture";
  EXPECT_TRUE(platform_.ErrorMentions(u"good_cm.inc: could not be written: a folder or another kind of object stands there"));
  EXPECT_TRUE(platform_.ErrorMentions(
      u"POV_good.pov: could not be written: kept back, since another of the three files could not be written"));
  EXPECT_EQ(platform_.out.back(), u"POV file  :   POV_good.pov could not be written ");

  // The picture as its own output: refused whole, and a write failure.
  WriteRgbPng(Path("self.inc"), PatternRows(2, 2));
  platform_.err.clear();
  EXPECT_EQ(Run({folderText_ + u"/self.inc"}), CliExitCode::fileUnwritten);
  EXPECT_TRUE(platform_.ErrorMentions(u"self.inc: could not be written: it is the picture itself"));
  EXPECT_TRUE(platform_.ErrorMentions(u"POV_self.pov: could not be written: it is the picture itself"));
  EXPECT_FALSE(platform_.ErrorMentions(u"another program"));
}

// A report that standard output does not take is a failure of its own.
TEST_F(CliRunTest, AReportThatCannotBeWrittenIsAFailure) {
  WriteRgbPng(Path("good.png"), PatternRows(2, 2));
  platform_.outputFull = true;
  EXPECT_EQ(Run({folderText_ + u"/good.png"}), CliExitCode::fileUnwritten);
  EXPECT_TRUE(platform_.ErrorMentions(u"good.png: the report could not be written to standard output"));
  EXPECT_EQ(Run({u"--help"}), CliExitCode::fileUnwritten);
}

// Names in messages cannot move the cursor or forge lines; the report keeps
// them as they are.
TEST_F(CliRunTest, ControlCharactersInMessagesAreEscaped) {
  EXPECT_EQ(Run({folderText_ + u"/evil\n\x1b[2Jname\x7f.png"}), CliExitCode::pictureUnread);
  ASSERT_EQ(platform_.err.size(), 1u);
  EXPECT_EQ(platform_.err.front(), u"huestrip-cli: " + folderText_ + u"/evil\\n\\x1b[2Jname\\x7f.png: no such file");
  EXPECT_EQ(platform_.out.back(), u"picture   :  evil\n\x1b[2Jname\x7f.png could not be read ");
}

TEST_F(CliRunTest, WarnsWherePovRay37WillRefuse) {
  WriteRgbPng(Path("wide.png"), PatternRows(257, 2));
  WriteRgbPng(Path("fits.png"), PatternRows(256, 2));
  EXPECT_EQ(Run({folderText_ + u"/fits.png"}), CliExitCode::success);
  EXPECT_TRUE(platform_.err.empty());
  EXPECT_EQ(Run({folderText_ + u"/wide.png"}), CliExitCode::success) << "a warning changes no exit code";
  EXPECT_TRUE(platform_.ErrorMentions(u"257 colour-map entries"));
  EXPECT_TRUE(platform_.ErrorMentions(u"Blend_Map too long"));

  // The warning is about a colour map that was written; none was.
  platform_.err.clear();
  fs::remove(Path("wide_cm.inc"));
  fs::create_directory(Path("wide_cm.inc"));
  EXPECT_EQ(Run({folderText_ + u"/wide.png"}), CliExitCode::fileUnwritten);
  EXPECT_FALSE(platform_.ErrorMentions(u"Blend_Map too long"));

  // POV-Ray 3.7 reads include paths of up to 255 bytes; beyond, and beyond
  // ASCII, the scene includes the bare name and the warning says so.
  const std::string folder = folder_.string() + "/";
  const auto includeText = [&](const std::string& scene) {
    std::ifstream file(Path(scene));
    std::string text;
    while (std::getline(file, text) && text.rfind("#include", 0) != 0) {}
    return text;
  };
  for (const std::size_t length : {std::size_t{255}, std::size_t{256}}) {
    platform_.err.clear();
    const std::string base(length - folder.size() - 7, 'l');  // "_cm.inc"
    WriteRgbPng(Path(base + ".png"), PatternRows(2, 2));
    EXPECT_EQ(Run({TextFromUtf8(folder + base + ".png")}), CliExitCode::success) << length;
    const std::string bare = "#include \"" + base + "_cm.inc\"\r";
    EXPECT_EQ(includeText("POV_" + base + ".pov"), length == 256 ? bare : "#include \"" + folder + base + "_cm.inc\"\r");
    EXPECT_EQ(platform_.err.empty(), length == 255) << length;
  }
  EXPECT_TRUE(platform_.ErrorMentions(u"the colour map's path has 256 bytes, more than the 255 it reads, which POV-Ray"
                                      u" 3.7 cannot open, so the scene includes " + TextFromUtf8(std::string(256 - folder.size() - 7, 'l')) +
                                      u"_cm.inc by its bare name: render it in its folder"));

  platform_.err.clear();
  fs::create_directory(Path("caf\xC3\xA9"));
  WriteRgbPng(Path("caf\xC3\xA9/dusk.png"), PatternRows(2, 2));
  EXPECT_EQ(Run({folderText_ + u"/caf\u00E9/dusk.png"}), CliExitCode::success);
  EXPECT_TRUE(platform_.ErrorMentions(u"POV_dusk.pov: the colour map's path holds characters beyond ASCII, which POV-Ray"
                                      u" 3.7 cannot open, so the scene includes dusk_cm.inc by its bare name"));
  EXPECT_EQ(includeText("caf\xC3\xA9/POV_dusk.pov"), "#include \"dusk_cm.inc\"\r");

  platform_.err.clear();
  WriteRgbPng(Path("D\xC3\xA4mmerung.png"), PatternRows(2, 2));
  EXPECT_EQ(Run({folderText_ + u"/D\u00E4mmerung.png"}), CliExitCode::success);
  EXPECT_TRUE(platform_.ErrorMentions(u"POV_D\u00E4mmerung.pov: the colour map's name D\u00E4mmerung_cm.inc holds"
                                      u" characters beyond ASCII, so POV-Ray 3.7 opens it in no form; give the picture"
                                      u" a name of ASCII letters and digits"));
}

// A line that carries no ramp is written all the same, with a word on
// standard error; alpha makes a difference only where it is written.
// What --line and --band add on standard error: the end a picture lacks
// (exit 1, no file touched), a band the picture's edge cuts, and a line of
// one colour named by its ends.
TEST_F(CliRunTest, StraightLinesAndBands) {
  WriteRgbPng(Path("sky.png"), PatternRows(41, 9));
  const Text sky = folderText_ + u"/sky.png";
  const struct {
    std::vector<Text> options;
    CliExitCode exitCode;
    std::vector<Text> errors;  // after "huestrip-cli: PICTURE"
  } cases[] = {
      {{u"--line", u"0,0,41,3"}, CliExitCode::pictureUnread, {u" has no pixel 41,3 (41 x 9)"}},
      {{u"--line", u"40,9,0,0"}, CliExitCode::pictureUnread, {u" has no pixel 40,9 (41 x 9)"}},
      {{u"--line", u"0,0,40,8"}, CliExitCode::success, {}},
      {{u"--band", u"16"}, CliExitCode::success, {u": the picture's edge cuts --band 16: 9 lines averaged"}},
      {{u"--band", u"3", u"--row", u"4"}, CliExitCode::success, {}},
      {{u"--line", u"0,0,40,8", u"--band", u"5"}, CliExitCode::success,
       {u": the picture's edge cuts --band 5: 3 to 5 lines averaged"}},
      {{u"--line", u"7,2,7,2"}, CliExitCode::success,
       {u": line 7,2,7,2 is one colour (0.200, 0.973, 0.475); --row, --column or --line picks another"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromText(c.options.front() + u" " + c.options[1]));
    fs::remove(Path("sky.inc"));
    platform_.err.clear();
    std::vector<Text> arguments = c.options;
    arguments.push_back(sky);
    EXPECT_EQ(Run(arguments), c.exitCode);
    std::vector<Text> expected;
    for (const Text& error : c.errors) expected.push_back(u"huestrip-cli: " + sky + error);
    EXPECT_EQ(platform_.err, expected);
    EXPECT_EQ(fs::exists(Path("sky.inc")), c.exitCode == CliExitCode::success);
  }
}

TEST_F(CliRunTest, WarnsAboutALineWithoutARamp) {
  const Rgba white{255, 255, 255, 255};
  const Rgba clear{10, 20, 30, 0};
  const std::vector<Rgba> flatRow(6, white);
  std::vector<Rgba> veiled(6, Rgba{200, 100, 0, 255});
  for (std::size_t x = 0; x < veiled.size(); x += 2) veiled[x][3] = 40;
  std::vector<Rgba> oneDifferent = flatRow;
  oneDifferent.back()[2] = 254;
  std::vector<Rgba> clearColours(6, clear);
  clearColours[3] = {250, 0, 0, 0};
  const struct {
    const char* name;
    std::vector<std::vector<Rgba>> rows;
    std::vector<Text> options;
    const char16_t* warning;  // after "huestrip-cli: PICTURE: "; nullptr for none
  } cases[] = {
      {"a white row", {clearColours, flatRow}, {}, u"row 1 is one colour (1.000, 1.000, 1.000)"},
      {"one channel of one pixel differs", {flatRow, oneDifferent}, {}, nullptr},
      {"a transparent row, whatever its colours", {flatRow, clearColours}, {}, u"row 1 is fully transparent"},
      {"transparent, though alpha is written", {flatRow, clearColours}, {u"--alpha", u"filter"},
       u"row 1 is fully transparent"},
      {"one colour under alpha that is not written", {flatRow, veiled}, {}, u"row 1 is one colour (0.784, 0.392, 0.000)"},
      {"alpha that is written makes a ramp", {flatRow, veiled}, {u"--alpha", u"transmit"}, nullptr},
      {"a column of one colour", {flatRow, oneDifferent}, {u"--column", u"2"}, u"column 2 is one colour (1.000, 1.000, 1.000)"},
      {"row 0", {flatRow, oneDifferent}, {u"--row", u"0"}, u"row 0 is one colour (1.000, 1.000, 1.000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRgbaPng(Path("edge.png"), c.rows);
    fs::remove(Path("edge_cm.inc"));
    platform_.err.clear();
    std::vector<Text> arguments = c.options;
    const Text picture = folderText_ + u"/edge.png";
    arguments.push_back(picture);
    EXPECT_EQ(Run(arguments), CliExitCode::success) << "a warning changes no exit code";
    EXPECT_TRUE(fs::exists(Path("edge_cm.inc"))) << "the files are written all the same";
    if (c.warning == nullptr) {
      EXPECT_TRUE(platform_.err.empty()) << Utf8FromText(platform_.err.empty() ? u"" : platform_.err.front());
    } else {
      EXPECT_EQ(platform_.err, std::vector<Text>{u"huestrip-cli: " + picture + u": " + Text(c.warning) +
                                                 u"; --row, --column or --line picks another"});
    }
  }
}

// --- fitted colour maps, read back from the files -----------------------------

using PixelRow = std::vector<Rgba>;

// The channels as the files write them, in thousandths: 3, or 4 with the
// transmit value 1 - alpha/255.
// The pixel's own channels, value / 255 (and 1 - alpha / 255 under transmit).
std::vector<double> OwnChannels(const Rgba& pixel, bool transmit) {
  std::vector<double> channels;
  for (int channel = 0; channel < (transmit ? 4 : 3); ++channel)
    channels.push_back((channel < 3 ? pixel[static_cast<std::size_t>(channel)] : 255 - pixel[3]) / 255.0);
  return channels;
}

std::string ColourText(const Rgba& pixel, bool transmit) {
  if (!transmit) return WrittenColour("rgb", {pixel[0], pixel[1], pixel[2]});
  return WrittenColour("rgbt", {pixel[0], pixel[1], pixel[2], 255 - pixel[3]});
}

// An entry's colour text, "  rgb < 0.100, 0.200, 0.300 >" (rgbt with a fourth
// number), in thousandths; empty unless every number has three decimals.
std::vector<long> WrittenThousandths(const std::string& colour, bool transmit) {
  const std::string opening = transmit ? "  rgbt < " : "  rgb < ";
  if (colour.rfind(opening, 0) != 0 || !colour.ends_with(" >")) return {};
  std::vector<long> channels;
  std::istringstream text(colour.substr(opening.size(), colour.size() - opening.size() - 2));
  std::string number;
  while (std::getline(text, number, ',')) {
    if (number.starts_with(' ')) number.erase(0, 1);
    if (number.size() != 5 || number[1] != '.') return {};
    channels.push_back(std::lround(std::stod(number) * 1000));
  }
  return channels.size() == (transmit ? 4u : 3u) ? channels : std::vector<long>{};
}

// The map as written, read at every pixel's own position and blended between
// neighbouring entries: the largest difference from the pixel's own value
// (not its three decimals), in 1/255. Entry k has the written colour
// `colours[k]`.
double DeviationAsWritten(const PixelRow& row, const std::vector<double>& positions,
                          const std::vector<std::vector<long>>& colours, bool transmit) {
  double largest = 0;
  const double last = static_cast<double>(row.size() - 1);
  for (std::size_t x = 0; x < row.size(); ++x) {
    const double at = row.size() == 1 ? 0.0 : static_cast<double>(x) / last;
    const auto [left, right, part] = SegmentAt(positions, at);
    const std::vector<long>& low = colours[left];
    const std::vector<long>& high = colours[right];
    const std::vector<double> own = OwnChannels(row[x], transmit);
    for (std::size_t channel = 0; channel < own.size(); ++channel) {
      const double value = (low[channel] + part * static_cast<double>(high[channel] - low[channel])) / 1000.0;
      largest = std::max(largest, std::abs(value - own[channel]) * 255.0);
    }
  }
  return largest;
}

PixelRow Ramp(int width) {
  PixelRow row;
  for (int x = 0; x < width; ++x) {
    const auto value = static_cast<std::uint8_t>(std::lround(255.0 * x / std::max(width - 1, 1)));
    row.push_back({value, static_cast<std::uint8_t>(255 - value), 100, 255});
  }
  return row;
}

// Black, then white from pixel `edge` on.
PixelRow Step(int width, int edge) {
  PixelRow row;
  for (int x = 0; x < width; ++x) row.push_back(x < edge ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255});
  return row;
}

// Noise on a blend for `noisy` pixels, then one flat colour.
PixelRow Noise(int width, int noisy, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  PixelRow row;
  for (int x = 0; x < width; ++x) {
    const auto channel = [&](int base) {
      return static_cast<std::uint8_t>(x < noisy ? std::clamp(base + noise(random), 0, 255) : 90);
    };
    row.push_back({channel(60 + x % 120), channel(200 - x % 150), channel(128), 255});
  }
  return row;
}

// One flat colour whose alpha steps from opaque to half at pixel 20 of 40.
PixelRow AlphaStep() {
  PixelRow row(40, Rgba{30, 60, 90, 255});
  for (std::size_t x = 20; x < row.size(); ++x) row[x][3] = 128;
  return row;
}

struct FittedCase {
  const char* name;
  PixelRow row;
  std::vector<Text> options;
  std::size_t fewestEntries, mostEntries;
  int decimals;         // expected count of position decimals; 0 for 4 or more
  double tolerance;     // the file must keep every pixel within it (with 0.01 for rounding); < 0: no bound
  bool shortfall;       // the warning that the tolerance could not be met
  bool proven = true;   // the line does not say "not proven fewest"
};

// A later picture whose outputs are files an earlier one of the same run
// wrote is not exported; the earlier files stay as they were written.
TEST_F(CliRunTest, OneRunNeverOverwritesItsOwnOutput) {
  WriteRgbPng(Path("sky.png"), PatternRows(3, 2));
  WriteRgbPng(Path("sky.PNG"), PatternRows(5, 2));
  WriteRgbPng(Path("sky_cm.png"), PatternRows(4, 2));
  std::ofstream(Path("text.png")) << "not a picture";
  fs::create_directories(Path("a"));
  fs::create_directories(Path("out"));
  WriteRgbPng(Path("a/sky.png"), PatternRows(6, 2));
  const Text sky = folderText_ + u"/sky.png";
  const struct {
    const char* name;
    std::vector<Text> arguments;
    CliExitCode exitCode;
    std::vector<Text> errors;
    std::string arrayFile;  // whose array sky.inc holds at the end, by its width
    Text refusedBase = u"sky";
  } cases[] = {
      {"another picture of the same base name", {sky, folderText_ + u"/sky.PNG"}, CliExitCode::fileUnwritten,
       {u"huestrip-cli: sky.inc was already written for " + sky + u" in this run"}, "3"},
      {"the same picture twice", {u"--", sky, sky}, CliExitCode::fileUnwritten,
       {u"huestrip-cli: sky.inc was already written for " + sky + u" in this run"}, "3"},
      {"an array where the first wrote its colour map", {sky, folderText_ + u"/sky_cm.png"},
       CliExitCode::fileUnwritten, {u"huestrip-cli: sky_cm.inc was already written for " + sky + u" in this run"}, "3",
       u"sky_cm"},
      {"two folders into one", {u"--output-dir", folderText_ + u"/out", sky, folderText_ + u"/a/sky.png"},
       CliExitCode::fileUnwritten, {u"huestrip-cli: sky.inc was already written for " + sky + u" in this run"}, ""},
      {"an unread picture wrote nothing", {folderText_ + u"/text.png", folderText_ + u"/sky.PNG"},
       CliExitCode::pictureUnread, {u"huestrip-cli: " + folderText_ + u"/text.png: not a PNG, BMP, JPEG, TIFF, WebP or icon file"}, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files from before the run are no clash: the first export replaces them.
    std::ofstream(Path("sky.inc")) << "from an earlier run";
    platform_.out.clear();
    platform_.err.clear();
    EXPECT_EQ(Run(c.arguments), c.exitCode);
    EXPECT_EQ(platform_.err, c.errors);
    if (c.exitCode == CliExitCode::fileUnwritten) {
      ASSERT_EQ(platform_.out.size(), 6u);
      const Text& base = c.refusedBase;
      EXPECT_EQ(std::vector<Text>(platform_.out.begin() + 3, platform_.out.end()),
                (std::vector<Text>{u"color map :  " + base + u"_cm.inc not written ",
                                   u"map array :  " + base + u".inc not written ",
                                   u"POV file  :   POV_" + base + u".pov not written "}));
    }
    if (!c.arrayFile.empty()) {
      EXPECT_NE(FileContents(Path("sky.inc")).find("// image map: " + c.arrayFile + " x 2\r\n"), std::string::npos);
    }
  }
  EXPECT_NE(FileContents(Path("out/sky.inc")).find("// image map: 3 x 2\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("sky_cm_cm.inc")));
}

// Each fitted export keeps every pixel in the array and only the kept ones in
// the colour map, at their full-map positions with one count of decimals and
// with colours of the fit's choosing; the line on standard error reports what
// the file holds, read back here.
TEST_F(CliRunTest, FittedColourMapsAsWritten) {
  const FittedCase cases[] = {
      {"a straight ramp keeps its two ends", Ramp(600), {u"--tolerance", u"1"}, 2, 2, 4, 1, false},
      // Pixel 100 lies at 0.166945, written 0.1669 with four decimals: on the
      // edge's steep segment, 0.3 of the way to white.
      {"a one-pixel edge at a bad place needs a fifth decimal", Step(600, 101), {u"--tolerance", u"1"}, 4, 4, 5, 1,
       false},
      {"an edge where four decimals do", Step(600, 300), {u"--tolerance", u"0"}, 4, 4, 4, 0, false},
      {"noise within a tolerance", Noise(600, 600, 3), {u"--tolerance", u"8"}, 2, 599, 0, 8, false},
      {"a tolerance that 20 entries cannot meet", Noise(600, 600, 4), {u"--tolerance", u"1", u"--entries", u"20"},
       20, 20, 0, -1, true},
      {"an entry limit alone", Noise(600, 600, 5), {u"--entries", u"256"}, 2, 256, 0, -1, false},
      {"more than 256 kept, fewer than the width", Noise(400, 300, 6), {u"--tolerance", u"0"}, 257, 302, 0, 0, false},
      {"one pixel", Ramp(1), {u"--tolerance", u"1"}, 1, 1, 4, 1, false},
      {"two pixels", Step(2, 1), {u"--entries", u"2"}, 2, 2, 4, 0, false},
      {"an entry limit above the width", Step(7, 3), {u"--entries", u"300"}, 4, 7, 0, 0, false},
      {"alpha is a fourth channel", AlphaStep(), {u"--alpha", u"transmit", u"--tolerance", u"1"}, 4, 4, 0, 1, false},
      {"a row wider than the exact search takes", Ramp(40000), {u"--tolerance", u"1"}, 2, 2, 0, 1, false, false},
  };
  for (const FittedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool transmit = std::find(c.options.begin(), c.options.end(), u"transmit") != c.options.end();
    const std::size_t width = c.row.size();
    // The sampled row is row 1; row 0 differs in every pixel.
    PixelRow other = c.row;
    for (Rgba& pixel : other) pixel = {static_cast<std::uint8_t>(255 - pixel[0]), 7, 7, 255};
    WriteRgbaPng(Path("row.png"), {other, c.row});
    platform_.err.clear();
    std::vector<Text> arguments = c.options;
    const Text picture = folderText_ + u"/row.png";
    arguments.push_back(picture);
    ASSERT_EQ(Run(arguments), CliExitCode::success);

    // The array: every pixel, in order.
    std::string pixels;
    for (std::size_t x = 0; x < width; ++x)
      pixels += "#declare array_cm[" + std::to_string(x) + "] = " + ColourText(c.row[x], transmit) + ";\r\n";
    const std::string array = FileContents(Path("row.inc"));
    EXPECT_EQ(array.substr(array.size() - std::min(array.size(), pixels.size())), pixels);

    // The colour map: kept pixels only, each with its full-map colour at its
    // full-map position, the first and the last pixel among them.
    const std::vector<FileMapEntry> written = ColourMapEntries(FileContents(Path("row_cm.inc")));
    ASSERT_FALSE(written.empty());
    EXPECT_GE(written.size(), c.fewestEntries);
    EXPECT_LE(written.size(), c.mostEntries);
    const std::size_t decimals = written.front().position.size() - 2;
    if (c.decimals != 0) {
      EXPECT_EQ(decimals, static_cast<std::size_t>(c.decimals));
    }
    EXPECT_GE(decimals, 4u);
    std::vector<double> positions;
    std::vector<std::size_t> kept;
    std::vector<std::vector<long>> colours;
    for (const FileMapEntry& entry : written) {
      EXPECT_EQ(entry.position.size(), decimals + 2) << entry.position << ": one count of decimals a file";
      const double position = std::stod(entry.position);
      const double last = static_cast<double>(width - 1);
      const auto pixel = static_cast<std::size_t>(std::llround(position * last));
      ASSERT_LT(pixel, width) << entry.position;
      EXPECT_LE(std::abs(position - (width == 1 ? 0.0 : static_cast<double>(pixel) / last)),
                0.5 * std::pow(10.0, -static_cast<double>(decimals)) + 1e-12)
          << entry.position;
      // The fit chooses the colours of the entries; each is still a colour.
      colours.push_back(WrittenThousandths(entry.colour, transmit));
      ASSERT_FALSE(colours.back().empty()) << entry.colour;
      if (!kept.empty()) {
        EXPECT_GT(pixel, kept.back()) << entry.position;
      }
      positions.push_back(position);
      kept.push_back(pixel);
    }
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), width - 1);
    const double deviation = DeviationAsWritten(c.row, positions, colours, transmit);
    // Three decimals lie up to 0.1275/255 from a value: a finer tolerance is
    // kept as closely as they allow, and the line says so.
    const double threeDecimals = 0.1275;
    if (c.tolerance >= 0) {
      EXPECT_LE(deviation, std::max(c.tolerance, threeDecimals) + 0.01);
    }
    const bool belowDecimals = c.tolerance >= 0 && deviation > c.tolerance + 0.01;

    // Standard error: the fit's line, with the deviation the file holds.
    const Text prefix = u"huestrip-cli: " + picture + u": " + TextFromUtf8(std::to_string(written.size())) +
                        u" of " + TextFromUtf8(std::to_string(width)) + u" entries, largest deviation ";
    const auto message = std::find_if(platform_.err.begin(), platform_.err.end(),
                                   [&](const Text& each) { return each.rfind(prefix, 0) == 0; });
    ASSERT_NE(message, platform_.err.end()) << Utf8FromText(platform_.err.empty() ? u"" : platform_.err.front());
    Text reportedText = message->substr(prefix.size());
    const Text notProven = u", not proven fewest";
    const bool saysNotProven = reportedText.ends_with(notProven);
    EXPECT_EQ(saysNotProven, !c.proven);
    if (saysNotProven) reportedText.resize(reportedText.size() - notProven.size());
    const Text closest = u", the closest 3 decimals reach; --decimals 4 would reach " +
                         TextFromUtf8(std::to_string(std::lround(c.tolerance))) + u"/255";
    EXPECT_EQ(reportedText.ends_with(closest), belowDecimals) << Utf8FromText(reportedText);
    if (belowDecimals && reportedText.ends_with(closest)) reportedText.resize(reportedText.size() - closest.size());
    const std::string reported = Utf8FromText(reportedText);
    ASSERT_GT(reported.size(), 7u) << reported;
    const std::string number = reported.substr(0, reported.size() - 4);
    EXPECT_EQ(reported.substr(number.size()), "/255") << reported;
    EXPECT_EQ(number.find('.'), number.size() - 3) << reported << ": two decimals";
    EXPECT_NEAR(std::stod(number), deviation, 0.005 + 1e-9) << reported;

    const Text shortfall = u"huestrip-cli: warning: " + picture + u": 20 entries cannot stay within 1/255;"
                           u" the largest deviation reached is " + TextFromUtf8(reported);
    EXPECT_EQ(platform_.ErrorMentions(shortfall), c.shortfall);
    // POV-Ray 3.7's limit is about the map as written.
    EXPECT_EQ(platform_.ErrorMentions(u"Blend_Map too long"), written.size() > 256);
    if (written.size() > 256) {
      EXPECT_TRUE(platform_.ErrorMentions(TextFromUtf8(std::to_string(written.size())) + u" colour-map entries"));
    }
    // A single pixel is a line of one colour, which is said as well.
    EXPECT_EQ(platform_.err.size(), 1u + (c.shortfall ? 1 : 0) + (written.size() > 256 ? 1 : 0) + (width == 1 ? 1 : 0));
  }
}

// A curved blend through dark and light colours: where ΔE and 1/255 part.
PixelRow Dusk(int width) {
  PixelRow row;
  for (int x = 0; x < width; ++x) {
    const double t = static_cast<double>(x) / (width - 1);
    const auto channel = [&](double low, double high, double power) {
      return static_cast<std::uint8_t>(std::lround(low + (high - low) * std::pow(t, power)));
    };
    row.push_back({channel(10, 250, 2.2), channel(20, 180, 1.0), channel(60, 90, 0.5),
                   static_cast<std::uint8_t>(255 - x / 6)});
  }
  return row;
}

// A --delta-e map read back from its file, blended between its entries as
// POV-Ray does (in linear light for srgb), stays within its bound at every
// pixel, measured in CIEDE2000 from the pixel's own colour, value / 255
// (times its opacity under transmit); alpha stays within 1/255; the fit's
// line reports that largest ΔE.
TEST_F(CliRunTest, ColourDifferenceMapsStayWithinTheirBoundAsWritten) {
  const struct {
    std::vector<Text> options;
    double bound;
  } cases[] = {
      {{u"--delta-e", u"1"}, 1.0},
      {{u"--srgb", u"--delta-e", u"2.3"}, 2.3},
      {{u"--alpha", u"transmit", u"--delta-e", u"1"}, 1.0},
  };
  const PixelRow row = Dusk(300);
  WriteRgbaPng(Path("dusk.png"), {row, row});
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromText(c.options.back()));
    const bool srgb = c.options.front() == u"--srgb";
    const bool transmit = c.options.front() == u"--alpha";
    platform_.err.clear();
    std::vector<Text> arguments = c.options;
    arguments.push_back(folderText_ + u"/dusk.png");
    ASSERT_EQ(Run(arguments), CliExitCode::success);
    std::vector<double> positions;
    std::vector<std::vector<double>> colours;
    for (const FileMapEntry& entry : ColourMapEntries(FileContents(Path("dusk_cm.inc")))) {
      positions.push_back(std::stod(entry.position));
      colours.push_back(ColourNumbers(entry.colour));
    }
    ASSERT_GE(positions.size(), 2u);
    EXPECT_LT(positions.size(), row.size() / 4);
    double largest = 0;
    for (std::size_t x = 0; x < row.size(); ++x) {
      const double at = static_cast<double>(x) / static_cast<double>(row.size() - 1);
      const auto [left, right, part] = SegmentAt(positions, at);
      const std::vector<double> own = OwnChannels(row[x], transmit);
      double mapped[4];
      for (std::size_t channel = 0; channel < own.size(); ++channel) {
        const double low = colours[left][channel], high = colours[right][channel];
        mapped[channel] = srgb && channel < 3 ? SrgbFromLinear(LinearFromSrgb(low) + part * (LinearFromSrgb(high) - LinearFromSrgb(low)))
                                              : low + part * (high - low);
      }
      // Through transmit a colour's difference counts as much as it shows.
      largest = std::max(largest, Ciede2000(LabFromSrgb(mapped[0], mapped[1], mapped[2]),
                                            LabFromSrgb(own[0], own[1], own[2])) *
                                      (transmit ? 1.0 - own[3] : 1.0));
      if (transmit) {
        EXPECT_LE(std::abs(mapped[3] - own[3]) * 255.0, 1.01) << "pixel " << x;
      }
    }
    EXPECT_LE(largest, c.bound + 0.01);
    EXPECT_GT(largest, c.bound / 2) << "the bound is used, not far undercut";

    // "..., largest ΔE2000 0.97" or "dE2000" as the terminal allows.
    const auto message = std::find_if(platform_.err.begin(), platform_.err.end(),
                                   [](const Text& each) { return each.find(u"E2000 ") != Text::npos; });
    ASSERT_NE(message, platform_.err.end());
    const std::string reported = Utf8FromText(message->substr(message->find(u"E2000 ") + 6, 4));
    EXPECT_NEAR(std::stod(reported), largest, 0.005 + 1e-9) << Utf8FromText(*message);
    EXPECT_EQ(message->find(u"deviation") != Text::npos, transmit) << Utf8FromText(*message);
  }
}

}  // namespace
}  // namespace huestrip
