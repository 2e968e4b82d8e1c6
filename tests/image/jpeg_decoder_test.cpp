// JPEG files made here with libjpeg's own compressor, baseline and
// progressive, colour and grey, each compared line by line with a decode of
// the whole picture by libjpeg-turbo's plain defaults.

#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h wants FILE and size_t declared first

#include <jpeglib.h>

#include <cstdlib>
#include <random>

#include "picture_files.h"

namespace huestrip::pictures {
namespace {

class JpegTest : public ::testing::Test {
 protected:
};

struct JpegContent {
  int width = 1;
  int height = 1;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  bool progressive = false;
  int quality = 90;
  unsigned restartRows = 0;
  bool flat = false;  // every sample 128, so that each AC scan is one end-of-block run
};

// Smooth ramps with a little noise, so that every block holds detail.
std::vector<std::uint8_t> Samples(const JpegContent& content) {
  std::minstd_rand noise(static_cast<unsigned>(content.width * 31 + content.height));
  std::vector<std::uint8_t> samples;
  if (content.flat) return std::vector<std::uint8_t>(static_cast<std::size_t>(content.width * content.height * content.components), 128);
  for (int y = 0; y < content.height; ++y) {
    for (int x = 0; x < content.width; ++x) {
      for (int c = 0; c < content.components; ++c) {
        samples.push_back(static_cast<std::uint8_t>((x * 255 / content.width + y * 3 + c * 60 + noise() % 24) & 255));
      }
    }
  }
  return samples;
}

std::vector<std::byte> MakeJpeg(const JpegContent& content) {
  return EncodeJpeg({.width = content.width,
                     .height = content.height,
                     .components = content.components,
                     .samples = Samples(content),
                     .quality = content.quality,
                     .progressive = content.progressive,
                     .restartRows = content.restartRows});
}

// The whole picture as libjpeg-turbo decodes it by default, as red, green,
// blue rows from the top.
struct WholeJpeg {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  const std::uint8_t* Pixel(std::int64_t x, std::int64_t y) const { return rgb.data() + (y * width + x) * 3; }
};

WholeJpeg DecodeWhole(const std::vector<std::byte>& file) {
  jpeg_decompress_struct decompress{};
  jpeg_error_mgr errors{};
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  jpeg_mem_src(&decompress, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&decompress, TRUE);
  decompress.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompress);
  WholeJpeg whole{static_cast<int>(decompress.output_width), static_cast<int>(decompress.output_height), {}};
  whole.rgb.resize(static_cast<std::size_t>(whole.width) * static_cast<std::size_t>(whole.height) * 3);
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = whole.rgb.data() + static_cast<std::size_t>(decompress.output_scanline) * static_cast<std::size_t>(whole.width) * 3;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
  return whole;
}

class JpegPictures : public JpegTest, public ::testing::WithParamInterface<std::pair<const char*, JpegContent>> {};

// Every row and every column, each from a load of its own.
TEST_P(JpegPictures, EveryLineMatchesAWholeDecode) {
  const std::vector<std::byte> file = MakeJpeg(GetParam().second);
  const WholeJpeg whole = DecodeWhole(file);
  int reported = 0;
  for (const SampleLine line : {SampleLine::row, SampleLine::column}) {
    const bool row = line == SampleLine::row;
    for (std::int64_t index = 0; index < (row ? whole.height : whole.width) && reported < 3; ++index) {
      const KeptLine got = LoadLine(file, {line, index});
      ASSERT_EQ(got.load.problem, LoadProblem::none);
      ASSERT_EQ(got.load.formatTag, kJpegFormatTag);
      ASSERT_EQ(got.depth, 24);
      EXPECT_EQ(got.load.width, whole.width);
      EXPECT_EQ(got.load.height, whole.height);
      std::vector<std::uint8_t> want;
      for (std::int64_t at = 0; at < (row ? whole.width : whole.height); ++at) {
        const std::uint8_t* rgb = row ? whole.Pixel(at, index) : whole.Pixel(index, at);
        want.insert(want.end(), {rgb[2], rgb[1], rgb[0]});
      }
      if (got.bytes != want) {
        ++reported;
        ADD_FAILURE() << (row ? "row " : "column ") << index << " differs";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Made, JpegPictures,
    ::testing::Values(std::pair{"Baseline", JpegContent{.width = 37, .height = 23}},
                      std::pair{"Progressive", JpegContent{.width = 41, .height = 17, .progressive = true}},
                      std::pair{"Grey", JpegContent{.width = 19, .height = 26, .components = 1}},
                      std::pair{"GreyProgressive", JpegContent{.width = 9, .height = 5, .components = 1, .progressive = true}},
                      std::pair{"RestartMarkers", JpegContent{.width = 64, .height = 40, .quality = 60, .restartRows = 1}},
                      std::pair{"OnePixel", JpegContent{.width = 1, .height = 1}}),
    [](const auto& info) { return std::string(info.param.first); });

TEST_F(JpegTest, GreyComesOutInAllThreeChannels) {
  const std::vector<std::byte> file = MakeJpeg({.width = 8, .height = 8, .components = 1});
  const KeptLine line = LoadLine(file, Row(3));
  ASSERT_EQ(line.bytes.size(), 8u * 3);
  for (std::size_t i = 0; i < line.bytes.size(); i += 3) {
    EXPECT_EQ(line.bytes[i], line.bytes[i + 1]);
    EXPECT_EQ(line.bytes[i], line.bytes[i + 2]);
  }
}

TEST_F(JpegTest, CmykIsRefusedWithItsReason) {
  const PictureDecode loaded = LoadLine(MakeJpeg({.width = 16, .height = 16, .components = 4})).load;
  EXPECT_EQ(loaded.problem, LoadProblem::unsupportedColours);
}

// A cut file fails instead of being filled up with grey, as libjpeg's own
// readers would; so does a file cut inside its header.
TEST_F(JpegTest, CutFilesAreDamaged) {
  for (const bool progressive : {false, true}) {
    const std::vector<std::byte> file = MakeJpeg({.width = 40, .height = 40, .progressive = progressive});
    for (const std::size_t keep : {std::size_t{3}, std::size_t{20}, file.size() / 2, file.size() - 2}) {
      const PictureDecode loaded = LoadLine(std::span(file).first(keep)).load;
      EXPECT_EQ(loaded.problem, LoadProblem::damagedData) << progressive << " " << keep;
    }
  }
  // Two bytes are no picture of any kind yet.
  EXPECT_EQ(LoadLine(Bytes({0xFF, 0xD8})).load.problem, LoadProblem::notAPicture);
}

// The frame header's height and width, in the file's own SOF marker.
std::vector<std::byte> WithSize(std::vector<std::byte> file, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 0; i + 8 < file.size(); ++i) {
    const int marker = std::to_integer<int>(file[i + 1]);
    if (file[i] == std::byte{0xFF} && (marker == 0xC0 || marker == 0xC2)) {
      file[i + 5] = static_cast<std::byte>(height >> 8);
      file[i + 6] = static_cast<std::byte>(height & 255);
      file[i + 7] = static_cast<std::byte>(width >> 8);
      file[i + 8] = static_cast<std::byte>(width & 255);
      return file;
    }
  }
  ADD_FAILURE() << "no frame header";
  return file;
}

// A few hundred bytes can claim 65,000 x 65,000 pixels. A baseline picture
// is read row by row and runs out of data; a progressive one would need
// gigabytes for its coefficients and is refused for its size.
TEST_F(JpegTest, AHugeClaimedSizeCostsNoMemory) {
  const PictureDecode baseline = LoadLine(WithSize(MakeJpeg({.width = 16, .height = 16}), 65000, 65000)).load;
  EXPECT_EQ(baseline.problem, LoadProblem::damagedData);
  const PictureDecode progressive =
      LoadLine(WithSize(MakeJpeg({.width = 16, .height = 16, .progressive = true}), 65000, 65000)).load;
  EXPECT_EQ(progressive.problem, LoadProblem::tooLarge);
}

// The marker segment at `at` (0xFF, its code, a two-byte length) and, for a
// scan, the entropy-coded data after it up to the next marker.
std::size_t SegmentEnd(const std::vector<std::byte>& file, std::size_t at) {
  const std::size_t length = (std::to_integer<std::size_t>(file[at + 2]) << 8) | std::to_integer<std::size_t>(file[at + 3]);
  std::size_t end = at + 2 + length;
  if (file[at + 1] != std::byte{0xDA}) return end;
  while (end + 1 < file.size()) {
    const int next = std::to_integer<int>(file[end + 1]);
    if (file[end] == std::byte{0xFF} && next != 0 && (next < 0xD0 || next > 0xD7)) break;
    ++end;
  }
  return end;
}

// A progressive file with its second scan (the first AC scan, with the
// Huffman table before it) repeated `copies` more times: the scan bomb, whose
// every copy is decoded over the whole picture. libjpeg warns of the repeated
// band and decodes it again.
std::vector<std::byte> WithRepeatedScan(const std::vector<std::byte>& file, int copies) {
  int scans = 0;
  std::size_t tableStart = 0;
  for (std::size_t at = 2; at + 3 < file.size(); at = SegmentEnd(file, at)) {
    if (file[at + 1] == std::byte{0xC4}) tableStart = at;
    if (file[at + 1] != std::byte{0xDA} || ++scans != 2) continue;
    const std::size_t end = SegmentEnd(file, at);
    std::vector<std::byte> bomb(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
    for (int copy = 0; copy < copies; ++copy) bomb.insert(bomb.end(), file.begin() + static_cast<std::ptrdiff_t>(tableStart), file.begin() + static_cast<std::ptrdiff_t>(end));
    bomb.insert(bomb.end(), file.begin() + static_cast<std::ptrdiff_t>(end), file.end());
    return bomb;
  }
  ADD_FAILURE() << "no second scan";
  return file;
}

// The work of a progressive picture is its scans times the blocks they cover.
// A grey 4096 x 4096 picture has 262,144 blocks: 100 more copies of a scan
// stay within the budget of 8 passes over 4,194,304 blocks, 130 do not; a
// tiny picture of more than 1,000 scans is refused whatever its blocks.
TEST_F(JpegTest, AProgressivePictureOfTooManyScansIsRefusedWithItsReason) {
  const std::vector<std::byte> flat = MakeJpeg({.width = 4096, .height = 4096, .components = 1, .progressive = true, .flat = true});
  const std::vector<std::byte> tiny = MakeJpeg({.width = 8, .height = 8, .components = 1, .progressive = true, .flat = true});
  const struct {
    const char* name;
    std::vector<std::byte> file;
    LoadProblem problem;
  } cases[] = {
      {"within the budget", WithRepeatedScan(flat, 100), LoadProblem::none},
      {"beyond the budget", WithRepeatedScan(flat, 130), LoadProblem::tooManyScans},
      {"a thousand scans", WithRepeatedScan(tiny, 1000 - 6), LoadProblem::none},
      {"a thousand and one", WithRepeatedScan(tiny, 1001 - 6), LoadProblem::tooManyScans},
  };
  for (const auto& bomb : cases) {
    const KeptLine line = LoadLine(bomb.file, Row(5));
    EXPECT_EQ(line.load.problem, bomb.problem) << bomb.name;
    if (bomb.problem == LoadProblem::none) {
      EXPECT_EQ(line.bytes, std::vector<std::uint8_t>(line.bytes.size(), 128)) << bomb.name;
    }
  }
}

TEST_F(JpegTest, ASampleOutsideThePictureIsRefused) {
  const std::vector<std::byte> file = MakeJpeg({.width = 12, .height = 7});
  const PictureDecode loaded = LoadLine(file, Row(7)).load;
  EXPECT_EQ(loaded.problem, LoadProblem::outsidePicture);
  EXPECT_EQ(loaded.width, 12);
  EXPECT_EQ(loaded.height, 7);
}

}  // namespace
}  // namespace huestrip::pictures
