// The line an export samples, the sink that keeps it, and the loader's
// entry points.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "image/line_sink.h"
#include "pattern_pictures.h"
#include "picture_files.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

std::vector<std::vector<std::byte>> BlackGreyRows(std::uint32_t width, std::uint32_t height) {
  return std::vector<std::vector<std::byte>>(height, std::vector<std::byte>(width));
}

// Three by two: the second row holds (10, 20, 30), red and blue.
std::vector<std::byte> ThreeByTwo(int colourType) {
  if (colourType == 6) {
    return MakePng(3, 2, 8, 6,
                   {Bytes({1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128}),
                    Bytes({10, 20, 30, 0, 255, 0, 0, 0, 0, 0, 255, 0})});
  }
  return MakePng(3, 2, 8, 2, {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), Bytes({10, 20, 30, 255, 0, 0, 0, 0, 255})});
}

std::vector<std::vector<int>> Channels(const SampledLine& line) {
  std::vector<std::vector<int>> channels;
  for (const LinePixel& pixel : line.pixels) channels.push_back({pixel.red, pixel.green, pixel.blue, pixel.alpha});
  return channels;
}

using Pixels = std::vector<std::vector<int>>;

// Red, green, blue and alpha of each pixel in ramp order: a row from the
// left, a column from the bottom up; a picture without alpha is opaque.
TEST(SampledLine, PixelsInRampOrderWithTheirAlpha) {
  const struct {
    const char* name;
    int colourType;
    SampleChoice sample;
    Pixels pixels;
  } cases[] = {
      {"row 1 by default", 2, {}, {{10, 20, 30, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}}},
      {"row 0", 2, Row(0), {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}}},
      {"row 1 with alpha", 6, {}, {{10, 20, 30, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}}},
      {"row 0 with alpha", 6, Row(0), {{1, 2, 3, 0}, {4, 5, 6, 255}, {7, 8, 9, 128}}},
      {"column 2 from the bottom up", 6, Column(2), {{0, 0, 255, 0}, {7, 8, 9, 128}}},
      {"column 0 without alpha", 2, Column(0), {{10, 20, 30, 255}, {1, 2, 3, 255}}},
  };
  for (const auto& c : cases) {
    const LineLoad load = LoadSampledLine(ThreeByTwo(c.colourType), c.sample);
    ASSERT_EQ(load.problem, LoadProblem::none) << c.name;
    EXPECT_EQ(Channels(load.line), c.pixels) << c.name;
    EXPECT_EQ(load.line.hasAlpha, c.colourType == 6) << c.name;
    EXPECT_EQ(load.line.bitDepth, 8) << c.name;
    EXPECT_EQ(load.line.width, 3) << c.name;
    EXPECT_EQ(load.line.height, 2) << c.name;
  }
}

TEST(SampledLine, EightBitChannelIsTheHighByte) {
  EXPECT_EQ(EightBitChannel(200, 8), 200);
  EXPECT_EQ(EightBitChannel(0xABCD, 16), 0xAB);
  EXPECT_EQ(EightBitChannel(0xFFFF, 16), 255);
  EXPECT_EQ(EightBitChannel(0x00FF, 16), 0);
}

// A sink of its own sees every row of the picture, each pass of an
// interlaced one finding what the passes before it left.
class WholePicture final : public RowSink {
 public:
  LoadProblem Begin(const PixelLayout& layout) override {
    layout_ = layout;
    pixels_.assign(static_cast<std::size_t>(layout.width * layout.height * layout.BytesPerPixel()), std::byte{0});
    return LoadProblem::none;
  }
  std::byte* RowBuffer(std::int64_t y) override { return pixels_.data() + y * layout_.width * layout_.BytesPerPixel(); }
  void RowDone(std::int64_t) override { ++rowsDone; }
  void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) override {
    std::copy(pixel, pixel + layout_.BytesPerPixel(), RowBuffer(y) + x * layout_.BytesPerPixel());
    rowsPut.insert(y);
  }
  bool Stopped() const override { return stopped; }

  PixelLayout layout_;
  std::vector<std::byte> pixels_;
  int rowsDone = 0;
  std::set<std::int64_t> rowsPut;
  bool stopped = false;
};

TEST(RowSink, AnotherSinkGetsTheWholePicture) {
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 9; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 9; ++x) row.insert(row.end(), {std::byte(x), std::byte(y), std::byte(x * y)});
    rows.push_back(row);
  }
  WholePicture sink;
  const PictureDecode decoded = DecodePicture(MakePng(9, 9, 8, 2, rows), sink);
  ASSERT_EQ(decoded.problem, LoadProblem::none);
  EXPECT_EQ(decoded.formatTag, kPngFormatTag);
  EXPECT_EQ(sink.layout_.channels, 3);
  EXPECT_EQ(sink.rowsDone, 9);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      const std::byte* pixel = sink.RowBuffer(y) + x * 3;
      ASSERT_EQ(pixel[0], std::byte(x * y)) << x << ", " << y;  // blue first
      ASSERT_EQ(pixel[2], std::byte(x)) << x << ", " << y;
    }
  }
}

// The suite's interlaced picture is the same picture as its plain one.
TEST(RowSink, AnInterlacedPictureFillsInTheSameRows) {
  WholePicture plain;
  WholePicture interlaced;
  ASSERT_EQ(DecodePicture(ReadWhole(TestData() / "pngsuite" / "basn2c08.png"), plain).problem, LoadProblem::none);
  ASSERT_EQ(DecodePicture(ReadWhole(TestData() / "pngsuite" / "basi2c08.png"), interlaced).problem, LoadProblem::none);
  EXPECT_GT(interlaced.rowsDone, plain.rowsDone) << "one call a row of each pass";
  EXPECT_EQ(interlaced.pixels_, plain.pixels_);
}

// A sink whose caller has given up ends the decode at once, whatever the
// format: after the row in hand, or, for a progressive JPEG, whose scans all
// come before its first row, between the scans.
TEST(RowSink, AStoppedSinkEndsTheDecodeAtOnce) {
  constexpr int kSide = 64;
  std::vector<std::vector<std::byte>> rows(kSide, std::vector<std::byte>(kSide * 3, std::byte{90}));
  std::vector<std::uint8_t> samples(kSide * kSide * 3, 90);
  std::vector<std::byte> rle;
  for (int y = 0; y < kSide; ++y) rle.insert(rle.end(), {std::byte{kSide}, std::byte{1}, std::byte{0}, std::byte{0}});
  rle.insert(rle.end(), {std::byte{0}, std::byte{1}});
  const struct {
    const char* name;
    std::vector<std::byte> file;
    bool rowsAfterScans;
  } cases[] = {
      {"PNG", MakePng(kSide, kSide, 8, 2, rows), false},
      {"interlaced PNG", ReadWhole(TestData() / "pngsuite" / "basi2c08.png"), false},
      {"BMP", RgbBmp(std::vector<std::vector<Rgb>>(kSide, std::vector<Rgb>(kSide, Rgb{90, 90, 90}))), false},
      {"run-length BMP", MakeBmp({.width = kSide, .height = kSide, .bitCount = 8, .compression = 1,
                                  .palette = std::vector<std::uint32_t>(256, 0x5A5A5A), .pixelData = rle}),
       false},
      {"icon of a bitmap", MakeIcon({{.width = kSide, .height = kSide}}), false},
      {"icon of a PNG", MakeIcon({{.width = kSide, .height = kSide, .png = true}}), false},
      {"JPEG", EncodeJpeg({.width = kSide, .height = kSide, .samples = samples}), false},
      {"progressive JPEG", EncodeJpeg({.width = kSide, .height = kSide, .samples = samples, .progressive = true}), true},
  };
  for (const auto& c : cases) {
    WholePicture whole;
    ASSERT_EQ(DecodePicture(c.file, whole).problem, LoadProblem::none) << c.name;
    ASSERT_GT(whole.rowsDone + static_cast<int>(whole.rowsPut.size()), 1) << c.name;
    WholePicture stopped;
    stopped.stopped = true;
    EXPECT_EQ(DecodePicture(c.file, stopped).problem, LoadProblem::stopped) << c.name;
    EXPECT_LE(stopped.rowsDone + static_cast<int>(stopped.rowsPut.size()), c.rowsAfterScans ? 0 : 1) << c.name;
  }
}

// Each case gives the picture's size with its reason, so that a message can
// name the row or column that is not there.
TEST(LoadSampledLine, ASampleOutsideThePictureIsRefusedWithItsSize) {
  const std::vector<std::byte> oneRow = MakePng(4, 1, 8, 0, {std::vector<std::byte>(4)});
  const std::vector<std::byte> oneColumn = MakePng(1, 3, 8, 0, BlackGreyRows(1, 3));
  const struct {
    const char* name;
    const std::vector<std::byte>& data;
    SampleChoice sample;
    PictureProblem problem;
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
    const LineLoad load = LoadSampledLine(c.data, c.sample);
    EXPECT_EQ(load.problem, c.problem) << c.name;
    EXPECT_EQ(load.line.pixels.empty(), c.problem != LoadProblem::none) << c.name;
    EXPECT_EQ(load.line.width, &c.data == &oneRow ? 4 : 1) << c.name;
    EXPECT_EQ(load.line.height, &c.data == &oneRow ? 1 : 3) << c.name;
  }
}

// Run-length data can claim any size in a few bytes, and a PNG header any
// size up to 2^31 - 1: every format refuses a side beyond a million pixels
// for that reason, before any of its rows is decoded. A refused picture
// states no size.
TEST(LoadSampledLine, SidesBeyondAMillionPixelsAreRefused) {
  const auto rle = [](std::int32_t width, std::int32_t height) {
    return MakeBmp({.width = width, .height = height, .bitCount = 4, .compression = 2, .palette = {0, 0x110000},
                    .pixelData = Bytes({0, 1})});
  };
  const auto png = [](std::uint32_t width, std::uint32_t height) { return MakePng(width, height, 8, 2, {}); };
  const struct {
    const char* name;
    std::vector<std::byte> data;
    std::int64_t width;
    std::int64_t height;
    PictureProblem problem;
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
    const LineLoad load = LoadSampledLine(c.data, {});
    EXPECT_EQ(load.problem, c.problem) << c.name;
    const bool loaded = c.problem == LoadProblem::none;
    EXPECT_EQ(load.line.width, loaded ? c.width : 0) << c.name;
    EXPECT_EQ(load.line.height, loaded ? c.height : 0) << c.name;
  }
}

class LoadFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::vector<std::byte>& data) const { PutFile(folder_.Path(name), data); }
  PictureDecode Decode(const std::string& name, RowSink& sink) {
    return DecodePicture(folder_.PathText(name), disk_, sink);
  }
  // Each test runs in its own process, side by side with the others: every
  // one has a folder of its own.
  TemporaryFolder folder_{"huestrip-image-test"};
  DiskFileSystem disk_;
};

TEST_F(LoadFileTest, JudgesTheBytesNotTheName) {
  Write("bitmap.png", ReadWhole(TestData() / "bmpsuite" / "g" / "rgb24.bmp"));
  Write("icon.png", MakeIcon({{32, 32, 4}}));
  Write("picture.bmp", ThreeByTwo(2));
  struct Case {
    const char* name;
    std::uint32_t formatTag;
    std::int64_t width;
    PictureProblem problem;
  };
  for (const Case& c : {Case{"bitmap.png", kBmpFormatTag, 127, LoadProblem::none},
                        Case{"icon.png", kIconFormatTag, 32, LoadProblem::none},
                        Case{"picture.bmp", kPngFormatTag, 3, LoadProblem::none}}) {
    LineSink sink({});
    const PictureDecode loaded = Decode(c.name, sink);
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
    EXPECT_EQ(loaded.width, c.width) << c.name;
    EXPECT_EQ(loaded.formatTag, c.formatTag) << c.name;
  }
}

// The file is read piece by piece: its sampled line comes out as from the
// same bytes in memory, for rows and columns at both ends.
TEST_F(LoadFileTest, ReadsLikeTheSameBytesInMemory) {
  // Noise hardly compresses, so the file spans many pieces.
  std::minstd_rand noise(7);
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 300; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 400 * 3; ++x) row.push_back(static_cast<std::byte>(noise() >> 8));
    rows.push_back(row);
  }
  const std::vector<std::byte> png = MakePng(400, 300, 8, 2, rows);
  ASSERT_GT(png.size(), 300000u);
  Write("large.png", png);
  for (const SampleChoice& sample : {Row(0), Row(299), Column(0), Column(399)}) {
    const LineLoad fromMemory = LoadSampledLine(png, sample);
    const LineLoad fromFile = LoadSampledLine(folder_.PathText("large.png"), sample, disk_);
    ASSERT_EQ(fromFile.problem, LoadProblem::none);
    EXPECT_EQ(Channels(fromFile.line), Channels(fromMemory.line));
  }
}

// Whoever shows the progress of a load hears of every row once, counted up
// to a total that an interlaced picture's passes multiply.
class RecordingProgress final : public DecodeProgress {
 public:
  void RowsDecoded(std::int64_t done, std::int64_t total) override { calls.push_back({done, total}); }
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
};

TEST_F(LoadFileTest, ReportsEveryRowDecoded) {
  struct Case {
    const char* file;
    std::int64_t total;
  };
  for (const Case& c : {Case{"pngsuite/basn2c08.png", 32}, Case{"pngsuite/basi2c08.png", 7 * 32},
                        Case{"bmpsuite/g/rgb24.bmp", 64}}) {
    RecordingProgress progress;
    const LineLoad loaded = LoadSampledLine((TestData() / c.file).u16string(), Column(3), disk_, {.progress = &progress});
    ASSERT_EQ(loaded.problem, LoadProblem::none) << c.file;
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
  fs::create_directories(folder_.Path("folder.png"));
  struct Case {
    const char* name;
    PictureProblem problem;
  };
  for (const Case& c : {Case{"missing.png", ReadProblem::noSuchFile}, Case{"empty.png", LoadProblem::notAPicture},
                        Case{"text.png", LoadProblem::notAPicture}, Case{"folder.png", ReadProblem::notAFile},
                        Case{"no folder/a.png", ReadProblem::noSuchFile}}) {
    EXPECT_EQ(LoadSampledLine(folder_.PathText(c.name), {}, disk_).problem, c.problem) << c.name;
  }
}

}  // namespace
}  // namespace huestrip::pictures
