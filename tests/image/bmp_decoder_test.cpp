// BMP files: the BMP suite's good files against a decode of the tests' own
// and against the suite's reference pictures (when the build was configured
// with them), its questionable and bad files for safety, and small files
// made here.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "reference_bmp.h"
#include "reference_png.h"
#include "picture_files.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

fs::path Suite() { return TestData() / "bmpsuite"; }
// The suite's reference renderings and their list are not kept with the
// pictures; only a folder of third-party suites has them.
fs::path References() { return ThirdPartySuites().empty() ? fs::path() : ThirdPartySuites() / "bmpsuite"; }
constexpr const char* kNoReferences =
    "BMP Suite reference renderings: HUESTRIP_TESTDATA names no folder with bmpsuite/html/";

class BmpTest : public ::testing::Test {
 protected:
};

// "g/pal8.bmp  html/pal8.png | html/pal8-0.png" lines of the suite's list.
std::map<std::string, std::vector<std::string>> ReferenceList() {
  std::map<std::string, std::vector<std::string>> list;
  if (References().empty()) return list;
  std::ifstream file(References() / "REFERENCES.txt");
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream words(text);
    std::string bmp;
    std::string word;
    if (!(words >> bmp) || bmp.find(".bmp") == std::string::npos) continue;
    while (words >> word) {
      if (word.ends_with(".png")) list[bmp].push_back(word);
    }
  }
  return list;
}

struct GoodFile {
  std::string bmp;
  std::vector<std::string> references;
};

// Every file of g/, with its references where they are known.
std::vector<GoodFile> GoodFiles() {
  const auto list = ReferenceList();
  std::vector<GoodFile> files;
  for (const fs::path& path : FilesIn(Suite() / "g", ".bmp")) {
    const std::string bmp = "g/" + path.filename().string();
    const auto references = list.find(bmp);
    files.push_back({bmp, references == list.end() ? std::vector<std::string>{} : references->second});
  }
  return files;
}

// Channels of 5 and 6 bits are scaled by 8 and 4, where the suite's pictures
// spread them over 0-255: a 5-bit 31 is 248 here and 255 there. Red, green,
// blue bits of the 16-bit files.
std::array<int, 3> ChannelBits(const std::string& bmp) {
  if (bmp == "g/rgb16.bmp" || bmp == "g/rgb16bfdef.bmp") return {5, 5, 5};
  if (bmp == "g/rgb16-565.bmp" || bmp == "g/rgb16-565pal.bmp") return {5, 6, 5};
  return {8, 8, 8};
}

int Expected(int reference, int bits) {
  if (bits == 8) return reference;
  const int top = (1 << bits) - 1;
  return ((reference * top + 127) / 255) << (8 - bits);
}

class BmpSuiteGood : public BmpTest, public ::testing::WithParamInterface<GoodFile> {};

// Every row and every column of the picture, each from a load of its own,
// against the reference.
TEST_P(BmpSuiteGood, DecodesToItsReferencePicture) {
  const GoodFile& file = GetParam();
  // One reason for the whole group, so that the test run counts them as one.
  if (References().empty()) GTEST_SKIP() << kNoReferences;
  if (file.references.empty()) GTEST_SKIP() << "bmpsuite/html/ holds no rendering of " << file.bmp;
  const std::vector<std::byte> data = ReadWhole(Suite() / file.bmp);
  const KeptLine image = LoadLine(data);
  ASSERT_EQ(image.load.problem, LoadProblem::none);
  EXPECT_EQ(image.load.formatTag, kBmpFormatTag);
  EXPECT_EQ(image.depth, 24);
  // Where the suite offers the picture stretched and as stored, the one of
  // the stored size.
  std::optional<ReferencePicture> reference;
  for (const std::string& name : file.references) {
    reference = DecodeReferencePng(ReadWhole(References() / name));
    ASSERT_TRUE(reference) << name;
    if (reference->height == image.load.height) break;
  }
  ASSERT_EQ(image.load.width, reference->width);
  ASSERT_EQ(image.load.height, reference->height);
  const std::array<int, 3> bits = ChannelBits(file.bmp);
  int reported = 0;
  for (const SampleLine line : {SampleLine::row, SampleLine::column}) {
    const bool row = line == SampleLine::row;
    for (std::int64_t index = 0; index < (row ? image.load.height : image.load.width) && reported < 5; ++index) {
      const KeptLine got = LoadLine(data, {line, index});
      ASSERT_EQ(got.depth, 24);
      for (std::int64_t at = 0; at < (row ? image.load.width : image.load.height); ++at) {
        const std::uint8_t* want = row ? reference->Pixel(at, index) : reference->Pixel(index, at);
        for (int c = 0; c < 3; ++c) {
          // Bytes run blue, green, red; the bits run red, green, blue.
          const int expected = Expected(want[c], bits[2 - c]);
          const int value = got.bytes[static_cast<std::size_t>(at * 3 + c)];
          if (value != expected && ++reported <= 5) {
            ADD_FAILURE() << (row ? "row " : "column ") << index << " pixel " << at << " byte " << c << ": " << value
                          << " instead of " << expected;
          }
        }
      }
    }
  }
}

TEST_P(BmpSuiteGood, DecodesLikeAnIndependentDecode) {
  const std::vector<std::byte> data = ReadWhole(Suite() / GetParam().bmp);
  const std::optional<ReferencePicture> reference = DecodeReferenceBmp(data);
  ASSERT_TRUE(reference) << "the tests' own decode cannot read it";
  int reported = 0;
  // Every row from a load of its own, as the export keeps one row.
  for (std::int64_t y = 0; y < reference->height; ++y) {
    const KeptLine got = LoadLine(data, Row(y));
    ASSERT_EQ(got.load.problem, LoadProblem::none) << "row " << y;
    ASSERT_EQ(got.depth, 24);
    ASSERT_EQ(got.load.width, reference->width);
    ASSERT_EQ(got.load.height, reference->height);
    for (std::int64_t x = 0; x < reference->width; ++x) {
      const std::uint8_t* want = reference->Pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        const int value = got.bytes[static_cast<std::size_t>(x * 3 + c)];
        if (value != want[c] && ++reported <= 5) {
          ADD_FAILURE() << "pixel " << x << ", " << y << " byte " << c << ": " << value << " instead of "
                        << int{want[c]};
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BmpSuite, BmpSuiteGood, ::testing::ValuesIn(GoodFiles()),
                         [](const ::testing::TestParamInfo<GoodFile>& info) { return NameOf(info.param.bmp); });

TEST(BmpSuiteFiles, AreThere) {
  EXPECT_EQ(FilesIn(Suite() / "g", ".bmp").size(), 27u);
  EXPECT_EQ(FilesIn(Suite() / "q", ".bmp").size(), 41u);
  EXPECT_EQ(FilesIn(Suite() / "b", ".bmp").size(), 20u);
  EXPECT_EQ(FilesIn(Suite() / "x", ".bmp").size(), 1u);
}

TEST(BmpSuiteFiles, EveryGoodFileHasAReference) {
  if (References().empty()) GTEST_SKIP() << kNoReferences;
  for (const GoodFile& file : GoodFiles()) EXPECT_FALSE(file.references.empty()) << file.bmp;
}

std::vector<fs::path> OtherFiles() {
  std::vector<fs::path> files;
  for (const char* folder : {"b", "q", "x"}) {
    const auto some = FilesIn(Suite() / folder, ".bmp");
    files.insert(files.end(), some.begin(), some.end());
  }
  return files;
}

// What the decoder makes of the files that the suite calls bad or
// questionable. Files not listed must load or give 0 with a reason.
const std::map<std::string, LoadProblem>& KnownOutcomes() {
  static const std::map<std::string, LoadProblem> outcomes{
      {"badbitcount", LoadProblem::damagedData},   {"badheadersize", LoadProblem::damagedData},
      {"badwidth", LoadProblem::damagedData},      {"reallybig", LoadProblem::sideTooLong},
      {"rletopdown", LoadProblem::damagedData},    {"shortfile", LoadProblem::damagedData},
      {"rgba64", LoadProblem::damagedData},        {"rgb24jpeg", LoadProblem::damagedData},
      {"rgb24png", LoadProblem::damagedData},      {"rgb24rle24", LoadProblem::damagedData},
      {"pal1huffmsb", LoadProblem::damagedData},   {"ba-bm", LoadProblem::notAPicture},
      {"pal8os2v2", LoadProblem::none},            {"pal8os2v2-16", LoadProblem::none},
      {"pal2", LoadProblem::none},                 {"rgba32abf", LoadProblem::none},
      {"rgba32h56", LoadProblem::none},            {"pal8rletrns", LoadProblem::none},
      {"pal8badindex", LoadProblem::none},         {"rgb16-880", LoadProblem::none},
  };
  return outcomes;
}

class BmpSuiteOther : public BmpTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(BmpSuiteOther, LoadsOrGivesZeroWithAReason) {
  const KeptLine image = LoadLine(ReadWhole(GetParam()));
  if (image.load.problem == LoadProblem::none) {
    // Under the sanitizers, every read of the kept row and column must stay
    // inside the store.
    const std::int64_t width = image.load.width;
    const std::int64_t height = image.load.height;
    for (const SampleChoice& sample : {Row(height - 1), Column(width - 1)}) {
      const KeptLine line = LoadLine(ReadWhole(GetParam()), sample);
      EXPECT_EQ(line.load.problem, LoadProblem::none);
      EXPECT_EQ(line.bytes.size(), static_cast<std::size_t>((sample.line == SampleLine::row ? width : height) *
                                                            (line.depth / 8)));
    }
  }
  const auto known = KnownOutcomes().find(GetParam().stem().string());
  if (known != KnownOutcomes().end()) {
    EXPECT_EQ(image.load.problem, known->second);
  }
}

INSTANTIATE_TEST_SUITE_P(BmpSuite, BmpSuiteOther, ::testing::ValuesIn(OtherFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return info.param.parent_path().filename().string() + "_" + NameOf(info.param);
                         });

// Whether some pixel has alpha is known only once every row is decoded; the
// sampled row says nothing of it.
TEST_F(BmpTest, AlphaIsKeptOnlyWhereTheFileHasSome) {
  const auto data = [](int alpha) {
    return MakeBmp({.width = 2, .height = 2, .bitCount = 32,
                    .pixelData = Bytes({1, 2, 3, 0, 4, 5, 6, alpha, 7, 8, 9, 0, 10, 11, 12, 0})});
  };
  using Line = std::vector<std::uint8_t>;
  const KeptLine opaque = LoadLine(data(0), Row(1));
  EXPECT_EQ(opaque.depth, 24);
  EXPECT_EQ(opaque.bytes, (Line{1, 2, 3, 4, 5, 6}));
  // The alpha lies in the bottom row; the top row is sampled.
  const KeptLine withAlpha = LoadLine(data(9), Row(0));
  EXPECT_EQ(withAlpha.depth, 32);
  EXPECT_EQ(withAlpha.bytes, (Line{7, 8, 9, 0, 10, 11, 12, 0}));
  EXPECT_EQ(LoadLine(data(9), Column(1)).bytes, (Line{10, 11, 12, 0, 4, 5, 6, 9}));
}

TEST_F(BmpTest, BitfieldsUseTheMasksOfTheFile) {
  struct Case {
    const char* name;
    std::uint16_t bitCount;
    std::vector<std::uint32_t> masks;
    std::vector<std::byte> pixel;
    std::vector<int> bgr;
  };
  const Case cases[] = {
      // 0x7FFF: every 5-bit channel at 31, scaled by 8.
      {"5-5-5 masks", 16, {0x7C00, 0x03E0, 0x001F}, Bytes({0xFF, 0x7F, 0, 0}), std::vector<int>({248, 248, 248})},
      // 0x07E0: green alone, 6 bits scaled by 4.
      {"5-6-5 masks", 16, {0xF800, 0x07E0, 0x001F}, Bytes({0xE0, 0x07, 0, 0}), std::vector<int>({0, 252, 0})},
      {"4-4-4 masks", 16, {0x0F00, 0x00F0, 0x000F}, Bytes({0x21, 0x03, 0, 0}), std::vector<int>({17, 34, 51})},
      {"32-bit colour in the top bytes", 32, {0xFF000000, 0x00FF0000, 0x0000FF00}, Bytes({0, 3, 2, 1}),
       std::vector<int>({3, 2, 1})},
      {"10-bit channels keep their high bits", 32, {0x3FF00000, 0x000FFC00, 0x000003FF},
       Bytes({0xFF, 0x03, 0x00, 0x20}), std::vector<int>({0xFF, 0x00, 0x80})},
  };
  for (const Case& c : cases) {
    const KeptLine line = LoadLine(
        MakeBmp({.width = 1, .height = 1, .bitCount = c.bitCount, .compression = 3, .masks = c.masks, .pixelData = c.pixel}),
        Row(0));
    ASSERT_EQ(line.load.problem, LoadProblem::none) << c.name;
    EXPECT_EQ(line.bytes, std::vector<std::uint8_t>(c.bgr.begin(), c.bgr.end())) << c.name;
  }
}

TEST_F(BmpTest, UndecodableFilesGiveZero) {
  const std::vector<std::byte> row = Bytes({1, 2, 3, 0});
  struct Case {
    const char* name;
    BmpContent content;
  };
  const Case cases[] = {
      {"masks with a gap", {.bitCount = 16, .compression = 3, .masks = {0xF00F, 0x0F00, 0x00F0}, .pixelData = row}},
      {"bit fields at 24 bits", {.bitCount = 24, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}, .pixelData = row}},
      {"run lengths at 24 bits", {.bitCount = 24, .compression = 1, .pixelData = row}},
      {"bit count 7", {.bitCount = 7, .pixelData = row}},
      {"compression 4", {.bitCount = 24, .compression = 4, .pixelData = row}},
      {"rows missing", {.width = 1, .height = 3, .bitCount = 24, .pixelData = Bytes({1, 2, 3, 0, 4, 5, 6, 0})}},
      {"width 0", {.width = 0, .height = 1, .bitCount = 24, .pixelData = row}},
      {"height 0", {.width = 1, .height = 0, .bitCount = 24, .pixelData = row}},
      {"run lengths without an end", {.width = 2, .height = 2, .bitCount = 8, .compression = 1, .palette = {0},
                                      .pixelData = Bytes({2, 0, 0, 0})}},
  };
  for (const Case& c : cases) {
    const PictureDecode loaded = LoadLine(MakeBmp(c.content)).load;
    EXPECT_EQ(loaded.problem, LoadProblem::damagedData) << c.name;
  }
}

// Colours of a picture, rows from the top, as red, green, blue of each
// pixel: every row read from a load of its own, and the same found along
// every column.
std::vector<std::uint32_t> RowsFromTheTop(const std::vector<std::byte>& data) {
  const PictureDecode size = LoadLine(data, Row(0)).load;
  std::vector<std::uint32_t> colours;
  for (std::int64_t y = 0; y < size.height; ++y) {
    const KeptLine row = LoadLine(data, Row(y));
    for (std::size_t i = 0; i + 2 < row.bytes.size(); i += row.depth / 8) {
      colours.push_back(std::uint32_t{row.bytes[i + 2]} << 16 | std::uint32_t{row.bytes[i + 1]} << 8 | row.bytes[i]);
    }
  }
  for (std::int64_t x = 0; x < size.width; ++x) {
    const KeptLine column = LoadLine(data, Column(x));
    for (std::int64_t y = 0; y < size.height; ++y) {
      const std::size_t i = static_cast<std::size_t>(y * (column.depth / 8));
      const std::uint32_t colour =
          std::uint32_t{column.bytes[i + 2]} << 16 | std::uint32_t{column.bytes[i + 1]} << 8 | column.bytes[i];
      EXPECT_EQ(colour, colours[static_cast<std::size_t>(y * size.width + x)]) << "column " << x << ", row " << y;
    }
  }
  return colours;
}

const std::vector<std::uint32_t> kPalette{0x000000, 0x110000, 0x002200, 0x000033};

TEST_F(BmpTest, RunLengthCodesStayInsideThePicture) {
  const auto rle8 = MakeBmp({.width = 4, .height = 3, .bitCount = 8, .compression = 1, .palette = kPalette,
                             .pixelData = Bytes({
                                 6, 1,        // a run past the right edge: cut at the edge
                                 0, 0,        // end of the bottom row
                                 0, 2, 1, 0,  // one to the right
                                 0, 3, 2, 3, 2, 0,  // three literal indices and a fill byte
                                 0, 2, 250, 0,      // far past the right edge
                                 3, 3,              // dropped
                                 0, 0,              // end of the middle row
                                 1, 3,              // the top row's first pixel
                                 0, 2, 0, 200,      // far past the top: nothing more to draw
                                 4, 2,
                             })});
  ASSERT_EQ(LoadLine(rle8).load.problem, LoadProblem::none);
  EXPECT_EQ(RowsFromTheTop(rle8), (std::vector<std::uint32_t>{0x000033, 0, 0, 0,                 //
                                                               0, 0x002200, 0x000033, 0x002200,  //
                                                               0x110000, 0x110000, 0x110000, 0x110000}));
}

TEST_F(BmpTest, FourBitRunsAlternateTheirHalves) {
  const auto rle4 = MakeBmp({.width = 4, .height = 2, .bitCount = 4, .compression = 2, .palette = kPalette,
                             .pixelData = Bytes({
                                 5, 0x12,           // 1, 2, 1, 2 and one cut at the edge
                                 0, 0,              // end of the bottom row
                                 0, 3, 0x31, 0x20,  // literal 3, 1, 2 and a fill half
                                 0, 1,              // end of the picture
                             })});
  ASSERT_EQ(LoadLine(rle4).load.problem, LoadProblem::none);
  EXPECT_EQ(RowsFromTheTop(rle4), (std::vector<std::uint32_t>{0x000033, 0x110000, 0x002200, 0,  //
                                                               0x110000, 0x002200, 0x110000, 0x002200}));
}

TEST_F(BmpTest, IndicesPastThePaletteGiveBlack) {
  EXPECT_EQ(RowsFromTheTop(MakeBmp({.width = 3, .height = 1, .bitCount = 8, .palette = {0x102030, 0x405060},
                                    .pixelData = Bytes({1, 2, 255, 0})})),
            (std::vector<std::uint32_t>{0x405060, 0, 0}));
}

}  // namespace
}  // namespace huestrip::pictures
