// The map strip must show what POV-Ray renders from the file as written.
// These tests export for real, read the colour-map file back with a reading
// of their own, evaluate it with a plain linear search, and compare with the
// strips.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

#include "app/colour_difference.h"
#include "app/colour_map_plan.h"
#include "app/ramp_position.h"
#include "picture_files.h"
#include "platform/process_frame.h"
#include "studio/studio.h"
#include "app/written_map.h"
#include "support/colour_maps.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "text/utf_text.h"
#include "system/disk_file_system.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

// ---- an independent reading of a colour-map file

struct FileEntry {
  // The reader zero-fills the array, so in a three-channel map values[3] is 0 and means nothing.
  double position;
  double values[4];
};

// The kind is kept once for the whole map, so the entry read last decides srgb and channels;
// without entries the defaults here stand.
struct FileMap {
  bool srgb = false;
  int channels = 3;
  std::vector<FileEntry> entries;
};

// Relies on the colour text starting with two blanks, which ColourMapEntries leaves in front of
// the keyword. ReadColourMapLines has no part in it, so the expected values do not lean on that
// reader.
FileMap ReadColourMapFile(const fs::path& path) {
  FileMap map;
  for (const FileMapEntry& written : ColourMapEntries(FileContents(path))) {
    const std::vector<double> numbers = ColourNumbers(written.colour);
    // From "  srgbt < 0.1, ..." this skips the two blanks and stops at the next one, leaving
    // "srgbt".
    const std::string word = written.colour.substr(2, written.colour.find(' ', 2) - 2);
    map.srgb = word.rfind("srgb", 0) == 0;
    // The last letter decides: rgbt and srgbf carry a fourth channel, while rgb and srgb end in b
    // and have three.
    map.channels = word.back() == 't' || word.back() == 'f' ? 4 : 3;
    FileEntry entry{std::stod(written.position), {}};
    for (std::size_t c = 0; c < numbers.size() && c < 4; ++c) entry.values[c] = numbers[c];
    map.entries.push_back(entry);
  }
  return map;
}

// POV-Ray's search: the last entry at or before the position and the first
// after it, or an end entry beyond the ends.
double Evaluate(const FileMap& map, double position, int channel) {
  // The map must hold an entry, since front() is read straight away; the test asserts this before
  // it evaluates.
  const auto& e = map.entries;
  // A fourth channel is blended straight even in an srgb map; the colour channels alone go through
  // linear light.
  const bool light = map.srgb && channel < 3;
  if (position <= e.front().position) return e.front().values[channel];
  if (position >= e.back().position) return e.back().values[channel];
  // The two returns above leave a position strictly between the first and last entries, so this
  // search stops within the vector with next at least 1.
  std::size_t next = 0;
  while (e[next].position < position) ++next;
  // Of two entries at one position the search meets the earlier first. Past this line the position
  // lies strictly between a and b, so the divisor below is above zero.
  if (e[next].position == position) return e[next].values[channel];
  const FileEntry& a = e[next - 1];
  const FileEntry& b = e[next];
  const double t = (position - a.position) / (b.position - a.position);
  if (!light) return a.values[channel] + (b.values[channel] - a.values[channel]) * t;
  return SrgbFromLinear(LinearFromSrgb(a.values[channel]) + (LinearFromSrgb(b.values[channel]) - LinearFromSrgb(a.values[channel])) * t);
}

// ---- pictures

// A row of random colours with random runs, so that a wrong entry or a
// wrong segment shows as a large difference, not as rounding.
std::vector<std::vector<std::byte>> RandomRow(int width, int channels, unsigned seed) {
  // A fixed seed gives the same row on each run, so a failure can be repeated. The row is returned
  // twice to fill a picture two pixels high.
  std::mt19937 random(seed);
  std::vector<std::byte> row;
  int value[4] = {0, 0, 0, 255};
  for (int x = 0; x < width; ++x) {
    // The first pixel and about one in seven after it take fresh values, which makes the hard
    // jumps a map has to follow.
    if (random() % 7 == 0 || x == 0)
      for (int c = 0; c < channels; ++c) value[c] = static_cast<int>(random() % 256);
    for (int c = 0; c < channels; ++c) {
      // The drift is -4 to 4, and the clamp keeps it a byte: 254 + 4 becomes 255 instead of
      // wrapping to 2.
      value[c] = std::clamp(value[c] + static_cast<int>(random() % 9) - 4, 0, 255);
      row.push_back(static_cast<std::byte>(value[c]));
    }
  }
  return {row, row};
}

struct MapCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  int width;
  bool alpha;  // an RGBA picture
  StudioChoices choices;
};

// A deltaE of 0 switches that limit off; the field then holds 1.0 as a filler beside the cleared
// flag.
StudioChoices Choices(std::optional<MapKind> map, bool toleranceOn, double tolerance, bool entriesOn,
                      std::int64_t entries, ColourSpace space, AlphaOutput alpha, double deltaE = 0) {
  StudioChoices choices;
  choices.deltaEOn = deltaE > 0;
  choices.deltaE = deltaE > 0 ? deltaE : 1.0;
  choices.map = map;
  choices.toleranceOn = toleranceOn;
  choices.tolerance = tolerance;
  choices.entriesOn = entriesOn;
  choices.entries = entries;
  choices.colourSpace = space;
  choices.alpha = alpha;
  return choices;
}

// The widths lie on both sides of 256, and the first two cases leave the map kind unset; at 700
// pixels the test then expects at most 256 entries. RGBA pictures are paired with transmit or
// filter and the others with no alpha output, so the comparison meets both three and four
// channels.
const MapCase kMapCases[] = {
    {"FullMapOfAShortRow", 200, false, Choices({}, false, 1, true, 256, ColourSpace::plain, AlphaOutput::none)},
    {"DefaultFitOfAWideRow", 700, false, Choices({}, false, 1, true, 256, ColourSpace::plain, AlphaOutput::none)},
    {"FewEntries", 600, false, Choices(MapKind::fitted, false, 1, true, 9, ColourSpace::plain, AlphaOutput::none)},
    {"ToleranceInSrgb", 500, false, Choices(MapKind::fitted, true, 6, false, 256, ColourSpace::srgb, AlphaOutput::none)},
    {"SrgbFewEntries", 500, false, Choices(MapKind::fitted, false, 1, true, 12, ColourSpace::srgb, AlphaOutput::none)},
    {"TransmitFitted", 400, true, Choices(MapKind::fitted, true, 10, true, 40, ColourSpace::plain, AlphaOutput::transmit)},
    {"SrgbFilterFull", 150, true, Choices(MapKind::full, false, 1, true, 256, ColourSpace::srgb, AlphaOutput::filter)},
    {"DeltaE", 500, false, Choices(MapKind::fitted, false, 1, false, 256, ColourSpace::plain, AlphaOutput::none, 2.3)},
    {"DeltaEInSrgbWithEntries", 500, false,
     Choices(MapKind::fitted, false, 1, true, 30, ColourSpace::srgb, AlphaOutput::none, 1.0)},
};

class WrittenMapTest : public testing::TestWithParam<MapCase> {
 protected:
  // Runs once before the suite's first case, not before each case.
  static void SetUpTestSuite() { StartUp(); }
};

TEST_P(WrittenMapTest, StripsShowTheExportedFileAsPovRayEvaluatesIt) {
  const MapCase& c = GetParam();
  TemporaryFolder folder("huestrip-studio-map");
  const fs::path picturePath = folder.path() / "ramp.png";
  const std::vector<std::byte> png = pictures::MakePng(c.width, 2, 8, c.alpha ? 6 : 2, RandomRow(c.width, c.alpha ? 4 : 3, 7));
  PutFile(picturePath, png);

  LoadControl control;
  DiskFileSystem files;
  Studio studio(PathRules::posix, StudioSettings{c.choices, Text()}, files);
  studio.PictureLoaded(PathText(picturePath), DecodeStudioPicture(PathText(picturePath), files, control));
  ASSERT_TRUE(studio.HasPicture());
  std::optional<StripJob> job = studio.TakeStripJob();
  ASSERT_TRUE(job);
  studio.StripsDone(RunStripJob(*job));
  const LineView& view = *studio.View();

  const StudioExport exported = RunStudioExport(studio.PicturePath(), studio.Options(), files);
  ASSERT_TRUE(exported.pictureRead);
  const FileMap file = ReadColourMapFile(folder.path() / "ramp_cm.inc");
  ASSERT_FALSE(file.entries.empty());
  ASSERT_EQ(static_cast<std::size_t>(file.channels), static_cast<std::size_t>(view.channels));
  ASSERT_EQ(file.entries.size(), view.entryPositions.size());
  if (c.width > 256 && !c.choices.map) {
    EXPECT_LE(file.entries.size(), 256u);
  }

  // The line's values at every pixel, and the map strip drawn one column a
  // pixel: where the map is opaque, its colour is the file's.
  const StripRasters strips = RenderStrips(view, studio.BoundShown(), c.width, 4);
  double largest = 0;
  for (int x = 0; x < c.width; ++x) {
    const double position = RampPosition(x, c.width);
    for (int channel = 0; channel < file.channels; ++channel) {
      const double expected = Evaluate(file, position, channel);
      ASSERT_NEAR(view.mapped[static_cast<std::size_t>(x)][static_cast<std::size_t>(channel)], expected, 1e-9)
          << "pixel " << x << " channel " << channel;
      if (channel < 3 && file.channels == 3) {
        const int shown = strips.map.At(x, 0)[static_cast<std::size_t>(channel)];
        ASSERT_NEAR(shown, std::clamp(expected, 0.0, 1.0) * 255, 0.5 + 1e-6) << "pixel " << x;
      }
      const LinePixel& pixel = view.line.pixels[static_cast<std::size_t>(x)];
      // Against the pixel's own value, not its three decimals.
      const double top = static_cast<double>((1u << view.line.bitDepth) - 1);
      const double source[4] = {pixel.red / top, pixel.green / top, pixel.blue / top, 1 - pixel.alpha / top};
      largest = std::max(largest, std::abs(expected - source[channel]) * 255);
    }
  }
  EXPECT_NEAR(view.largestDeviation, largest, 1e-9);

  // The colour difference along the line: the file's colour read as sRGB
  // against the pixel's own colour, and its largest as the fit reports it.
  for (int x = 0; x < c.width; ++x) {
    const double position = RampPosition(x, c.width);
    const LinePixel& pixel = view.line.pixels[static_cast<std::size_t>(x)];
    const Lab mapped = LabFromSrgb(Evaluate(file, position, 0), Evaluate(file, position, 1), Evaluate(file, position, 2));
    const double top = static_cast<double>((1u << view.line.bitDepth) - 1);
    const Lab own = LabFromSrgb(pixel.red / top, pixel.green / top, pixel.blue / top);
    ASSERT_NEAR(view.deltaE[static_cast<std::size_t>(x)], Ciede2000(mapped, own), 1e-6) << "pixel " << x;
  }
  if (c.choices.deltaEOn) {
    const ColourMapPlan plan = PlanColourMap(view.line, studio.Options());
    ASSERT_TRUE(plan.largestDeltaE);
    EXPECT_NEAR(view.largestDeltaE, *plan.largestDeltaE, 1e-9);
    if (plan.toleranceMet) {
      EXPECT_LE(view.largestDeltaE, c.choices.deltaE + 0.01);
    }
    const StripRasters deltaStrips = RenderStrips(view, studio.BoundShown(), c.width, 4, DeviationMeasure::deltaE);
    EXPECT_EQ(deltaStrips.deviationScale, std::max({0.5, view.largestDeltaE * 1.25, c.choices.deltaE * 1.25}));
  }
}

INSTANTIATE_TEST_SUITE_P(Choices, WrittenMapTest, testing::ValuesIn(kMapCases),
                         [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// ---- the map of the written entries, with hard edges

ColourMapValues Entries(ColourMapForm form, std::initializer_list<ColourMapEntry> entries) {
  return {form, std::vector<ColourMapEntry>(entries)};
}

TEST(WrittenColourMap, EvaluatesSegmentsHardEdgesAndTheEndsAsPovRayDoes) {
  const WrittenColourMap map = ColourMapOf(Entries({ColourSpace::plain, AlphaOutput::none, 4, 3},
                                                   {{0, {0, 0, 0, 0}},
                                                    {5000, {1000, 500, 0, 0}},
                                                    {5000, {0, 0, 1000, 0}},
                                                    {8000, {0, 1000, 1000, 0}}}));
  EXPECT_FALSE(map.srgb);
  EXPECT_EQ(map.channels, 3);
  const struct {
    double position;
    std::array<double, 3> expected;
  } cases[] = {
      {-0.1, {0, 0, 0}},      {0.0, {0, 0, 0}},  {0.25, {0.5, 0.25, 0}},
      {0.5, {1, 0.5, 0}},     // the first of two entries at one position ends the segment before it
      {0.65, {0, 0.5, 1}},    {0.8, {0, 1, 1}},  {1.0, {0, 1, 1}},  // past the last entry: the last
  };
  for (const auto& c : cases) {
    const std::array<double, 4> got = ColourAt(map, c.position);
    for (std::size_t channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(got[channel], c.expected[channel], 1e-12) << "at " << c.position << " channel " << channel;
  }
}

TEST(WrittenColourMap, SrgbColoursMeetInLinearLightAndTransmitStaysLinear) {
  const WrittenColourMap map = ColourMapOf(Entries({ColourSpace::srgb, AlphaOutput::transmit, 4, 3},
                                                   {{0, {0, 1000, 200, 0}}, {10000, {1000, 1000, 200, 1000}}}));
  EXPECT_TRUE(map.srgb);
  EXPECT_EQ(map.channels, 4);
  const std::array<double, 4> middle = ColourAt(map, 0.5);
  EXPECT_NEAR(middle[0], 0.735357, 1e-6);  // half the light of white, as an srgb value
  EXPECT_NEAR(middle[1], 1.0, 1e-12);
  EXPECT_NEAR(middle[2], 0.2, 1e-12);
  EXPECT_NEAR(middle[3], 0.5, 1e-12);
}

// The map holds the very doubles a reader of the file's line gets: each
// number of the entry's text, read back, is the map's number bit for bit.
TEST(WrittenColourMap, HoldsTheNumbersOfTheWrittenEntries) {
  const struct {
    ColourMapForm form;
    ColourMapEntry entry;
  } cases[] = {
      {{ColourSpace::plain, AlphaOutput::none, 4, 3}, {1875, {502, 4, 996, 0}}},
      {{ColourSpace::srgb, AlphaOutput::filter, 15, 3}, {333333333333333, {1, 999, 100, 749}}},
      {{ColourSpace::plain, AlphaOutput::transmit, 9, 6}, {123456789, {1, 333333, 999999, 1000000}}},
      {{ColourSpace::srgb, AlphaOutput::none, 0, 5}, {1, {70000, 3, 12345, 0}}},
  };
  for (const auto& c : cases) {
    Text entryText;
    AppendColourMapEntryText(entryText, c.form, c.entry);
    const std::string text = Utf8FromText(entryText);
    std::vector<double> read;
    for (std::size_t at = 0; at < text.size();) {
      double value = 0;
      const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
      if (error == std::errc()) {
        read.push_back(value);
        at = static_cast<std::size_t>(end - text.data());
      } else {
        ++at;
      }
    }
    const WrittenColourMap map = ColourMapOf(Entries(c.form, {c.entry}));
    ASSERT_EQ(read.size(), 1 + static_cast<std::size_t>(map.channels)) << text;
    EXPECT_EQ(map.entries[0].position, read[0]) << text;
    for (std::size_t channel = 0; channel < static_cast<std::size_t>(map.channels); ++channel)
      EXPECT_EQ(map.entries[0].values[channel], read[channel + 1]) << text << " channel " << channel;
  }
}

}  // namespace
}  // namespace huestrip
