// PNG files: the whole PNG suite against a decode of our own, and small files
// made here for the cases the suite does not pin down.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include "reference_png.h"
#include "picture_files.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

// Checks a PNG loader by taking one row or column at a time from LoadLine and comparing its bytes
// with pixels known by other means. For the suite's files those come from a second decode,
// DecodeReferencePng; for small files built with MakePng they are written out by hand. Rows handed
// to MakePng are in the file's order, red first, while expected lines are blue first, so the two
// are mirrored within a pixel. SuiteFiles splits the suite folder into the valid and the corrupt
// files that feed the two parameterised suites. The fixture holds no state, so the tests do not
// depend on their order.
class PngTest : public ::testing::Test {
 protected:
};

// Picks one half of the suite folder: with corrupt true the files whose name starts with x,
// otherwise the rest. Each file lands in exactly one half.
std::vector<fs::path> SuiteFiles(bool corrupt) {
  std::vector<fs::path> files;
  for (const fs::path& path : FilesIn(TestData() / "pngsuite", ".png")) {
    if ((path.filename().string()[0] == 'x') == corrupt) files.push_back(path);
  }
  return files;
}

// GoogleTest accepts only letters, digits and underscores in these names, and no two files of one
// instantiation may share a name.
std::string SuiteName(const ::testing::TestParamInfo<fs::path>& info) { return NameOf(info.param); }

// The reference's pixels along a line, in the order LoadLine gives them.
std::vector<std::uint8_t> ReferenceLine(const ReferencePicture& reference, const SampleChoice& sample) {
  // The index must be set here, as it is dereferenced for each pixel. A row holds y at the index
  // and walks x over the width; a column holds x and walks y over the height.
  const bool row = sample.line == SampleLine::row;
  const std::int64_t length = row ? reference.width : reference.height;
  const int bytes = reference.depth / 8;
  std::vector<std::uint8_t> line;
  for (std::int64_t at = 0; at < length; ++at) {
    const std::uint8_t* pixel = row ? reference.Pixel(at, *sample.index) : reference.Pixel(*sample.index, at);
    // Copies 3 bytes a pixel at depth 24 and 4 at depth 32, without padding, so a row of 32 pixels
    // gives 96 or 128 bytes.
    line.insert(line.end(), pixel, pixel + bytes);
  }
  return line;
}

// Samples every row and every column of the picture and compares each with
// the reference: each load keeps one line, and every line must come out
// right, whichever it is and whichever passes of an interlaced file fill it.
void ExpectSameLines(std::span<const std::byte> data, const ReferencePicture& reference) {
  // Shared by rows and columns: after three differing lines both loops run out, so one broken file
  // does not flood the log with a failure for each of its lines.
  int reported = 0;
  for (const SampleLine line : {SampleLine::row, SampleLine::column}) {
    const std::int64_t count = line == SampleLine::row ? reference.height : reference.width;
    for (std::int64_t index = 0; index < count && reported < 3; ++index) {
      const SampleChoice sample{line, index};
      const KeptLine got = LoadLine(data, sample);
      // The problem and the depth are compared before the bytes, so a failed load or a wrong pixel
      // size counts as a differing line of its own.
      if (got.load.problem != LoadProblem::none || got.depth != reference.depth || got.bytes != ReferenceLine(reference, sample)) {
        ++reported;
        ADD_FAILURE() << (line == SampleLine::row ? "row " : "column ") << index << " differs (problem "
                      << static_cast<int>(got.load.problem.load) << ", depth " << got.depth << ")";
      }
    }
  }
}

// WithParamInterface is mixed in because PngTest already derives from ::testing::Test;
// TestWithParam would bring in a second Test base.
class PngSuiteValid : public PngTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(PngSuiteValid, LoadsLikeAnIndependentDecode) {
  const std::vector<std::byte> data = ReadWhole(GetParam());
  const std::optional<ReferencePicture> reference = DecodeReferencePng(data);
  // Stops here when the reference itself is missing, so that a fault in the test's own reader is
  // not reported as one of the loader, and the dereferences below stay valid.
  ASSERT_TRUE(reference) << "the test's own decode failed";
  const KeptLine image = LoadLine(data);
  ASSERT_EQ(image.load.problem, LoadProblem::none);
  EXPECT_EQ(image.load.formatTag, kPngFormatTag);
  EXPECT_EQ(image.load.width, reference->width);
  EXPECT_EQ(image.load.height, reference->height);
  // The depth has to agree before lines are compared, since it sets the bytes per pixel: a
  // mismatch would otherwise fail every line of the picture.
  ASSERT_EQ(image.depth, reference->depth);
  ExpectSameLines(data, *reference);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteValid, ::testing::ValuesIn(SuiteFiles(false)), SuiteName);

// 16-bit files keep their 16 bits: every row and every column against the
// independent decode at full depth.
TEST(PngSixteenBits, KeepEveryBitOfTheSource) {
  int files = 0;
  for (const fs::path& file : SuiteFiles(false)) {
    const std::vector<std::byte> data = ReadWhole(file);
    const std::optional<ReferencePicture> reference = DecodeReferencePng(data);
    // Only 16-bit files fill the full-depth samples, so an empty vector marks a file of lower
    // depth. A file the reference cannot decode is passed over too, and the count at the end
    // catches it if it was a 16-bit one.
    if (!reference || reference->sixteen.empty()) continue;
    ++files;
    SCOPED_TRACE(file.filename().string());
    // 3 channels at depth 24, 4 at depth 32: the number of values the loader is expected to give
    // for each pixel.
    const int channels = reference->depth / 8;
    for (const SampleLine line : {SampleLine::row, SampleLine::column}) {
      // Across counts the lines to load, along counts the pixels within one; the two swap between
      // rows and columns.
      const std::int64_t across = line == SampleLine::row ? reference->height : reference->width;
      for (std::int64_t index = 0; index < across; ++index) {
        const KeptLine got = LoadLine(data, {line, index});
        ASSERT_EQ(got.bitDepth, 16);
        std::vector<std::uint16_t> expected;
        const std::int64_t along = line == SampleLine::row ? reference->width : reference->height;
        for (std::int64_t at = 0; at < along; ++at) {
          const std::int64_t x = line == SampleLine::row ? at : index;
          const std::int64_t y = line == SampleLine::row ? index : at;
          // The reference stores 4 values a pixel whatever the depth, so the stride is 4 and not
          // the channel count. In a picture 32 wide, pixel (5, 2) starts at (2 * 32 + 5) * 4 =
          // 276.
          const auto* pixel = reference->sixteen.data() + (y * reference->width + x) * 4;
          // With 3 channels the fourth value, the 65535 that stands in for a lacking alpha, is
          // left out.
          expected.insert(expected.end(), pixel, pixel + channels);
        }
        ASSERT_EQ(got.values, expected) << (line == SampleLine::row ? "row " : "column ") << index;
      }
    }
  }
  EXPECT_EQ(files, 33) << "the 16-bit files of PngSuite, so that the loop above is not empty";
}

class PngSuiteCorrupt : public PngTest, public ::testing::WithParamInterface<fs::path> {};

TEST_P(PngSuiteCorrupt, GivesZeroAndLeavesNoImage) {
  const std::vector<std::byte> data = ReadWhole(GetParam());
  // A file that could not be read must not pass for one the loader rejected.
  ASSERT_FALSE(data.empty());
  const PictureDecode loaded = LoadLine(data).load;
  EXPECT_NE(loaded.problem, LoadProblem::none);
  // Six of them spoil the signature itself: those are no PNG at all.
  const std::string name = GetParam().filename().string();
  const bool badSignature = name.starts_with("xcrn") || name.starts_with("xlfn") || name.starts_with("xs1n") ||
                            name.starts_with("xs2n") || name.starts_with("xs4n") || name.starts_with("xs7n");
  // A file that fails at its signature is not a picture at all; one that has a good signature and
  // fails later counts as damaged. The other corrupt files must all fall in the second group.
  EXPECT_EQ(loaded.problem, badSignature ? LoadProblem::notAPicture : LoadProblem::damagedData);
}

INSTANTIATE_TEST_SUITE_P(PngSuite, PngSuiteCorrupt, ::testing::ValuesIn(SuiteFiles(true)), SuiteName);

TEST(PngSuiteFiles, AreThere) {
  // 161 test pictures and the suite's logo.
  EXPECT_EQ(SuiteFiles(false).size(), 161u) << TestData();
  // Counts both halves, because files missing from the folder would otherwise only mean fewer
  // parameterised tests, not a failure.
  EXPECT_EQ(SuiteFiles(true).size(), 14u) << TestData();
}

TEST_F(PngTest, RowsAndColumnsKeepTheirPixelsInOrder) {
  // Top row red, green; bottom row blue, white.
  const auto png = MakePng(2, 2, 8, 2, {Bytes({255, 0, 0, 0, 255, 0}), Bytes({0, 0, 255, 255, 255, 255})});
  using Line = std::vector<std::uint8_t>;
  // Red is 255, 0, 0 in the file and comes out as 0, 0, 255; green reads the same both ways.
  EXPECT_EQ(LoadLine(png, Row(0)).bytes, (Line{0, 0, 255, 0, 255, 0}));
  EXPECT_EQ(LoadLine(png, Row(1)).bytes, (Line{255, 0, 0, 255, 255, 255}));
  // A column runs from the top down, like the rows of the file.
  EXPECT_EQ(LoadLine(png, Column(0)).bytes, (Line{0, 0, 255, 255, 0, 0}));
  EXPECT_EQ(LoadLine(png, Column(1)).bytes, (Line{0, 255, 0, 255, 255, 255}));
  EXPECT_EQ(LoadLine(png, Row(1)).depth, 24);
}

// One picture of a single row: the row as the file packs it, any extra chunks, and the depth and
// bytes the loader must give for it.
struct PixelCase {
  const char* name;
  std::uint32_t width;
  int bitDepth;
  int colourType;
  // Packed samples, highest bits first, so at depths below 8 a single byte holds several pixels.
  std::vector<std::byte> row;
  std::vector<PngChunk> chunks;
  int depth;
  std::vector<std::uint8_t> pixels;  // blue, green, red (and alpha) of the row
};

class PngPixels : public PngTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(PngPixels, GiveTheBytesOfTheTable) {
  const PixelCase& c = GetParam();
  const KeptLine line = LoadLine(MakePng(c.width, 1, c.bitDepth, c.colourType, {c.row}, c.chunks), Row(0));
  ASSERT_EQ(line.load.problem, LoadProblem::none);
  ASSERT_EQ(line.depth, c.depth);
  EXPECT_EQ(line.bytes, c.pixels);
}

// Takes ints and narrows each to a byte through the iterator constructor, which lets the table mix
// decimal and hex without casts. Values must lie in 0 to 255, or they wrap.
std::vector<std::uint8_t> Pixels(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

// Low depths spread evenly over 0 to 255: 0x80 | 0x30 is binary 10 11 00 00, so the 2-bit samples
// 2 and 3 give 2 * 85 = 170 and 255, and the 4-bit 5 gives 5 * 17 = 85. 16-bit samples are cut,
// not rounded: 0x12FF gives 0x12. tRNS is matched before the cut, so 0x1234 is clear while 0x1235,
// with the same high byte, stays opaque. Palette entries beyond the end of tRNS get alpha 255.
const PixelCase kPixelCases[] = {
    {"Rgb16TakesTheHighByte", 1, 16, 2, Bytes({0x12, 0xFF, 0x34, 0x01, 0x56, 0x80}), {}, 24, Pixels({0x56, 0x34, 0x12})},
    {"Grey1Gives0Or255", 2, 1, 0, Bytes({0x80}), {}, 24, Pixels({255, 255, 255, 0, 0, 0})},
    {"Grey2Of2Gives170", 2, 2, 0, Bytes({0x80 | 0x30}), {}, 24, Pixels({170, 170, 170, 255, 255, 255})},
    {"Grey4Gives17Steps", 1, 4, 0, Bytes({0x50}), {}, 24, Pixels({85, 85, 85})},
    {"Grey16TakesTheHighByte", 1, 16, 0, Bytes({0xAB, 0x12}), {}, 24, Pixels({0xAB, 0xAB, 0xAB})},
    {"GreyAlpha16TakesHighBytes", 1, 16, 4, Bytes({0x80, 0xFF, 0x40, 0xFF}), {}, 32, Pixels({0x80, 0x80, 0x80, 0x40})},
    {"RgbaKeepsTheColourOfClearPixels", 1, 8, 6, Bytes({10, 20, 30, 0}), {}, 32, Pixels({30, 20, 10, 0})},
    {"GreyTrnsGivesAlpha", 2, 8, 0, Bytes({7, 8}), {{"tRNS", Bytes({0, 7})}}, 32, Pixels({7, 7, 7, 0, 8, 8, 8, 255})},
    {"Grey16TrnsComparesAtFullDepth", 2, 16, 0, Bytes({0x12, 0x34, 0x12, 0x35}), {{"tRNS", Bytes({0x12, 0x34})}}, 32,
     Pixels({0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255})},
    {"RgbTrnsGivesAlpha", 2, 8, 2, Bytes({10, 20, 30, 10, 20, 31}), {{"tRNS", Bytes({0, 10, 0, 20, 0, 30})}}, 32,
     Pixels({30, 20, 10, 0, 31, 20, 10, 255})},
    {"PaletteTrnsShorterThanPalette", 2, 2, 3, Bytes({0x10}),
     {{"PLTE", Bytes({1, 2, 3, 40, 50, 60})}, {"tRNS", Bytes({128})}}, 32, Pixels({3, 2, 1, 128, 60, 50, 40, 255})},
    {"PaletteWithoutTrns", 2, 8, 3, Bytes({1, 0}), {{"PLTE", Bytes({1, 2, 3, 40, 50, 60})}}, 24,
     Pixels({60, 50, 40, 3, 2, 1})},
    {"GammaAndSrgbChangeNothing", 1, 8, 2, Bytes({10, 128, 250}),
     {{"gAMA", Bytes({0, 0, 0x3A, 0x98})}, {"sRGB", Bytes({0})}}, 24, Pixels({250, 128, 10})},
};

INSTANTIATE_TEST_SUITE_P(Table, PngPixels, ::testing::ValuesIn(kPixelCases),
                         [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// Rows for 8-bit RGB only, at 3 zero bytes a pixel.
std::vector<std::vector<std::byte>> BlackRows(std::uint32_t width, std::uint32_t height) {
  return std::vector<std::vector<std::byte>>(height, std::vector<std::byte>(width * 3));
}

TEST_F(PngTest, WidthsBeyond16BitsAreReportedWhole) {
  // 32768 is one past the signed 16-bit range and 70000 is past the unsigned one, where a cut to
  // 16 bits would report 4464.
  for (const std::uint32_t width : {32768u, 40000u, 70000u}) {
    const KeptLine image = LoadLine(MakePng(width, 2, 8, 2, BlackRows(width, 2)));
    ASSERT_EQ(image.load.problem, LoadProblem::none) << width;
    EXPECT_EQ(image.load.width, width);
    EXPECT_EQ(image.load.height, 2);
    // With no sample named, the line that comes back is as long as the picture is wide.
    EXPECT_EQ(image.bytes.size(), width * 3);
  }
}

TEST_F(PngTest, TallPicturesKeepTheirBottomRowAndTheirWholeColumn) {
  constexpr std::uint32_t kHeight = 40000;
  auto rows = BlackRows(2, kHeight);
  // Only the first and last rows carry colour, so a row number that wraps or stops short would
  // find black instead.
  rows.back() = Bytes({1, 2, 3, 4, 5, 6});
  rows.front() = Bytes({7, 8, 9, 0, 0, 0});
  const std::vector<std::byte> png = MakePng(2, kHeight, 8, 2, rows);
  EXPECT_EQ(LoadLine(png, Row(kHeight - 1)).bytes, (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4}));
  const KeptLine column = LoadLine(png, Column(0));
  // An assertion rather than an expectation, because the next lines step 3 bytes in from both ends
  // of the column.
  ASSERT_EQ(column.bytes.size(), kHeight * 3);
  EXPECT_EQ(std::vector<std::uint8_t>(column.bytes.begin(), column.bytes.begin() + 3), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(std::vector<std::uint8_t>(column.bytes.end() - 3, column.bytes.end()), (std::vector<std::uint8_t>{3, 2, 1}));
}

// A picture whose image data is not trivially short.
std::vector<std::byte> StripedPng() {
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 16; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 16; ++x) {
      // The factors make neighbouring pixels, rows and channels differ, and the mask wraps the sum
      // into a byte: x = 7, y = 0, c = 0 gives 259, stored as 3.
      for (int c = 0; c < 3; ++c) row.push_back(static_cast<std::byte>((x * 37 + y * 91 + c * 53) & 255));
    }
    rows.push_back(row);
  }
  return MakePng(16, 16, 8, 2, rows);
}

// An IEND chunk has no data: 4 bytes of length, 4 of type and 4 of CRC.
constexpr std::size_t kIendSize = 12;

TEST_F(PngTest, FileCutAfterItsImageDataLoadsCompletely) {
  const std::vector<std::byte> whole = StripedPng();
  const std::span<const std::byte> cut = std::span<const std::byte>(whole).first(whole.size() - kIendSize);
  // The last row is the one a decoder waiting for IEND could leave out, and a column needs a pixel
  // from each of the 16 rows.
  for (const SampleChoice& sample : {Row(0), Row(15), Column(7)}) {
    const KeptLine complete = LoadLine(whole, sample);
    const KeptLine cutLine = LoadLine(cut, sample);
    ASSERT_EQ(cutLine.load.problem, LoadProblem::none);
    EXPECT_EQ(cutLine.bytes, complete.bytes);
  }
}

TEST_F(PngTest, SuiteFileWithManyImageChunksCutAfterTheLastLoads) {
  const std::vector<std::byte> whole = ReadWhole(TestData() / "pngsuite" / "oi9n2c16.png");
  // Keeps the unsigned subtraction below from wrapping when the file is missing or too short.
  ASSERT_GT(whole.size(), kIendSize);
  const std::optional<ReferencePicture> reference = DecodeReferencePng(whole);
  ASSERT_TRUE(reference);
  // The cut file is held against the decode of the whole one, so no line may change through the
  // loss of IEND.
  ExpectSameLines(std::span<const std::byte>(whole).first(whole.size() - kIendSize), *reference);
}

TEST_F(PngTest, FileCutInsideItsImageDataGivesZero) {
  const std::vector<std::byte> whole = StripedPng();
  // Into the image data, past the end of the data, and past the chunk's CRC.
  for (const std::size_t drop : {kIendSize + 4, kIendSize + 5, kIendSize + 20}) {
    // The 4 bytes ahead of IEND are the CRC of the chunk before it. Dropping 4 more than IEND
    // therefore takes just that CRC, 5 also takes the last byte of the chunk's data, and 20 takes
    // 16 bytes of it.
    const PictureDecode loaded = LoadLine(std::span(whole).first(whole.size() - drop)).load;
    EXPECT_EQ(loaded.problem, LoadProblem::damagedData) << drop;
  }
}

TEST_F(PngTest, ShortOrDamagedHeadersGiveZero) {
  const std::vector<std::byte> whole = StripedPng();
  struct Case {
    const char* name;
    std::vector<std::byte> data;
    LoadProblem problem;
  };
  std::vector<std::byte> badCrc = whole;
  // 8 bytes of signature, 8 of chunk length and type and 13 of header data put the first CRC byte
  // at offset 29. Flipping one bit there leaves the header's fields as they were, so only the
  // checksum can give the damage away.
  badCrc[8 + 8 + 13] ^= std::byte{1};
  const std::vector<std::byte> signature(whole.begin(), whole.begin() + 8);
  std::vector<std::byte> badDepth = signature;
  // PNG knows the bit depths 1, 2, 4, 8 and 16, so 3 is invalid for any colour type.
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
  // The line between the two problems runs at the eighth byte: seven bytes are too few for a
  // signature, while a whole signature with nothing behind it is already a damaged PNG.
  for (const Case& c : cases) {
    const PictureDecode loaded = LoadLine(c.data).load;
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
  }
}

// A zTXt chunk: keyword, its 0, compression method 0 and the zlib stream.
PngChunk CompressedText(std::size_t inflatedSize) {
  const std::vector<Bytef> text(inflatedSize, 'a');
  // The worst-case size of the stream. It has to hold the buffer's capacity when compress is
  // called, which then overwrites it with the bytes really written; the last resize trims the data
  // to that.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<std::byte> data = Bytes({'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0});
  const std::size_t start = data.size();
  data.resize(start + size);
  compress(reinterpret_cast<Bytef*>(data.data() + start), &size, text.data(), static_cast<uLong>(text.size()));
  data.resize(start + size);
  return {"zTXt", data};
}

// Only the pixels are read: text, profiles and unknown chunks are passed
// over, however large they are or inflate to, and the picture loads as if
// they were not there. Beyond libpng's chunk limit a chunk is skipped, not
// taken for damage.
TEST_F(PngTest, AncillaryChunksOfAnySizeAreSkipped) {
  const std::vector<std::vector<std::byte>> rows = {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                                                    Bytes({13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24})};
  // The same picture without extra chunks is the yardstick. Row 1 is used because it can only be
  // right if decoding carried on properly after the chunks.
  const KeptLine plain = LoadLine(MakePng(4, 2, 8, 2, rows), Row(1));
  ASSERT_EQ(plain.load.problem, LoadProblem::none);
  // A run of one letter deflates to a tiny fraction of its size, so the chunks are small in the
  // file while the twelve together would inflate to about 95 MB.
  const PngChunk bomb = CompressedText(7'900'000);
  const std::vector<std::byte> megabyte(1 << 20, std::byte{'x'});
  const struct {
    const char* name;
    std::vector<PngChunk> chunks;
  } cases[] = {
      {"zTXt chunks of 7.9 MB each", std::vector<PngChunk>(12, bomb)},
      {"a tEXt chunk of a megabyte", {{"tEXt", megabyte}}},
      {"an unknown chunk of a megabyte", {{"prIv", megabyte}}},
      {"an iCCP chunk of junk", {{"iCCP", Bytes({'p', 0, 0, 1, 2, 3})}}},
  };
  for (const auto& c : cases) {
    const KeptLine line = LoadLine(MakePng(4, 2, 8, 2, rows, c.chunks), Row(1));
    EXPECT_EQ(line.load.problem, LoadProblem::none) << c.name;
    EXPECT_EQ(line.bytes, plain.bytes) << c.name;
  }
}

// A profile comes whole and judged against the picture's own colours: one
// of other colours is kept with the reason it cannot be applied, one beyond
// the limit is named as too large, whether its chunk passes libpng's chunk
// limit or only its inflated profile is too large; either way the pixels
// are as without it.
TEST_F(PngTest, AProfileIsReadWholeAndJudgedAgainstThePicture) {
  const std::vector<std::vector<std::byte>> rgbRows = {Bytes({1, 2, 3, 4, 5, 6}), Bytes({7, 8, 9, 10, 11, 12})};
  const std::vector<std::vector<std::byte>> greyRows = {Bytes({1, 2}), Bytes({3, 4})};
  const std::vector<std::byte> p3 = MakeColourProfile(kDisplayP3Space);
  const std::vector<std::byte> grey = MakeOtherProfile(OtherProfile::grey);
  // Beyond 64 KiB, where the chunk limit once cut it off, and near the limit.
  const std::vector<std::byte> large = MakeLargeProfile(300'000, Padding::random);
  // Random padding hardly deflates, so the chunk grows with the profile; zeros shrink to almost
  // nothing. That is how the table reaches the limit in two ways: by a chunk that is itself too
  // large, and by a small one whose profile is too large once inflated.
  const std::vector<std::byte> nearLimit = MakeLargeProfile(kLargestColourProfile - 4096, Padding::random);
  const struct {
    const char* name;
    int colourType;
    std::vector<std::byte> profile;
    // What the load must say about the profile, which depends on the picture's colour type as
    // well: the same grey profile fits a grey picture and not an RGB one.
    ProfileFit fit;
    bool kept;  // the profile's bytes come with the load
  } cases[] = {
      {"an RGB profile in an RGB picture", 2, p3, ProfileFit::fits, true},
      {"a grey profile in a grey picture", 0, grey, ProfileFit::fits, true},
      {"a grey profile in an RGB picture", 2, grey, ProfileFit::greyOnColour, true},
      {"an RGB profile in a grey picture", 0, p3, ProfileFit::colourOnGrey, true},
      {"a CMYK profile", 2, MakeOtherProfile(OtherProfile::cmyk), ProfileFit::cmyk, true},
      {"a Lab profile", 2, MakeOtherProfile(OtherProfile::lab), ProfileFit::lab, true},
      {"a device link", 2, MakeOtherProfile(OtherProfile::deviceLink), ProfileFit::deviceLink, true},
      {"an abstract profile", 2, MakeOtherProfile(OtherProfile::abstract), ProfileFit::abstract, true},
      {"a profile of 300 KB", 2, large, ProfileFit::fits, true},
      {"a profile just below 4 MiB", 2, nearLimit, ProfileFit::fits, true},
      {"a chunk beyond the limit", 2, MakeLargeProfile(kLargestColourProfile + 100'000, Padding::random),
       ProfileFit::tooLarge, false},
      {"a profile that inflates beyond the limit", 2, MakeLargeProfile(kLargestColourProfile, Padding::zeros),
       ProfileFit::tooLarge, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row bytes must match the colour type: 1 byte a pixel for grey, 3 for RGB.
    const std::vector<std::vector<std::byte>>& rows = c.colourType == 0 ? greyRows : rgbRows;
    const KeptLine plain = LoadLine(MakePng(2, 2, 8, c.colourType, rows), Row(1));
    const KeptLine line = LoadLine(MakePng(2, 2, 8, c.colourType, rows, {IccpChunk(c.profile)}), Row(1));
    // A profile that does not fit or is too large is no load problem; it shows in profileFit
    // alone.
    ASSERT_EQ(line.load.problem, LoadProblem::none);
    EXPECT_EQ(line.load.profileFit, c.fit);
    if (c.kept) {
      // Kept profiles are compared byte for byte, including those that cannot be applied to the
      // picture.
      EXPECT_EQ(line.load.colourProfile, c.profile);
    } else {
      EXPECT_TRUE(line.load.colourProfile.empty());
    }
    EXPECT_EQ(line.bytes, plain.bytes);
  }
  // The bytes after the name and the method byte are no zlib stream, so nothing can be inflated.
  // That must be told apart from a picture without a profile, which gives none below.
  const KeptLine junk = LoadLine(MakePng(2, 2, 8, 2, rgbRows, {{"iCCP", Bytes({'p', 0, 0, 1, 2, 3})}}), Row(1));
  EXPECT_EQ(junk.load.profileFit, ProfileFit::unreadable);
  const KeptLine none = LoadLine(MakePng(2, 2, 8, 2, rgbRows), Row(1));
  EXPECT_EQ(none.load.profileFit, ProfileFit::none);
}

}  // namespace
}  // namespace huestrip::pictures
