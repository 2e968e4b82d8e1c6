// The studio decodes a picture whole through the export's decoders; every
// line of it must be the line the export samples, and a reduced copy must
// hold the picture's own pixels.

#include <gtest/gtest.h>

#include <filesystem>

#include "picture_files.h"
#include "platform/process_frame.h"
#include "studio/core_link.h"
#include "support/disk_files.h"
#include "text/utf_text.h"
#include "system/disk_file_system.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> SuitePictures() {
  std::vector<fs::path> files = pictures::FilesIn(pictures::TestData() / "pngsuite", ".png");
  for (const fs::path& bmp : pictures::FilesIn(pictures::TestData() / "bmpsuite" / "g", ".bmp")) files.push_back(bmp);
  for (const fs::path& bmp : pictures::FilesIn(pictures::TestData() / "bmpsuite" / "q", ".bmp")) files.push_back(bmp);
  // The icon samples, where the build was given them.
  if (const fs::path suites = pictures::ThirdPartySuites(); !suites.empty())
    for (const fs::path& icon : pictures::FilesIn(suites / "ico", ".ico")) files.push_back(icon);
  return files;
}

PictureLoad Decode(const fs::path& path, const PictureLimits& limits = {}) {
  LoadControl control;
  DiskFileSystem files;
  return DecodeStudioPicture(PathText(path), files, control, limits);
}

// Channel by channel as the texts write them (the high byte of a 16-bit
// channel), and whether the line has alpha.
void ExpectSameLine(const SampledLine& studio, const SampledLine& exported) {
  ASSERT_EQ(studio.pixels.size(), exported.pixels.size());
  EXPECT_EQ(studio.hasAlpha, exported.hasAlpha);
  EXPECT_EQ(studio.index, exported.index);
  for (std::size_t at = 0; at < studio.pixels.size(); ++at) {
    const LinePixel& a = studio.pixels[at];
    const LinePixel& b = exported.pixels[at];
    const auto eight = [](std::uint16_t value, int depth) { return EightBitChannel(value, depth); };
    const int da = studio.bitDepth, db = exported.bitDepth;
    ASSERT_TRUE(eight(a.red, da) == eight(b.red, db) && eight(a.green, da) == eight(b.green, db) &&
                eight(a.blue, da) == eight(b.blue, db) && eight(a.alpha, da) == eight(b.alpha, db))
        << "pixel " << at << ": studio " << a.red << "," << a.green << "," << a.blue << "," << a.alpha << " export "
        << b.red << "," << b.green << "," << b.blue << "," << b.alpha;
  }
}

class StudioPictureTest : public testing::TestWithParam<fs::path> {
 protected:
  static void SetUpTestSuite() { StartUp(); }
  DiskFileSystem disk_;
};

// Rows and columns at both edges and in the middle, against the export's
// line loader; a picture it refuses, the studio refuses for the same reason.
TEST_P(StudioPictureTest, EveryLineIsTheOneTheExportSamples) {
  const PictureLoad whole = Decode(GetParam());
  const StudioLine probe = DecodeStudioLine(PathText(GetParam()), {}, disk_);
  if (whole.problem != LoadProblem::none) {
    EXPECT_EQ(whole.problem, probe.problem == LoadProblem::outsidePicture ? whole.problem : probe.problem);
    EXPECT_TRUE(whole.picture.rgba.empty());
    return;
  }
  const StudioPicture& picture = whole.picture;
  ASSERT_FALSE(picture.Reduced());
  // The window draws the raster itself, so a picture without alpha must be
  // opaque there whatever its decoder left in a fourth byte.
  if (!picture.hasAlpha) {
    for (std::size_t at = 3; at < picture.rgba.size(); at += 4) ASSERT_EQ(picture.rgba[at], 255) << "pixel " << at / 4;
  }
  for (const std::int64_t row : {std::int64_t{0}, picture.height / 2, picture.height - 1}) {
    const SampleChoice choice{SampleLine::row, row};
    SCOPED_TRACE("row " + std::to_string(row));
    ExpectSameLine(SampleKeptLine(picture, choice), DecodeStudioLine(PathText(GetParam()), choice, disk_).line);
  }
  for (const std::int64_t column : {std::int64_t{0}, picture.width - 1}) {
    const SampleChoice choice{SampleLine::column, column};
    SCOPED_TRACE("column " + std::to_string(column));
    ExpectSameLine(SampleKeptLine(picture, choice), DecodeStudioLine(PathText(GetParam()), choice, disk_).line);
  }
}

// A copy reduced to every step-th pixel of every step-th row: interlaced
// passes and run-length skips must land on the kept pixels as they do in the
// whole picture.
TEST_P(StudioPictureTest, AReducedCopyKeepsThePicturesOwnPixels) {
  const PictureLoad whole = Decode(GetParam());
  if (whole.problem != LoadProblem::none || whole.picture.width * whole.picture.height < 4) return;
  const PictureLimits limits{whole.picture.width * whole.picture.height - 1, 30};
  const PictureLoad reduced = Decode(GetParam(), limits);
  ASSERT_EQ(reduced.problem, LoadProblem::none);
  const StudioPicture& copy = reduced.picture;
  ASSERT_TRUE(copy.Reduced());
  EXPECT_LE(copy.keptWidth * copy.keptHeight, 30);
  EXPECT_EQ(copy.keptWidth, (whole.picture.width + copy.step - 1) / copy.step);
  EXPECT_EQ(copy.keptHeight, (whole.picture.height + copy.step - 1) / copy.step);
  for (std::int64_t y = 0; y < copy.keptHeight; ++y)
    for (std::int64_t x = 0; x < copy.keptWidth; ++x)
      for (int channel = 0; channel < 4; ++channel) {
        const auto kept = copy.rgba[static_cast<std::size_t>((y * copy.keptWidth + x) * 4 + channel)];
        const auto own = whole.picture.rgba[static_cast<std::size_t>(
            ((y * copy.step) * whole.picture.width + x * copy.step) * 4 + channel)];
        ASSERT_EQ(kept, own) << "kept pixel " << x << "," << y << " channel " << channel;
      }
  // The reduced copy is only to be seen; its line comes from the file.
  EXPECT_TRUE(SampleKeptLine(copy, {}).pixels.empty());
}

INSTANTIATE_TEST_SUITE_P(Suites, StudioPictureTest, testing::ValuesIn(SuitePictures()),
                         [](const testing::TestParamInfo<fs::path>& info) { return pictures::NameOf(info.param); });

TEST(ReductionStep, KeepsPicturesUpToTheLimitWholeAndReducesLargerOnesBelowTheCopyLimit) {
  EXPECT_EQ(ReductionStep(5792, 5792), 1);  // 33,547,264 pixels, just below 32 Mi
  EXPECT_EQ(ReductionStep(1000000, 1), 1);
  EXPECT_EQ(ReductionStep(5793, 5793), 3);  // at 2: 2897 x 2897, above 4 Mi
  EXPECT_EQ(ReductionStep(8192, 8192), 4);  // 2048 x 2048 is 4 Mi exactly
  EXPECT_EQ(ReductionStep(20000, 20000), 10);  // 2000 x 2000; at 9: 2223 x 2223
  EXPECT_EQ(ReductionStep(1000000, 1000000), 489);
  const PictureLimits small{10, 4};
  EXPECT_EQ(ReductionStep(3, 3, small), 1);
  EXPECT_EQ(ReductionStep(4, 4, small), 2);
  EXPECT_EQ(ReductionStep(5, 4, small), 3);
}

TEST(StudioPicture, ADamagedOrMissingPictureGivesItsReasonAndNoPixels) {
  StartUp();
  const PictureLoad missing = Decode(pictures::TestData() / "no-such-picture.png");
  EXPECT_EQ(missing.problem, ReadProblem::noSuchFile);
  EXPECT_EQ(LoadProblemText(missing.problem), u"no such file");
  const PictureLoad damaged = Decode(pictures::TestData() / "pngsuite" / "xdtn0g01.png");
  EXPECT_EQ(damaged.problem, LoadProblem::damagedData);
  EXPECT_TRUE(damaged.picture.rgba.empty());
}

}  // namespace
}  // namespace huestrip
