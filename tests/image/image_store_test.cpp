// Pixel reading, handles and the loader's entry points.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include "picture_files.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

// Builds tiny pictures, loads one sampled row or column of each and reads the pixels back through
// the image store. Bytes in memory or in a temporary folder go through the loader to a handle, the
// handle to a pixel target, and the target to a session that ReadPixel and ReadAlpha draw on. The
// store and the session belong to the whole process, so TearDown clears both after each test.
// Reads give 0 without a session or off the kept line, hence the start and stop around each group
// of reads. LiveImageCount shows whether failed or released loads leave an image behind.
class ImageStoreTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once per suite, and LoadFileTest inherits it, so image input is started
  // there too.
  static void SetUpTestSuite() { StartImageInput(); }
  void TearDown() override {
    // An ASSERT that fails leaves its test at once, before the stops and releases further down, so
    // both are repeated here.
    StopPixelSession();
    ReleaseAllImages();
  }
};

// One byte per pixel, as 8-bit grey needs; the bytes are value-initialised and therefore all 0.
std::vector<std::vector<std::byte>> BlackGreyRows(std::uint32_t width, std::uint32_t height) {
  return std::vector<std::vector<std::byte>>(height, std::vector<std::byte>(width));
}

// Three by two: the second row holds (10, 20, 30), red and blue.
std::vector<std::byte> ThreeByTwo(int colourType) {
  // Colour type 6 has a fourth byte, alpha. The first row has the alphas 0, 255 and 128, the
  // second has 0 throughout, so a colour lost to a clear pixel would show up there.
  if (colourType == 6) {
    return MakePng(3, 2, 8, 6,
                   {Bytes({1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128}),
                    Bytes({10, 20, 30, 0, 255, 0, 0, 0, 0, 0, 255, 0})});
  }
  // The same colours as above, three bytes each, so the tests can expect equal ReadPixel values
  // for both types.
  return MakePng(3, 2, 8, 2, {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), Bytes({10, 20, 30, 255, 0, 0, 0, 0, 255})});
}

TEST_F(ImageStoreTest, ReadPixelGivesRedInTheLowBitsFromTheTopRowDown) {
  for (const int colourType : {2, 6}) {
    SCOPED_TRACE(colourType);
    // Without a choice the export's row: row 1.
    const LoadedImage image(ThreeByTwo(colourType));
    ASSERT_NE(image.handle(), 0);
    EXPECT_EQ(image.record()->depth, colourType == 2 ? 24 : 32);
    ASSERT_NE(StartPixelSession(MakePixelTarget(image.handle())), 0);
    // The alpha byte never shows, not even where it is 0.
    const Colour first = ReadPixel(0, 1);
    // Red fills bits 0 to 7, green 8 to 15 and blue 16 to 23: 10 + 20 * 256 + 30 * 65536 =
    // 1971210. Pure red is therefore 255 and pure blue 0xFF0000.
    EXPECT_EQ(first, 10 | (20 << 8) | (30 << 16));
    EXPECT_EQ(RedOf(first), 10);
    EXPECT_EQ(GreenOf(first), 20);
    EXPECT_EQ(BlueOf(first), 30);
    EXPECT_EQ(ReadPixel(1, 1), 255);
    EXPECT_EQ(ReadPixel(2, 1), 0xFF0000);
    // Only the sampled row is kept.
    EXPECT_EQ(ReadPixel(0, 0), 0);
    // One step past either end of the kept row gives 0, not the nearest pixel.
    EXPECT_EQ(ReadPixel(3, 1), 0);
    EXPECT_EQ(ReadPixel(-1, 1), 0);
    StopPixelSession();

    // The first image is still alive here; what is read depends on the session's target, not on
    // the image loaded last.
    const LoadedImage top(ThreeByTwo(colourType), Row(0));
    ASSERT_NE(StartPixelSession(MakePixelTarget(top.handle())), 0);
    EXPECT_EQ(ReadPixel(0, 0), 1 | (2 << 8) | (3 << 16));
    EXPECT_EQ(ReadPixel(2, 0), 7 | (8 << 8) | (9 << 16));
    EXPECT_EQ(ReadPixel(0, 1), 0);
    StopPixelSession();
  }
}

TEST_F(ImageStoreTest, AColumnKeepsOnePixelOfEachRow) {
  const LoadedImage image(ThreeByTwo(6), Column(2));
  ASSERT_NE(image.handle(), 0);
  ASSERT_NE(StartPixelSession(MakePixelTarget(image.handle())), 0);
  EXPECT_EQ(ReadPixel(2, 0), 7 | (8 << 8) | (9 << 16));
  // This pixel's alpha is 0, yet its colour is read in full.
  EXPECT_EQ(ReadPixel(2, 1), 0xFF0000);
  EXPECT_EQ(ReadAlpha(2, 0), 128);
  EXPECT_EQ(ReadAlpha(2, 1), 0);
  // x must be the sampled column, even though y is a row of the picture.
  EXPECT_EQ(ReadPixel(1, 1), 0);
  // Here x is right and y is one below the two rows.
  EXPECT_EQ(ReadPixel(2, 2), 0);
  StopPixelSession();
}

TEST_F(ImageStoreTest, AlphaIsOpaqueWithoutAnAlphaChannel) {
  const LoadedImage opaque(ThreeByTwo(2), Row(0));
  const LoadedImage clear(ThreeByTwo(6), Row(0));
  ASSERT_NE(StartPixelSession(MakePixelTarget(opaque.handle())), 0);
  EXPECT_EQ(ReadAlpha(0, 0), 255);
  EXPECT_EQ(ReadAlpha(2, 0), 255);
  // The 255 for a missing alpha channel holds only for kept pixels, so an opaque picture still
  // gives 0 elsewhere.
  EXPECT_EQ(ReadAlpha(0, 1), 0) << "off the kept row";
  StopPixelSession();
  ASSERT_NE(StartPixelSession(MakePixelTarget(clear.handle())), 0);
  EXPECT_EQ(ReadAlpha(0, 0), 0);
  EXPECT_EQ(ReadAlpha(1, 0), 255);
  EXPECT_EQ(ReadAlpha(2, 0), 128);
  StopPixelSession();
  // The same pixel gave 255 three lines up, so this 0 can only come from the ended session.
  EXPECT_EQ(ReadAlpha(1, 0), 0) << "without a session";
}

TEST_F(ImageStoreTest, ChannelsOfAColourIgnoreEverythingAboveTheirByte) {
  EXPECT_EQ(RedOf(0x7FFFFFFF00030201), 1);
  EXPECT_EQ(GreenOf(0x7FFFFFFF00030201), 2);
  EXPECT_EQ(BlueOf(0x7FFFFFFF00030201), 3);
  // All bits of -1 are set, so each channel must be cut to its byte after the shift; otherwise a
  // negative number would come out.
  EXPECT_EQ(RedOf(-1), 255);
  EXPECT_EQ(BlueOf(-1), 255);
}

TEST_F(ImageStoreTest, NoImageMeansZeroEverywhere) {
  EXPECT_EQ(ImagePixelWidth(0), 0);
  EXPECT_EQ(ImagePixelHeight(0), 0);
  EXPECT_EQ(ImagePixelWidth(12345), 0);
  EXPECT_EQ(MakePixelTarget(0), nullptr);
  // A null target starts nothing, so the reads below run without a session, and the stop after
  // them has none to end.
  EXPECT_EQ(StartPixelSession(nullptr), 0);
  EXPECT_EQ(ReadPixel(0, 1), 0);
  EXPECT_EQ(ReadAlpha(0, 1), 0);
  StopPixelSession();
  ReleaseImage(0);
  ReleaseImage(12345);
  EXPECT_EQ(LiveImageCount(), 0);
}

TEST_F(ImageStoreTest, ReadsAfterTheSessionEndsGiveZero) {
  const LoadedImage image(ThreeByTwo(2));
  ASSERT_NE(StartPixelSession(MakePixelTarget(image.handle())), 0);
  // Pixel (1, 1) is red, 255; this shows it was readable before the stop, so the 0 below means
  // something.
  ASSERT_NE(ReadPixel(1, 1), 0);
  StopPixelSession();
  EXPECT_EQ(ReadPixel(1, 1), 0);
}

TEST_F(ImageStoreTest, ReleasingTheImageOfTheSessionEndsTheSession) {
  // The bare handle is kept instead of a LoadedImage because the test itself releases the image
  // while the session is still on it.
  const ImageHandle image = LoadImageMemory(-1, ThreeByTwo(2)).image;
  ASSERT_NE(StartPixelSession(MakePixelTarget(image)), 0);
  ReleaseImage(image);
  EXPECT_EQ(ReadPixel(1, 1), 0);
  EXPECT_EQ(ImagePixelWidth(image), 0);
}

TEST_F(ImageStoreTest, ReleaseFreesOneImageOrAll) {
  // A request of -1 lets the store pick a free handle, while a positive request is itself the
  // handle wanted.
  const ImageHandle first = LoadImageMemory(-1, ThreeByTwo(2)).image;
  const ImageHandle second = LoadImageMemory(-1, ThreeByTwo(6)).image;
  const ImageHandle numbered = LoadImageMemory(3, ThreeByTwo(2)).image;
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(numbered, 3);
  // Three live images also show that slot 3 took the place of neither picked handle.
  EXPECT_EQ(LiveImageCount(), 3);
  ReleaseImage(first);
  EXPECT_EQ(ImagePixelWidth(first), 0);
  EXPECT_EQ(ImagePixelWidth(second), 3);
  ReleaseAllImages();
  EXPECT_EQ(LiveImageCount(), 0);
  EXPECT_EQ(ImagePixelWidth(numbered), 0);
}

TEST_F(ImageStoreTest, LoadingIntoANumberedSlotReplacesItsImage) {
  ASSERT_EQ(LoadImageMemory(5, ThreeByTwo(2)).image, 5);
  // This picture is 7 wide and the first one 3, so the width tells which of them the slot holds.
  ASSERT_EQ(LoadImageMemory(5, MakePng(7, 1, 8, 0, {std::vector<std::byte>(7)})).image, 5);
  EXPECT_EQ(ImagePixelWidth(5), 7);
  EXPECT_EQ(LiveImageCount(), 1);
  // A failed load into the slot leaves it empty.
  EXPECT_EQ(LoadImageMemory(5, Bytes({1, 2, 3})).image, 0);
  // The image from before the failed load is gone too: a caller cannot count on keeping the old
  // picture when a load fails.
  EXPECT_EQ(ImagePixelWidth(5), 0);
  // The handle 0 stands for no image and -5 for none at all: nothing is
  // loaded under them, and that is no matter of memory.
  for (const std::int64_t request : {0, -5}) {
    const LoadResult loaded = LoadImageMemory(request, ThreeByTwo(2));
    EXPECT_EQ(loaded.image, 0) << request;
    EXPECT_EQ(loaded.problem, LoadProblem::noHandle) << request;
  }
  EXPECT_EQ(LiveImageCount(), 0);
}

// Each case gives the picture's size with its reason, so that a message can
// name the row or column that is not there.
TEST_F(ImageStoreTest, ASampleOutsideThePictureIsRefusedWithItsSize) {
  // Each picture has only one line in one direction, so the default index 1 does not exist there.
  // The loader then has to fall back to a line that does, while an explicit index 1 is refused.
  const std::vector<std::byte> oneRow = MakePng(4, 1, 8, 0, {std::vector<std::byte>(4)});
  const std::vector<std::byte> oneColumn = MakePng(1, 3, 8, 0, BlackGreyRows(1, 3));
  const struct {
    const char* name;
    // A reference, not a copy: the checks below compare its address with that of oneRow to pick
    // the expected size.
    const std::vector<std::byte>& data;
    SampleChoice sample;
    LoadProblem problem;
  } cases[] = {
      {"row 1 of a one-row picture by default", oneRow, {}, LoadProblem::none},
      {"row 1 of it when asked", oneRow, Row(1), LoadProblem::outsidePicture},
      {"the row below the bottom", oneColumn, Row(3), LoadProblem::outsidePicture},
      {"the last row", oneColumn, Row(2), LoadProblem::none},
      {"a negative row", oneColumn, Row(-1), LoadProblem::outsidePicture},
      {"column 1 of a one-column picture by default", oneColumn, {SampleLine::column, std::nullopt}, LoadProblem::none},
      {"the column right of the picture", oneRow, Column(4), LoadProblem::outsidePicture},
      {"the last column", oneRow, Column(3), LoadProblem::none},
      {"a negative column", oneRow, Column(-1), LoadProblem::outsidePicture},
  };
  for (const auto& c : cases) {
    const LoadedImage image(c.data, c.sample);
    EXPECT_EQ(image.problem(), c.problem) << c.name;
    EXPECT_EQ(image.handle() != 0, c.problem == LoadProblem::none) << c.name;
    EXPECT_EQ(image.result().width, &c.data == &oneRow ? 4 : 1) << c.name;
    EXPECT_EQ(image.result().height, &c.data == &oneRow ? 1 : 3) << c.name;
  }
  // Each LoadedImage went out of scope in its turn of the loop, so nothing may be left, whether
  // its load succeeded or was refused.
  EXPECT_EQ(LiveImageCount(), 0);
}

// Run-length data can claim any size in a few bytes, and a PNG header any
// size up to 2^31 - 1: every format refuses a side beyond a million pixels
// for that reason, before any of its rows is decoded. A refused picture
// states no size.
TEST_F(ImageStoreTest, SidesBeyondAMillionPixelsAreRefused) {
  // Compression 2 is 4-bit run-length coding, and the bytes 0, 1 are its end-of-bitmap code. The
  // two bytes complete a picture of any size, so only the side limit can refuse it.
  const auto rle = [](std::int32_t width, std::int32_t height) {
    return MakeBmp({.width = width, .height = height, .bitCount = 4, .compression = 2, .palette = {0, 0x110000},
                    .pixelData = Bytes({0, 1})});
  };
  // No rows are given, so the refusal has to come from the header's numbers alone.
  const auto png = [](std::uint32_t width, std::uint32_t height) { return MakePng(width, height, 8, 2, {}); };
  const struct {
    const char* name;
    std::vector<std::byte> data;
    std::int64_t width;
    std::int64_t height;
    LoadProblem problem;
  } cases[] = {
      {"BMP a million wide", rle(1000000, 2), 1000000, 2, LoadProblem::none},
      {"BMP one more", rle(1000001, 2), 1000001, 2, LoadProblem::sideTooLong},
      {"BMP a million and one high", rle(2, 1000001), 2, 1000001, LoadProblem::sideTooLong},
      {"BMP of the largest size", rle(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF, 0x7FFFFFFF, LoadProblem::sideTooLong},
      {"uncompressed BMP without its rows", MakeBmp({.width = 1 << 24, .height = 1 << 23}), 1 << 24, 1 << 23,
       LoadProblem::sideTooLong},
      {"PNG one more wide", png(1000001, 1), 1000001, 1, LoadProblem::sideTooLong},
      {"PNG of the largest size", png(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF, 0x7FFFFFFF, LoadProblem::sideTooLong},
  };
  for (const auto& c : cases) {
    const LoadedImage image(c.data);
    EXPECT_EQ(image.problem(), c.problem) << c.name;
    const bool loaded = c.problem == LoadProblem::none;
    EXPECT_EQ(image.result().width, loaded ? c.width : 0) << c.name;
    EXPECT_EQ(image.result().height, loaded ? c.height : 0) << c.name;
  }
  EXPECT_EQ(LiveImageCount(), 0);
}

// Adds a folder on disk to the store's fixture, for tests that load by path.
class LoadFileTest : public ImageStoreTest {
 protected:
  void SetUp() override {
    // Each test runs in its own process, side by side with the others: every
    // one needs a folder of its own.
    std::random_device random;
    // create_directory returns false when the folder already exists, so another number is drawn
    // until this process has made one itself. A real error throws and does not loop.
    do {
      folder_ = fs::temp_directory_path() / ("huestrip-image-test-" + std::to_string(random()));
    } while (!fs::create_directory(folder_));
  }
  void TearDown() override {
    // This override hides the base version, which must be called by hand or the session and images
    // would outlive the test.
    ImageStoreTest::TearDown();
    fs::remove_all(folder_);
  }
  Text PathText(const std::string& name) const { return (folder_ / name).u16string(); }
  void Write(const std::string& name, const std::vector<std::byte>& data) const {
    // Binary mode keeps bytes such as 10 from being translated on Windows. The temporary stream
    // closes at the end of the statement, so the file is complete before a test loads it.
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                         static_cast<std::streamsize>(data.size()));
  }
  fs::path folder_;
};

TEST_F(LoadFileTest, JudgesTheBytesNotTheName) {
  Write("bitmap.png", ReadWhole(TestData() / "bmpsuite" / "g" / "rgb24.bmp"));
  Write("icon.png", MakeIcon({{32, 32, 4}}));
  Write("picture.bmp", ThreeByTwo(2));
  struct Case {
    const char* name;
    std::uint32_t formatTag;
    std::int64_t width;
    LoadProblem problem;
  };
  for (const Case& c : {Case{"bitmap.png", kBmpFormatTag, 127, LoadProblem::none},
                        Case{"icon.png", kIconFormatTag, 32, LoadProblem::none},
                        Case{"picture.bmp", kPngFormatTag, 3, LoadProblem::none}}) {
    // These images are not released in the loop; TearDown frees them.
    const LoadResult loaded = LoadImageFile(-1, PathText(c.name));
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
    EXPECT_EQ(loaded.width, c.width) << c.name;
    if (c.problem != LoadProblem::none) continue;
    ASSERT_NE(loaded.image, 0) << c.name;
    EXPECT_EQ(FindImage(loaded.image)->formatTag, c.formatTag) << c.name;
    EXPECT_EQ(ImagePixelWidth(loaded.image), c.width) << c.name;
  }
}

// The file is read piece by piece: its sampled line comes out as from the
// same bytes in memory, for rows and columns at both ends.
TEST_F(LoadFileTest, ReadsLikeTheSameBytesInMemory) {
  // Noise hardly compresses, so the file spans many pieces.
  std::minstd_rand noise(7);
  // The fixed seed gives the same 300 rows of 1200 bytes in every run, 360000 bytes before
  // compression.
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 300; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 400 * 3; ++x) row.push_back(static_cast<std::byte>(noise() >> 8));
    rows.push_back(row);
  }
  const std::vector<std::byte> png = MakePng(400, 300, 8, 2, rows);
  // Guards the assumption above: a file that shrank too far could fit in few pieces and the test
  // would prove little.
  ASSERT_GT(png.size(), 300000u);
  Write("large.png", png);
  for (const SampleChoice& sample : {Row(0), Row(299), Column(0), Column(399)}) {
    const SampledLine fromMemory = LoadLine(png, sample);
    const LoadResult loaded = LoadImageFile(-1, PathText("large.png"), sample);
    ASSERT_NE(loaded.image, 0);
    ASSERT_NE(StartPixelSession(MakePixelTarget(loaded.image)), 0);
    const bool row = sample.line == SampleLine::row;
    std::vector<std::uint8_t> fromFile;
    // The position runs along the sampled line: x over 400 pixels for a row, y over 300 for a
    // column.
    for (std::int64_t at = 0; at < (row ? 400 : 300); ++at) {
      const Colour colour = row ? ReadPixel(at, *sample.index) : ReadPixel(*sample.index, at);
      // Kept lines store blue first, so the colour is taken apart in that order to compare equal
      // with the bytes from memory.
      fromFile.insert(fromFile.end(), {static_cast<std::uint8_t>(BlueOf(colour)),
                                       static_cast<std::uint8_t>(GreenOf(colour)), static_cast<std::uint8_t>(RedOf(colour))});
    }
    StopPixelSession();
    ReleaseImage(loaded.image);
    EXPECT_EQ(fromFile, fromMemory.bytes);
  }
}

// Whoever shows the progress of a load hears of every row once, counted up
// to a total that an interlaced picture's passes multiply.
class RecordingProgress final : public DecodeProgress {
 public:
  // Keeps each call, not just the last, so the test can check their number and order.
  void RowsDecoded(std::int64_t done, std::int64_t total) override { calls.push_back({done, total}); }
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
};

TEST_F(LoadFileTest, ReportsEveryRowDecoded) {
  struct Case {
    const char* file;
    std::int64_t total;
  };
  // An interlaced PNG has seven passes and each counts the full height: 7 * 32 = 224 calls,
  // although the passes of a 32-row picture hold only 60 rows together.
  for (const Case& c : {Case{"pngsuite/basn2c08.png", 32}, Case{"pngsuite/basi2c08.png", 7 * 32},
                        Case{"bmpsuite/g/rgb24.bmp", 64}}) {
    RecordingProgress progress;
    // A column takes a pixel from every row, so decoding has to reach the last one.
    const LoadResult loaded = LoadImageFile(-1, (TestData() / c.file).u16string(), Column(3), &progress);
    ASSERT_NE(loaded.image, 0) << c.file;
    ReleaseImage(loaded.image);
    // The exact number is checked first; with each call's count being its position plus one, no
    // row can be skipped, repeated or out of order.
    ASSERT_EQ(progress.calls.size(), static_cast<std::size_t>(c.total)) << c.file;
    for (std::size_t i = 0; i < progress.calls.size(); ++i) {
      EXPECT_EQ(progress.calls[i].first, static_cast<std::int64_t>(i) + 1) << c.file;
      EXPECT_EQ(progress.calls[i].second, c.total) << c.file;
    }
  }
}

TEST_F(LoadFileTest, FileProblemsComeThrough) {
  Write("empty.png", {});
  Write("text.png", Bytes({'h', 'e', 'l', 'l', 'o'}));
  fs::create_directories(folder_ / "folder.png");
  struct Case {
    const char* name;
    LoadProblem problem;
  };
  // A missing folder on the way gives the same problem as a missing file, while a folder in the
  // file's place has a reason of its own.
  for (const Case& c : {Case{"missing.png", LoadProblem::noSuchFile}, Case{"empty.png", LoadProblem::notAPicture},
                        Case{"text.png", LoadProblem::notAPicture}, Case{"folder.png", LoadProblem::notAFile},
                        Case{"no folder/a.png", LoadProblem::noSuchFile}}) {
    const LoadResult loaded = LoadImageFile(-1, PathText(c.name));
    EXPECT_EQ(loaded.image, 0) << c.name;
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
  }
  EXPECT_EQ(LiveImageCount(), 0);
}

}  // namespace
}  // namespace huestrip::pictures
