// The files for other programs than POV-Ray 3.7, read back here as each
// program blends them (worked out from the programs' own rules, not from
// the code under test): every sample lies within the deviation the export
// reports, the entries keep to the program's limit, and the names, comments
// and strings in them cannot break out of their places.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "app/export.h"
#include "app/format_writers.h"
#include "app/outcome_messages.h"
#include "picture_files.h"
#include "support/colour_maps.h"
#include "support/memory_file_system.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

const Text kFolder = u"C:\\maps\\";
const Text kPicture = kFolder + u"wave.png";
constexpr int kWidth = 301;

// A row of waves in all three channels, and a falling alpha: a map of it
// needs many entries, more than Blender's 32 at a fine tolerance.
std::array<int, 4> WavePixel(int x) {
  const double t = x / static_cast<double>(kWidth - 1);
  return {static_cast<int>(std::lround(127.5 + 127.5 * std::sin(9.0 * t))),
          static_cast<int>(std::lround(255.0 * t * t)),
          static_cast<int>(std::lround(127.5 + 127.5 * std::cos(4.0 * t + 1.0))),
          static_cast<int>(std::lround(255.0 - 200.0 * t))};
}

std::vector<std::byte> WavePicture() {
  std::vector<std::byte> row;
  for (int x = 0; x < kWidth; ++x)
    for (const int channel : WavePixel(x)) row.push_back(static_cast<std::byte>(channel));
  return pictures::MakePng(kWidth, 2, 8, 6, {row, row});
}

// A stop as a file says it: its position and red, green, blue and opacity,
// each from 0 to 1, as the program holds them.
struct ReadStop {
  double position = 0;
  std::array<double, 4> colour{0, 0, 0, 1};
};

enum class Space { stored, linearLight };

struct ReadMap {
  std::vector<ReadStop> stops;
  Space space = Space::stored;
  // matplotlib's table: colour i of n holds for positions from i / n on.
  int lookupTable = 0;
};

std::vector<double> Numbers(const std::string& text) {
  static const std::regex number(R"re(-?[0-9]+(\.[0-9]+)?)re");
  std::vector<double> numbers;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
    numbers.push_back(std::stod(it->str()));
  return numbers;
}

// Every match of `pattern`, line by line, as its numbers.
std::vector<std::vector<double>> MatchedNumbers(const std::string& file, const std::string& pattern) {
  const std::regex matcher(pattern);
  std::vector<std::vector<double>> matches;
  for (auto it = std::sregex_iterator(file.begin(), file.end(), matcher); it != std::sregex_iterator(); ++it)
    matches.push_back(Numbers(it->str()));
  return matches;
}

ReadMap ReadFile(OutputKind kind, const std::string& file) {
  ReadMap map;
  const auto add = [&](double position, double r, double g, double b, double a) {
    map.stops.push_back({position, {r, g, b, a}});
  };
  switch (kind) {
    case OutputKind::svg:
      for (const auto& n : MatchedNumbers(file, R"re(<stop offset="[^"]*" stop-color="rgb\([^)]*\)")re"))
        add(n[0], n[1] / 100, n[2] / 100, n[3] / 100, 1);
      break;
    case OutputKind::css:
      for (const auto& n : MatchedNumbers(file, R"re(rgb\([^)]*\) [0-9.]+%)re")) add(n[3] / 100, n[0] / 100, n[1] / 100, n[2] / 100, 1);
      break;
    case OutputKind::ggr:
      // left middle right, then the two ends' colours; the middle is halfway
      // here, which the check below asks of the file.
      for (const auto& n : MatchedNumbers(file, R"re(\n[0-9.]+ [0-9.]+ [0-9.]+( [0-9.]+){8} 0 0)re")) {
        EXPECT_NEAR(n[1], (n[0] + n[2]) / 2, 1e-12);
        if (map.stops.empty()) add(n[0], n[3], n[4], n[5], n[6]);
        add(n[2], n[7], n[8], n[9], n[10]);
      }
      break;
    case OutputKind::cpt:
      for (const auto& n : MatchedNumbers(file, R"re(\n[0-9.]+\t[0-9./]+\t[0-9.]+\t[0-9./]+)re")) {
        if (map.stops.empty()) add(n[0], n[1] / 255, n[2] / 255, n[3] / 255, 1);
        add(n[4], n[5] / 255, n[6] / 255, n[7] / 255, 1);
      }
      break;
    case OutputKind::blender:
      map.space = Space::linearLight;
      for (const auto& n : MatchedNumbers(file, R"re(\(\S+, \(\S+, \S+, \S+, [0-9.]+\)\),)re")) add(n[0], n[1], n[2], n[3], n[4]);
      break;
    case OutputKind::mpl: {
      for (const auto& n : MatchedNumbers(file, R"re(\(\S+, \(\S+, \S+, \S+(, \S+)?\)\),)re"))
        add(n[0], n[1], n[2], n[3], n.size() > 4 ? n[4] : 1);
      const std::vector<std::vector<double>> table = MatchedNumbers(file, R"re(N=[0-9]+)re");
      EXPECT_EQ(table.size(), 1u);
      if (!table.empty()) map.lookupTable = static_cast<int>(table[0][0]);
      break;
    }
    case OutputKind::colourMap:
      for (const auto& n : MatchedNumbers(file, R"re(\[ [0-9.]+ +s?rgbt? < [^>]* > \])re")) add(n[0], n[1], n[2], n[3], n.size() > 4 ? 1 - n[4] : 1);
      break;
    case OutputKind::array:
    case OutputKind::scene: break;
  }
  return map;
}

// The map at `position`, as sRGB values (and opacity), the program's way.
std::array<double, 4> Evaluate(const ReadMap& map, double position) {
  if (map.lookupTable > 0) {
    // The table's colour i is the map at i / (n - 1).
    const int n = map.lookupTable;
    const int index = std::min(static_cast<int>(position * n), n - 1);
    ReadMap plain = map;
    plain.lookupTable = 0;
    return Evaluate(plain, index / static_cast<double>(n - 1));
  }
  std::vector<double> positions;
  for (const ReadStop& stop : map.stops) positions.push_back(stop.position);
  const MapSegment segment = SegmentAt(positions, position);
  std::array<double, 4> colour{};
  for (std::size_t at = 0; at < 4; ++at) {
    const double left = map.stops[segment.left].colour[at];
    const double right = map.stops[segment.right].colour[at];
    colour[at] = left + (right - left) * segment.part;
  }
  if (map.space == Space::linearLight)
    for (std::size_t at = 0; at < 3; ++at) colour[at] = SrgbFromLinear(colour[at]);
  return colour;
}

struct Case {
  const char* name;
  OutputKind kind;
  OutputFormat format;
  std::int64_t mostEntries;  // 0: no limit
};

const Case kCases[] = {
    {"svg", OutputKind::svg, OutputFormat::svg, 0},         {"css", OutputKind::css, OutputFormat::css, 0},
    {"ggr", OutputKind::ggr, OutputFormat::ggr, 0},         {"cpt", OutputKind::cpt, OutputFormat::cpt, 0},
    {"blender", OutputKind::blender, OutputFormat::blender, 32}, {"mpl", OutputKind::mpl, OutputFormat::mpl, 0},
    {"pov38", OutputKind::colourMap, OutputFormat::pov38, 0},
};

class FormatExportTest : public testing::Test {
 protected:
  FormatExportTest() {
    files_.Put(kPicture, WavePicture());
    files_.Put(u"wave.png", WavePicture());
  }

  // kPicture is a Windows path, on every platform.
  ExportResult Run(ExportOptions options) {
    options.pathRules = PathRules::windows;
    const ExportResult result = Export(kPicture, options, files_);
    EXPECT_EQ(files_.OpenReplacements(), 0);
    return result;
  }
  std::string Contents(OutputKind kind) const {
    return files_.Contents(DeriveExportNames(kPicture, PathRules::windows).PathOf(kind)).value_or("");
  }

  MemoryFileSystem files_;
};

// Each file, read back as its program blends it, keeps every sample within
// the deviation its line reports: plain, fitted to a tolerance or to a
// count of entries, in srgb, and with alpha where the format carries it.
TEST_F(FormatExportTest, EveryFileKeepsItsReportedDeviation) {
  struct Options {
    const char* name;
    std::optional<double> tolerance;
    std::optional<std::int64_t> entries;
    bool srgb;
    bool alpha;
  };
  const Options optionCases[] = {
      {"every pixel", std::nullopt, std::nullopt, false, false},
      {"tolerance 1", 1.0, std::nullopt, false, false},
      {"tolerance 4 in srgb", 4.0, std::nullopt, true, false},
      {"12 entries", std::nullopt, 12, false, false},
      {"tolerance 2 with alpha", 2.0, std::nullopt, true, true},
  };
  for (const Options& o : optionCases) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(o.name) + ", " + c.name);
      ExportOptions options;
      options.formats = FormatSet::Of({c.format});
      options.fit.tolerance = o.tolerance;
      options.fit.entries = o.entries;
      if (o.srgb) options.colourSpace = ColourSpace::srgb;
      if (o.alpha) options.alpha = AlphaOutput::transmit;
      const ExportResult result = Run(options);
      ASSERT_TRUE(result.files.AllWritten());
      const ColourMapSummary& summary = result.maps.Of(c.format);
      ReadMap map = ReadFile(c.kind, Contents(c.kind));
      // matplotlib's table reads, at every sample's position, the map there.
      if (map.lookupTable > 0) {
        ReadMap exact = map;
        exact.lookupTable = 0;
        for (int x = 0; x < kWidth; ++x)
          for (std::size_t at = 0; at < 4; ++at)
            EXPECT_NEAR(Evaluate(map, RampPosition(x, kWidth))[at], Evaluate(exact, RampPosition(x, kWidth))[at], 1e-12);
        map = exact;
      }
      ASSERT_EQ(static_cast<std::int64_t>(map.stops.size()), summary.entries);
      if (c.mostEntries > 0) {
        EXPECT_LE(summary.entries, c.mostEntries);
      }
      EXPECT_EQ(map.stops.front().position, 0.0);
      EXPECT_EQ(map.stops.back().position, 1.0);
      // The fit measures the three-decimal values of the pixels, which lie
      // within 0.13/255 of the pixels themselves. An unfitted map reports
      // nothing: each pixel is the stop at its position as written.
      const double bound = (summary.fitted ? summary.largestDeviation : 0.0) + 0.128 + 1e-6;
      const bool alphaCarried = o.alpha && FormatSpecOf(c.format).carriesAlpha;
      double largest = 0;
      for (int x = 0; x < kWidth; ++x) {
        const double at = summary.fitted ? RampPosition(x, kWidth) : map.stops[static_cast<std::size_t>(x)].position;
        const std::array<double, 4> read = Evaluate(map, at);
        const std::array<int, 4> pixel = WavePixel(x);
        // Where the map carries opacity, a colour's deviation counts as
        // much as its pixel shows.
        for (std::size_t at = 0; at < (alphaCarried ? 4u : 3u); ++at)
          largest = std::max(largest, std::abs(read[at] * 255 - pixel[at]) *
                                          (alphaCarried && at < 3 ? pixel[3] / 255.0 : 1.0));
        if (!alphaCarried) {
          EXPECT_EQ(read[3], 1.0);
        }
      }
      EXPECT_LE(largest, bound);
    }
  }
}

// Without fit options a map keeps one stop a pixel, but Blender's is fitted
// to its 32 elements and its line says so; with a tolerance it gets the
// fewest within it, or a warning when 32 cannot hold it.
TEST_F(FormatExportTest, BlenderTakesAtMost32Elements) {
  const struct {
    const char* name;
    std::optional<double> tolerance;
    std::optional<std::int64_t> askedEntries;  // --entries
    std::int64_t entries;  // 0: below 32, fewer than the tolerance alone needs elsewhere
    const char16_t* lineStart;
    bool met;
  } cases[] = {
      {"no fit", std::nullopt, std::nullopt, 32, u"wave_blender.py: Blender takes at most 32 elements; 32 of 301 entries", true},
      {"too fine a tolerance", 0.5, std::nullopt, 32, u"wave_blender.py: Blender takes at most 32 elements; 32 of 301 entries", false},
      {"a tolerance 32 can hold", 12.0, std::nullopt, 0, u"wave_blender.py: ", true},
      {"more entries than Blender takes", 0.5, 40, 32, u"wave_blender.py: Blender takes at most 32 elements; 32 of 301 entries",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExportOptions options;
    options.formats = FormatSet::Of({OutputFormat::blender, OutputFormat::svg});
    options.fit.tolerance = c.tolerance;
    options.fit.entries = c.askedEntries;
    const ExportResult result = Export(u"wave.png", options, files_);
    const ColourMapSummary& blender = result.maps.Of(OutputFormat::blender);
    EXPECT_TRUE(blender.fitted);
    if (c.entries > 0) {
      EXPECT_EQ(blender.entries, c.entries);
    } else {
      EXPECT_LT(blender.entries, 32);
    }
    EXPECT_EQ(blender.toleranceMet, c.met);
    EXPECT_EQ(result.maps.Of(OutputFormat::svg).fitted, c.tolerance.has_value());
    const std::vector<Text> messages = ExportMessages(result, u"wave.png", options, Letters::unicode);
    const auto blenderMessage = std::find_if(messages.begin(), messages.end(),
                                          [](const Text& message) { return message.rfind(u"wave_blender.py: ", 0) == 0; });
    ASSERT_NE(blenderMessage, messages.end());
    EXPECT_EQ(blenderMessage->rfind(c.lineStart, 0), 0u) << Utf8FromText(*blenderMessage);
    const bool warned = std::any_of(messages.begin(), messages.end(), [](const Text& message) {
      return message.rfind(u"warning: wave_blender.py: 32 entries cannot stay within", 0) == 0;
    });
    EXPECT_EQ(warned, !c.met);
  }
}

// Each fitted format has its line, named as the picture is, and POV-Ray
// 3.8's map has the picture's line without 3.7's warning of its length.
TEST_F(FormatExportTest, TheTextsOfEachFormat) {
  ExportOptions options;
  options.formats = FormatSet::Of({OutputFormat::pov38, OutputFormat::svg, OutputFormat::mpl});
  options.fit.tolerance = 1.0;
  const ExportResult result = Export(u"wave.png", options, files_);
  const std::vector<Text> messages = ExportMessages(result, u"wave.png", options, Letters::unicode);
  ASSERT_EQ(messages.size(), 3u);
  const auto entries = [&](OutputFormat format) { return FormatInteger(result.maps.Of(format).entries); };
  EXPECT_EQ(messages[0].rfind(u"wave.png: " + entries(OutputFormat::pov38) + u" of 301 entries, largest deviation ", 0), 0u);
  EXPECT_EQ(messages[1].rfind(u"wave.svg: " + entries(OutputFormat::svg) + u" of 301 entries, largest deviation ", 0), 0u);
  EXPECT_EQ(messages[2].rfind(u"wave_cmap.py: " + entries(OutputFormat::mpl) + u" of 301 entries, largest deviation ", 0), 0u);

  ExportOptions full;
  full.formats = FormatSet::Of({OutputFormat::pov38});
  const ExportResult unfitted = Export(u"wave.png", full, files_);
  ExportOptions old;
  const ExportResult oldResult = Export(u"wave.png", old, files_);
  const std::vector<Text> warned = PovRayWarnings(oldResult.files, oldResult.maps.colourMap, oldResult.include, oldResult.names);
  EXPECT_TRUE(PovRayWarnings(unfitted.files, unfitted.maps.colourMap, unfitted.include, unfitted.names).empty());
  ASSERT_EQ(warned.size(), 1u) << "301 entries are too many for 3.7";
}

// POV-Ray 3.8's files: its version, a gamma-correct scene, and with srgb a
// map that asks to be blended as stored, which the fit measured.
// With --linear-light it blends them in linear light, as 3.7 does, and the
// fit measures it so.
TEST_F(FormatExportTest, PovRay38Files) {
  const struct {
    bool srgb;
    bool linearLight;
    bool blendsAsStored;
  } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srgb << c.linearLight);
    ExportOptions options;
    options.formats = FormatSet::Of({OutputFormat::pov38});
    if (c.srgb) options.colourSpace = ColourSpace::srgb;
    options.linearLight = c.linearLight;
    options.fit.tolerance = 2.0;
    const ExportResult result = Run(options);
    ASSERT_TRUE(result.files.AllWritten());
    const std::string scene = Contents(OutputKind::scene);
    EXPECT_EQ(scene.rfind("#version 3.8;\r\nglobal_settings { assumed_gamma 1.0 }\r\n", 0), 0u);
    EXPECT_EQ(Contents(OutputKind::colourMap).find("color_map {\r\n  blend_mode 2 blend_gamma srgb\r\n") !=
                  std::string::npos,
              c.blendsAsStored);
    ReadMap map = ReadFile(OutputKind::colourMap, Contents(OutputKind::colourMap));
    // srgb entries blended in light: decoded, blended, encoded again.
    if (c.srgb && !c.blendsAsStored) {
      map.space = Space::linearLight;
      for (ReadStop& stop : map.stops)
        for (std::size_t at = 0; at < 3; ++at) stop.colour[at] = LinearFromSrgb(stop.colour[at]);
    }
    double largest = 0;
    for (int x = 0; x < kWidth; ++x) {
      const std::array<double, 4> read = Evaluate(map, RampPosition(x, kWidth));
      for (std::size_t at = 0; at < 3; ++at) largest = std::max(largest, std::abs(read[at] * 255 - WavePixel(x)[at]));
    }
    EXPECT_LE(largest, result.maps.colourMap.largestDeviation + 0.128 + 1e-6);
  }
}

// The names the files declare: SVG's id and CSS's property take only what
// they can declare; the Python strings and GIMP's name keep the base name
// as it is, escaped; an XML comment cannot be closed by the picture's
// name.
TEST_F(FormatExportTest, NamesStayInTheirPlaces) {
  // A quote would end a Windows path: these names are POSIX ones.
  const Text picture = u"/maps/my \"sky\"--*\u00e9.png";
  files_.Put(picture, WavePicture());
  ExportOptions options;
  options.pathRules = PathRules::posix;
  options.formats = FormatSet::Of({OutputFormat::svg, OutputFormat::css, OutputFormat::ggr, OutputFormat::blender,
                                   OutputFormat::mpl, OutputFormat::cpt});
  const ExportResult result = Export(picture, options, files_);
  ASSERT_TRUE(result.files.AllWritten());
  const auto contents = [&](OutputKind kind) { return files_.Contents(result.names.PathOf(kind)).value_or(""); };
  const std::string svg = contents(OutputKind::svg);
  EXPECT_NE(svg.find("<linearGradient id=\"my__sky_--__\">"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"url(#my__sky_--__)\""), std::string::npos);
  EXPECT_NE(svg.find("<!-- gradient made with huestrip from my &quot;sky&quot;- -*\xc3\xa9.png -->"), std::string::npos);
  const std::string css = contents(OutputKind::css);
  EXPECT_NE(css.find("/* gradient made with huestrip from my \"sky\"--*\xc3\xa9.png */"), std::string::npos);
  EXPECT_NE(css.find("  --my__sky_--__: linear-gradient(to right,"), std::string::npos);
  EXPECT_NE(contents(OutputKind::ggr).find("\r\nName: my \"sky\"--*\xc3\xa9\r\n"), std::string::npos);
  EXPECT_NE(contents(OutputKind::blender).find("\r\nNAME = \"my \\\"sky\\\"--*\\u00e9\"\r\n"), std::string::npos);
  EXPECT_NE(contents(OutputKind::mpl).find("from_list(\"my \\\"sky\\\"--*\\u00e9\", STOPS"), std::string::npos);

  ExportOptions named = options;
  named.name = u"Sky2";
  const ExportResult renamed = Export(picture, named, files_);
  EXPECT_NE(files_.Contents(renamed.names.PathOf(OutputKind::svg)).value_or("").find("id=\"Sky2\""), std::string::npos);
  EXPECT_NE(files_.Contents(renamed.names.PathOf(OutputKind::css)).value_or("").find("--Sky2:"), std::string::npos);
}

// A picture whose name is one of another format's outputs (a PNG called
// sky.css) is refused only when that format is chosen: its file would be
// the picture.
TEST_F(FormatExportTest, OnlyAChosenOutputCanBeThePicture) {
  const Text picture = kFolder + u"sky.css";
  files_.Put(picture, WavePicture());
  for (const bool css : {false, true}) {
    SCOPED_TRACE(css);
    ExportOptions options;
    options.formats = css ? FormatSet::Of({OutputFormat::svg, OutputFormat::css}) : FormatSet::Of({OutputFormat::svg});
    const ExportResult result = Export(picture, options, files_);
    EXPECT_EQ(result.state, css ? ExportState::outputIsPicture : ExportState::written);
    EXPECT_EQ(result.files.Written(OutputKind::svg), !css);
    EXPECT_EQ(files_.Contents(picture), std::string(reinterpret_cast<const char*>(WavePicture().data()),
                                                    WavePicture().size()));
  }
}

TEST(FormatTextTest, PiecesOfTheTexts) {
  const struct {
    Text made;
    Text expected;
  } cases[] = {
      {UnitsText(0, 3), u"0.000"},
      {UnitsText(1000, 3), u"1.000"},
      {UnitsText(5, 4), u"0.0005"},
      {UnitsText(255 * 502, 3), u"128.010"},
      {UnitsText(-15, 1), u"-1.5"},
      {UnitsText(7, 0), u"7"},
      {FormatIdentifier(u"9lives", u""), u"_9lives"},
      {FormatIdentifier(u"-dash", u""), u"_-dash"},
      {FormatIdentifier(u"", u""), u"_"},
      {FormatIdentifier(u"sky map", u"Chosen"), u"Chosen"},
      {PythonStringLiteral(u"a\"b\\c"), u"\"a\\\"b\\\\c\""},
      {PythonStringLiteral(u"\n\u00e9"), u"\"\\u000a\\u00e9\""},
      {PythonStringLiteral(u"\U0001F600"), u"\"\\U0001f600\""},
      {PythonStringLiteral(u"\xD800x"), u"\"\\ud800x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.expected) << Utf8FromText(c.expected);
}

}  // namespace
}  // namespace huestrip
