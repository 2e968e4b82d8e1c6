// Bands and straight lines through the band sink: every sample against the
// mean of the pixels it should take, read from an independent decode of the
// same file (PngSuite, the BMP Suite's g/, a made JPEG compared with the
// row the line sink keeps).

#include "image/band_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/picture_load.h"
#include "picture_files.h"
#include "reference_bmp.h"
#include "reference_png.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

SampleChoice Band(SampleLine line, std::int64_t index, std::int64_t band) {
  SampleChoice choice{line, index};
  choice.band = band;
  return choice;
}

SampleChoice Straight(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t band = 1) {
  SampleChoice choice;
  choice.line = SampleLine::straight;
  choice.ends = {x0, y0, x1, y1};
  choice.band = band;
  return choice;
}

// The samples a choice should give, worked out from the reference's pixels
// (at 16 bits for a 16-bit file): the line's points, each with the band's
// points across it that lie in the picture, averaged.
std::vector<BandPixel> Expected(const ReferencePicture& reference, const SampleChoice& choice, BandLight light) {
  const std::optional<std::vector<PixelPoint>> line = LinePoints(choice, reference.width, reference.height);
  const std::optional<SamplePoints> points = BandAcross(*line, choice.band, reference.width, reference.height);
  std::vector<BandPixel> samples;
  for (std::int64_t sample = 0; sample < points->samples; ++sample) {
    std::vector<BandPixel> band;
    for (std::int64_t k = 0; k < points->band; ++k) {
      const auto at = static_cast<std::size_t>(sample * points->band + k);
      if (!points->inside[at]) continue;
      const PixelPoint& point = points->points[at];
      if (!reference.sixteen.empty()) {
        const std::uint16_t* pixel = reference.sixteen.data() + (point.y * reference.width + point.x) * 4;
        band.push_back({pixel[2], pixel[1], pixel[0], pixel[3]});
        continue;
      }
      const std::uint8_t* pixel = reference.Pixel(point.x, point.y);
      band.push_back({pixel[2], pixel[1], pixel[0], static_cast<std::uint16_t>(reference.depth == 32 ? pixel[3] : 255)});
    }
    samples.push_back(*MeanOfBand(band, reference.sixteen.empty() ? 255 : 65535, light));
  }
  return samples;
}

std::vector<BandPixel> Loaded(std::span<const std::byte> data, const SampleChoice& choice, BandLight light,
                              LineLoad* load = nullptr) {
  LineLoad loaded = LoadSampledLine(data, choice, {light, false});
  std::vector<BandPixel> samples;
  const auto top = static_cast<std::uint16_t>((1u << loaded.line.bitDepth) - 1);
  for (const LinePixel& pixel : loaded.line.pixels)
    samples.push_back({pixel.red, pixel.green, pixel.blue, loaded.line.hasAlpha ? pixel.alpha : top});
  if (load != nullptr) *load = std::move(loaded);
  return samples;
}

struct FileCase {
  const char* file;  // under tests/data
  bool png;
};

// Bands clipped at every edge, wider than the picture, lines of one pixel,
// diagonals, steep lines and a band across a diagonal, each in both lights.
std::vector<SampleChoice> Choices(std::int64_t width, std::int64_t height) {
  return {Band(SampleLine::row, 0, 4),           Band(SampleLine::row, height - 1, 3),
          Band(SampleLine::row, height / 2, 16), Band(SampleLine::column, 0, 5),
          Band(SampleLine::column, width - 1, 2), Band(SampleLine::row, 1, 1000),
          Straight(0, 0, width - 1, height - 1), Straight(width - 1, 0, 0, height - 1, 3),
          Straight(2, 1, 2, 1),                  Straight(1, height - 1, width / 3, 0, 4),
          Straight(width - 1, height / 2, 0, height / 3), Straight(1, 3, width - 2, 3, 5),
          Straight(4, height - 2, 4, 1, 6),      Straight(0, 2, width - 1, 5, 3 * (width + height)),
          Straight(3, 3, 3, 3, 9)};
}

class BandSinkFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(BandSinkFiles, EverySampleIsTheMeanOfItsPixels) {
  const std::vector<std::byte> data = ReadWhole(TestData() / GetParam().file);
  const std::optional<ReferencePicture> reference = GetParam().png ? DecodeReferencePng(data) : DecodeReferenceBmp(data);
  ASSERT_TRUE(reference);
  for (const SampleChoice& choice : Choices(reference->width, reference->height)) {
    for (const BandLight light : {BandLight::asStored, BandLight::linear}) {
      SCOPED_TRACE("line " + std::to_string(static_cast<int>(choice.line)) + " index " +
                   std::to_string(choice.index.value_or(-1)) + " ends " + std::to_string(choice.ends[0]) + "," +
                   std::to_string(choice.ends[1]) + "," + std::to_string(choice.ends[2]) + "," +
                   std::to_string(choice.ends[3]) + " band " + std::to_string(choice.band) + " light " +
                   std::to_string(static_cast<int>(light)));
      LineLoad load;
      const std::vector<BandPixel> got = Loaded(data, choice, light, &load);
      ASSERT_EQ(load.problem, LoadProblem::none);
      EXPECT_EQ(got, Expected(*reference, choice, light));
      EXPECT_EQ(load.line.line, choice.line);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, BandSinkFiles,
                         ::testing::Values(FileCase{"pngsuite/basn2c08.png", true}, FileCase{"pngsuite/basi6a08.png", true},
                                           FileCase{"pngsuite/basn6a16.png", true}, FileCase{"pngsuite/tbrn2c08.png", true},
                                           FileCase{"pngsuite/s35i3p04.png", true}, FileCase{"bmpsuite/g/pal8rle.bmp", false},
                                           FileCase{"bmpsuite/g/rgb24.bmp", false}, FileCase{"bmpsuite/g/pal4rle.bmp", false},
                                           FileCase{"bmpsuite/g/rgb32bf.bmp", false}, FileCase{"bmpsuite/g/pal8topdown.bmp", false}),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return NameOf(info.param.file); });

// A straight line along a row is the row, and given backwards the same
// pixels in reverse; a band of one is the line alone. Checked on a JPEG,
// against what the line sink keeps.
TEST(BandSink, LinesAlongRowsAreTheRows) {
  // The fuzzer's small JPEG seeds, as the truncation tests use them.
  const fs::path seeds = fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "seeds";
  const std::vector<std::byte> data = ReadWhole(seeds / "restart-444-24x16.jpg");
  const LineLoad row = LoadSampledLine(data, {SampleLine::row, 5});
  ASSERT_EQ(row.problem, LoadProblem::none);
  ASSERT_EQ(row.line.pixels.size(), 24u);
  const auto colours = [](const LineLoad& load) {
    std::vector<BandPixel> pixels;
    for (const LinePixel& pixel : load.line.pixels) pixels.push_back({pixel.red, pixel.green, pixel.blue, pixel.alpha});
    return pixels;
  };
  EXPECT_EQ(colours(LoadSampledLine(data, Straight(0, 5, 23, 5))), colours(row));
  std::vector<BandPixel> backwards = colours(LoadSampledLine(data, Straight(23, 5, 0, 5)));
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, colours(row));
  EXPECT_EQ(colours(LoadSampledLine(data, Band(SampleLine::row, 5, 1))), colours(row));
  // The column from the bottom up, as the line sink gives it.
  EXPECT_EQ(colours(LoadSampledLine(data, Straight(7, 15, 7, 0))), colours(LoadSampledLine(data, {SampleLine::column, 7})));
}

// What the samples averaged, and what a picture lacks.
TEST(BandSink, CountsAndEndsOutsideThePicture) {
  const std::vector<std::byte> data = ReadWhole(TestData() / "pngsuite" / "basn2c08.png");  // 32 x 32
  LineLoad load = LoadSampledLine(data, Band(SampleLine::row, 1, 16));
  EXPECT_EQ(load.line.fewestAveraged, 9);  // rows 0 to 8: the band's first rows lie above the picture
  EXPECT_EQ(load.line.mostAveraged, 9);
  load = LoadSampledLine(data, Band(SampleLine::row, 16, 16));
  EXPECT_EQ(load.line.fewestAveraged, 16);
  load = LoadSampledLine(data, Straight(0, 0, 31, 31, 5));
  EXPECT_EQ(load.line.pixels.size(), 32u);
  EXPECT_EQ(load.line.fewestAveraged, 1) << "at the corners only the line's own pixel";
  EXPECT_EQ(load.line.mostAveraged, 5);
  EXPECT_EQ(load.line.width, 32);
  EXPECT_EQ(load.line.height, 32);
  // A band of any width takes every row once, and no more memory than the
  // picture's sides allow.
  load = LoadSampledLine(data, Band(SampleLine::row, 3, 1'000'000'000'000'000'000));
  ASSERT_EQ(load.problem, LoadProblem::none);
  EXPECT_EQ(load.line.fewestAveraged, 32);
  EXPECT_EQ(load.line.pixels.size(), 32u);
  for (const SampleChoice& outside : {Straight(0, 0, 32, 5), Straight(0, 32, 3, 3), Band(SampleLine::row, 32, 3),
                                      Band(SampleLine::column, 40, 2)}) {
    load = LoadSampledLine(data, outside);
    EXPECT_EQ(load.problem, LoadProblem::outsidePicture);
    EXPECT_TRUE(load.line.pixels.empty());
    EXPECT_EQ(load.line.width, 32);
  }
}

// The same pixels interlaced and not: the rows of one come once each from
// the top and go straight into running sums, those of the other come in
// passes and are kept until the last; every sample is the same, to the bit.
TEST(BandSink, RowsInPassesGiveWhatRowsFromTheTopGive) {
  for (const char* name : {"2c08", "6a08", "6a16", "4a16", "0g16", "3p04"}) {
    SCOPED_TRACE(name);
    const std::vector<std::byte> once = ReadWhole(TestData() / "pngsuite" / ("basn" + std::string(name) + ".png"));
    const std::vector<std::byte> passes = ReadWhole(TestData() / "pngsuite" / ("basi" + std::string(name) + ".png"));
    for (const SampleChoice& choice : Choices(32, 32)) {
      for (const BandLight light : {BandLight::asStored, BandLight::linear}) {
        LineLoad fromTop;
        LineLoad inPasses;
        EXPECT_EQ(Loaded(once, choice, light, &fromTop), Loaded(passes, choice, light, &inPasses))
            << "band " << choice.band << " ends " << choice.ends[0] << "," << choice.ends[1] << "," << choice.ends[2]
            << "," << choice.ends[3];
        EXPECT_EQ(fromTop.line.fewestAveraged, inPasses.line.fewestAveraged);
        EXPECT_EQ(fromTop.line.mostAveraged, inPasses.line.mostAveraged);
      }
    }
  }
}

// A band wider than the picture takes every row it reaches, however wide:
// its offsets stay where the band puts them. Rows 0 to 99 of a picture one
// pixel wide, red 2y; once a band of 200 across row 0 took only 51 of them.
TEST(BandSink, ABandWiderThanThePictureReachesEveryRowItSpans) {
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 100; ++y) rows.push_back(Bytes({2 * y, 0, 0}));
  const std::vector<std::byte> tall = MakePng(1, 100, 8, 2, rows);
  const struct {
    std::int64_t row;
    std::int64_t band;
    std::int64_t averaged;  // rows the band reaches
    std::uint16_t red;      // their mean, 2 (first + last) / 2 rounded
  } cases[] = {
      {0, 101, 51, 50},   // offsets -50 to 50: rows 0 to 50
      {0, 200, 100, 99},  // offsets -100 to 99: every row
      {99, 200, 100, 99},
      {0, 1'000'000'000'000, 100, 99},
      {60, 41, 41, 120},  // rows 40 to 80, inside
      {90, 41, 30, 169},  // rows 70 to 99
  };
  // The same rows bottom row first, as a BMP keeps them, which its decoder
  // reads from the top row down all the same.
  std::vector<std::byte> bottomUp;
  for (int y = 99; y >= 0; --y) bottomUp.insert(bottomUp.end(), {std::byte{0}, std::byte{0}, std::byte(2 * y), std::byte{0}});
  const std::vector<std::byte> bitmap = MakeBmp({.width = 1, .height = 100, .pixelData = bottomUp});
  for (const auto& c : cases) {
    for (const std::vector<std::byte>* file : {&tall, &bitmap}) {
      SCOPED_TRACE("row " + std::to_string(c.row) + " band " + std::to_string(c.band) +
                   (file == &tall ? " PNG" : " BMP"));
      const LineLoad load = LoadSampledLine(*file, Band(SampleLine::row, c.row, c.band));
      ASSERT_EQ(load.problem, LoadProblem::none);
      ASSERT_EQ(load.line.pixels.size(), 1u);
      EXPECT_EQ(load.line.fewestAveraged, c.averaged);
      EXPECT_EQ(load.line.pixels[0].red, c.red);
    }
  }
}

}  // namespace
}  // namespace huestrip::pictures
