// PNG files: the whole PNG suite against a decode of our own, and small files
// made here for the cases the suite does not pin down.

#include <gtest/gtest.h>

#include <cstring>

#include "reference_png.h"
#include "test_pictures.h"

namespace huestrip::testing {
namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartImageInput(); }
};

std::vector<fs::path> SuiteFiles(bool corrupt) {
  std::vector<fs::path> files;
  for (const fs::path& path : FilesIn(TestData() / "pngsuite", ".png")) {
    if ((path.filename().string()[0] == 'x') == corrupt) files.push_back(path);
  }
  return files;
}

std::string SuiteName(const ::testing::TestParamInfo<fs::path>& info) { return NameOf(info.param); }

// Compares every row of the store with the reference, and checks that the
// padding at the end of each row stayed 0.
void ExpectSamePixels(const LoadedImage& image, const ReferencePicture& reference) {
  const ImageRecord* record = image.record();
  const std::int64_t rowBytes = reference.width * (reference.depth / 8);
  int reported = 0;
  for (std::int64_t y = 0; y < reference.height && reported < 3; ++y) {
    const std::byte* row = image.Row(y);
    if (std::memcmp(row, reference.Pixel(0, y), static_cast<std::size_t>(rowBytes)) != 0) {
      ++reported;
      for (std::int64_t i = 0; i < rowBytes; ++i) {
        if (std::to_integer<int>(row[i]) != reference.Pixel(0, y)[i]) {
          ADD_FAILURE() << "row " << y << " differs first at byte " << i << ": " << std::to_integer<int>(row[i])
                        << " instead of " << int{reference.Pixel(0, y)[i]};
          break;
        }
      }
    }
    for (std::int64_t i = rowBytes; i < record->store.stride; ++i) {
      if (row[i] != std::byte{0}) {
        ADD_FAILURE() << "padding of row " << y << " is not 0";
        ++reported;
        break;
      }
    }
  }
}

class PngSuiteValid : public PngTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(PngSuiteValid, LoadsLikeAnIndependentDecode) {
  const std::vector<std::byte> data = ReadWhole(GetParam());
  const std::optional<ReferencePicture> reference = DecodeReferencePng(data);
  ASSERT_TRUE(reference) << "the test's own decode failed";
  const LoadedImage image(data);
  ASSERT_NE(image.handle(), 0) << "problem " << static_cast<int>(image.problem());
  const ImageRecord* record = image.record();
  EXPECT_EQ(record->formatTag, kPngFormatTag);
  EXPECT_EQ(record->width, reference->width);
  EXPECT_EQ(record->height, reference->height);
  ASSERT_EQ(record->depth, reference->depth);
  ExpectSamePixels(image, *reference);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteValid, ::testing::ValuesIn(SuiteFiles(false)), SuiteName);

class PngSuiteCorrupt : public PngTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(PngSuiteCorrupt, GivesZeroAndLeavesNoImage) {
  const std::vector<std::byte> data = ReadWhole(GetParam());
  ASSERT_FALSE(data.empty());
  const std::int64_t before = LiveImageCount();
  LoadProblem problem = LoadProblem::none;
  EXPECT_EQ(LoadImageMemory(-1, data, &problem), 0);
  EXPECT_EQ(LiveImageCount(), before);
  // Six of them spoil the signature itself: those are no PNG at all.
  const std::string name = GetParam().filename().string();
  const bool badSignature = name.starts_with("xcrn") || name.starts_with("xlfn") || name.starts_with("xs1n") ||
                            name.starts_with("xs2n") || name.starts_with("xs4n") || name.starts_with("xs7n");
  EXPECT_EQ(problem, badSignature ? LoadProblem::notAPicture : LoadProblem::damagedData);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteCorrupt, ::testing::ValuesIn(SuiteFiles(true)), SuiteName);

TEST(PngSuiteFiles, AreThere) {
  // 161 test pictures and the suite's logo.
  EXPECT_EQ(SuiteFiles(false).size(), 161u) << TestData();
  EXPECT_EQ(SuiteFiles(true).size(), 14u) << TestData();
}

TEST_F(PngTest, TwoByTwoRgbLiesBottomUpInPaddedRows) {
  // Top row red, green; bottom row blue, white.
  const auto png = MakePng(2, 2, 8, 2, {Bytes({255, 0, 0, 0, 255, 0}), Bytes({0, 0, 255, 255, 255, 255})});
  const LoadedImage image(png);
  ASSERT_NE(image.handle(), 0);
  const ImageRecord* record = image.record();
  ASSERT_EQ(record->depth, 24);
  ASSERT_EQ(record->store.stride, 8);
  const std::byte* memory = record->store.pixels.get();
  EXPECT_EQ(std::vector<std::byte>(memory, memory + 8), Bytes({0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(std::vector<std::byte>(memory + 8, memory + 16), Bytes({0, 0, 0xFF, 0, 0xFF, 0, 0, 0}));
}

struct PixelCase {
  const char* name;
  std::uint32_t width;
  int bitDepth;
  int colourType;
  std::vector<std::byte> row;
  std::vector<PngChunk> chunks;
  int depth;
  std::vector<std::byte> pixels;  // blue, green, red (and alpha) of the row
};

class PngPixels : public PngTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PngPixels, GiveTheBytesOfTheTable) {
  const PixelCase& c = GetParam();
  const LoadedImage image(MakePng(c.width, 1, c.bitDepth, c.colourType, {c.row}, c.chunks));
  ASSERT_NE(image.handle(), 0) << "problem " << static_cast<int>(image.problem());
  ASSERT_EQ(image.record()->depth, c.depth);
  EXPECT_EQ(std::vector<std::byte>(image.Row(0), image.Row(0) + c.pixels.size()), c.pixels);
}

const PixelCase kPixelCases[] = {
    {"Rgb16TakesTheHighByte", 1, 16, 2, Bytes({0x12, 0xFF, 0x34, 0x01, 0x56, 0x80}), {}, 24, Bytes({0x56, 0x34, 0x12})},
    {"Grey1Gives0Or255", 2, 1, 0, Bytes({0x80}), {}, 24, Bytes({255, 255, 255, 0, 0, 0})},
    {"Grey2Of2Gives170", 2, 2, 0, Bytes({0x80 | 0x30}), {}, 24, Bytes({170, 170, 170, 255, 255, 255})},
    {"Grey4Gives17Steps", 1, 4, 0, Bytes({0x50}), {}, 24, Bytes({85, 85, 85})},
    {"Grey16TakesTheHighByte", 1, 16, 0, Bytes({0xAB, 0x12}), {}, 24, Bytes({0xAB, 0xAB, 0xAB})},
    {"GreyAlpha16TakesHighBytes", 1, 16, 4, Bytes({0x80, 0xFF, 0x40, 0xFF}), {}, 32, Bytes({0x80, 0x80, 0x80, 0x40})},
    {"RgbaKeepsTheColourOfClearPixels", 1, 8, 6, Bytes({10, 20, 30, 0}), {}, 32, Bytes({30, 20, 10, 0})},
    {"GreyTrnsGivesAlpha", 2, 8, 0, Bytes({7, 8}), {{"tRNS", Bytes({0, 7})}}, 32, Bytes({7, 7, 7, 0, 8, 8, 8, 255})},
    {"Grey16TrnsComparesAtFullDepth", 2, 16, 0, Bytes({0x12, 0x34, 0x12, 0x35}), {{"tRNS", Bytes({0x12, 0x34})}}, 32,
     Bytes({0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255})},
    {"RgbTrnsGivesAlpha", 2, 8, 2, Bytes({10, 20, 30, 10, 20, 31}), {{"tRNS", Bytes({0, 10, 0, 20, 0, 30})}}, 32,
     Bytes({30, 20, 10, 0, 31, 20, 10, 255})},
    {"PaletteTrnsShorterThanPalette", 2, 2, 3, Bytes({0x10}),
     {{"PLTE", Bytes({1, 2, 3, 40, 50, 60})}, {"tRNS", Bytes({128})}}, 32, Bytes({3, 2, 1, 128, 60, 50, 40, 255})},
    {"PaletteWithoutTrns", 2, 8, 3, Bytes({1, 0}), {{"PLTE", Bytes({1, 2, 3, 40, 50, 60})}}, 24,
     Bytes({60, 50, 40, 3, 2, 1})},
    {"GammaAndSrgbChangeNothing", 1, 8, 2, Bytes({10, 128, 250}),
     {{"gAMA", Bytes({0, 0, 0x3A, 0x98})}, {"sRGB", Bytes({0})}}, 24, Bytes({250, 128, 10})},
};

INSTANTIATE_TEST_SUITE_P(Table, PngPixels, ::testing::ValuesIn(kPixelCases),
                         [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

std::vector<std::vector<std::byte>> BlackRows(std::uint32_t width, std::uint32_t height) {
  return std::vector<std::vector<std::byte>>(height, std::vector<std::byte>(width * 3));
}

TEST_F(PngTest, WidthsBeyond16BitsAreReportedWhole) {
  for (const std::uint32_t width : {32768u, 40000u, 70000u}) {
    const LoadedImage image(MakePng(width, 2, 8, 2, BlackRows(width, 2)));
    ASSERT_NE(image.handle(), 0) << width;
    EXPECT_EQ(ImagePixelWidth(image.handle()), width);
    EXPECT_EQ(ImagePixelHeight(image.handle()), 2);
  }
}

TEST_F(PngTest, TallPicturesReadTheirBottomRowInsideTheStore) {
  constexpr std::uint32_t kHeight = 40000;
  auto rows = BlackRows(1, kHeight);
  rows.back() = Bytes({1, 2, 3});
  const LoadedImage image(MakePng(1, kHeight, 8, 2, rows));
  ASSERT_NE(image.handle(), 0);
  EXPECT_EQ(ImagePixelHeight(image.handle()), kHeight);
  ASSERT_NE(StartPixelSession(MakePixelTarget(image.handle())), 0);
  EXPECT_EQ(ReadPixel(0, kHeight - 1), 0x030201);
  EXPECT_EQ(ReadPixel(0, 0), 0);
  StopPixelSession();
}

// A picture whose image data is not trivially short.
std::vector<std::byte> StripedPng() {
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 16; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 16; ++x) {
      for (int c = 0; c < 3; ++c) row.push_back(static_cast<std::byte>((x * 37 + y * 91 + c * 53) & 255));
    }
    rows.push_back(row);
  }
  return MakePng(16, 16, 8, 2, rows);
}

constexpr std::size_t kIendSize = 12;

TEST_F(PngTest, FileCutAfterItsImageDataLoadsCompletely) {
  const std::vector<std::byte> whole = StripedPng();
  const LoadedImage complete(whole);
  const LoadedImage cut(std::span<const std::byte>(whole).first(whole.size() - kIendSize));
  ASSERT_NE(complete.handle(), 0);
  ASSERT_NE(cut.handle(), 0) << "problem " << static_cast<int>(cut.problem());
  EXPECT_EQ(0, std::memcmp(complete.record()->store.pixels.get(), cut.record()->store.pixels.get(),
                           static_cast<std::size_t>(complete.record()->store.stride * 16)));
}

TEST_F(PngTest, SuiteFileWithManyImageChunksCutAfterTheLastLoads) {
  const std::vector<std::byte> whole = ReadWhole(TestData() / "pngsuite" / "oi9n2c16.png");
  ASSERT_GT(whole.size(), kIendSize);
  const std::optional<ReferencePicture> reference = DecodeReferencePng(whole);
  ASSERT_TRUE(reference);
  const LoadedImage cut(std::span<const std::byte>(whole).first(whole.size() - kIendSize));
  ASSERT_NE(cut.handle(), 0) << "problem " << static_cast<int>(cut.problem());
  ExpectSamePixels(cut, *reference);
}

TEST_F(PngTest, FileCutInsideItsImageDataGivesZero) {
  const std::vector<std::byte> whole = StripedPng();
  const std::int64_t before = LiveImageCount();
  // Into the image data, past the end of the data, and past the chunk's CRC.
  for (const std::size_t drop : {kIendSize + 4, kIendSize + 5, kIendSize + 20}) {
    LoadProblem problem = LoadProblem::none;
    EXPECT_EQ(LoadImageMemory(-1, std::span(whole).first(whole.size() - drop), &problem), 0) << drop;
    EXPECT_EQ(problem, LoadProblem::damagedData) << drop;
  }
  EXPECT_EQ(LiveImageCount(), before);
}

TEST_F(PngTest, ShortOrDamagedHeadersGiveZero) {
  const std::vector<std::byte> whole = StripedPng();
  struct Case {
    const char* name;
    std::vector<std::byte> data;
    LoadProblem problem;
  };
  std::vector<std::byte> badCrc = whole;
  badCrc[8 + 8 + 13] ^= std::byte{1};
  const std::vector<std::byte> signature(whole.begin(), whole.begin() + 8);
  std::vector<std::byte> badDepth = signature;
  const std::vector<std::byte> ihdr = PngChunkBytes({"IHDR", IhdrData(16, 16, 3, 2)});
  badDepth.insert(badDepth.end(), ihdr.begin(), ihdr.end());
  std::vector<std::byte> zeroWidth = signature;
  const std::vector<std::byte> zeroIhdr = PngChunkBytes({"IHDR", IhdrData(0, 16, 8, 2)});
  zeroWidth.insert(zeroWidth.end(), zeroIhdr.begin(), zeroIhdr.end());
  const Case cases[] = {
      {"seven bytes", std::vector<std::byte>(whole.begin(), whole.begin() + 7), LoadProblem::notAPicture},
      {"signature only", signature, LoadProblem::damagedData},
      {"header CRC", badCrc, LoadProblem::damagedData},
      {"bit depth 3", badDepth, LoadProblem::damagedData},
      {"width 0", zeroWidth, LoadProblem::damagedData},
  };
  const std::int64_t before = LiveImageCount();
  for (const Case& c : cases) {
    LoadProblem problem = LoadProblem::none;
    EXPECT_EQ(LoadImageMemory(-1, c.data, &problem), 0) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
  EXPECT_EQ(LiveImageCount(), before);
}

}  // namespace
}  // namespace huestrip::testing
