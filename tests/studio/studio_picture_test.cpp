// The studio decodes a picture whole through the export's decoders; every
// line of it must be the line the export samples, and a reduced copy must
// hold the picture's own pixels.

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>

#include "picture_files.h"
#include "platform/process_frame.h"
#include "studio/core_link.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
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
    EXPECT_TRUE(whole.picture.pixels.empty());
    return;
  }
  const StudioPicture& picture = whole.picture;
  ASSERT_FALSE(picture.Reduced());
  // The window draws the raster itself, so a picture without alpha must be
  // opaque there whatever its decoder left in a fourth byte.
  if (!picture.hasAlpha && picture.channels == 4) {
    for (std::size_t at = 3; at < picture.pixels.size(); at += 4) ASSERT_EQ(picture.pixels[at], 255) << "pixel " << at / 4;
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

// The line of a picture of 8 bits kept whole, as the strips take it, is the
// line the export decodes, channel for channel, with its band's counts and
// whether a profile was applied: bands across rows and columns, straight
// lines with and without a band, in linear light and as stored.
void ExpectSameSamples(const SampledLine& studio, const SampledLine& exported) {
  ASSERT_EQ(studio.pixels.size(), exported.pixels.size());
  EXPECT_EQ(studio.hasAlpha, exported.hasAlpha);
  EXPECT_EQ(studio.bitDepth, exported.bitDepth);
  EXPECT_EQ(studio.profileApplied, exported.profileApplied);
  EXPECT_EQ(studio.fewestAveraged, exported.fewestAveraged);
  EXPECT_EQ(studio.mostAveraged, exported.mostAveraged);
  for (std::size_t at = 0; at < studio.pixels.size(); ++at) {
    const LinePixel& a = studio.pixels[at];
    const LinePixel& b = exported.pixels[at];
    ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha)
        << "sample " << at << ": studio " << a.red << "," << a.green << "," << a.blue << "," << a.alpha << " export "
        << b.red << "," << b.green << "," << b.blue << "," << b.alpha;
  }
}

struct KeptLineCase {
  const char* name;
  SampleChoice choice;
  ColourSpace space;
};

std::vector<KeptLineCase> KeptLineCases(std::int64_t width, std::int64_t height) {
  const std::int64_t right = width - 1, bottom = height - 1;
  return {
      {"row band 3", {SampleLine::row, height / 2, {}, 3}, ColourSpace::plain},
      {"row band 4 at the top, in linear light", {SampleLine::row, 0, {}, 4}, ColourSpace::srgb},
      {"column band 5 at the right", {SampleLine::column, right, {}, 5}, ColourSpace::plain},
      {"straight line corner to corner", {SampleLine::straight, {}, {0, 0, right, bottom}, 1}, ColourSpace::plain},
      {"straight line up, band 3, in linear light", {SampleLine::straight, {}, {right, bottom, 0, height / 3}, 3},
       ColourSpace::srgb},
      {"straight line along a row, band 2", {SampleLine::straight, {}, {right, height / 2, 0, height / 2}, 2},
       ColourSpace::plain},
      {"steep straight line, band 7", {SampleLine::straight, {}, {width / 3, 0, width / 2, bottom}, 7},
       ColourSpace::plain},
  };
}

// Each line of the cases, sampled from the kept pixels, is the line the
// export decodes from the file with the same choices.
void ExpectKeptLinesAsExported(const StudioPicture& picture, const Text& path, const std::vector<KeptLineCase>& cases,
                               FileSystem& files, bool applyColourProfile = false) {
  for (const KeptLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExportOptions options;
    options.sample = c.choice;
    options.colourSpace = c.space;
    options.applyColourProfile = applyColourProfile;
    const StudioLine exported = DecodeStudioLineWith(path, options, files);
    ASSERT_EQ(exported.problem, LoadProblem::none);
    if (applyColourProfile) {
      ASSERT_TRUE(exported.line.profileApplied);
    }
    ExpectSameSamples(SampleKeptPicture(picture, options), exported.line);
  }
}

TEST_P(StudioPictureTest, EveryBandAndStraightLineOfTheKeptPixelsIsTheExports) {
  const PictureLoad whole = Decode(GetParam());
  if (whole.problem != LoadProblem::none || whole.picture.bitDepth != 8) return;
  ExpectKeptLinesAsExported(whole.picture, PathText(GetParam()),
                            KeptLineCases(whole.picture.width, whole.picture.height), disk_);
}

// A picture with a colour profile of its own: the kept pixels give its line
// with the profile applied, as the export does, for rows, columns and bands.
TEST(StudioPicture, TheKeptPixelsGiveTheLineWithTheColourProfileApplied) {
  StartUp();
  TemporaryFolder folder("huestrip-kept-profile");
  const int width = 40, height = 24;
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < height; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < width; ++x)
      for (const int value : {x * 6, 250 - y * 9, (x * y) % 256, 200 - x * 3}) row.push_back(static_cast<std::byte>(value));
    rows.push_back(row);
  }
  const fs::path path = folder.Path("profiled.png");
  PutFile(path, pictures::MakePng(width, height, 8, 6, rows,
                                  {pictures::IccpChunk(pictures::MakeColourProfile(pictures::kDisplayP3Space))}));
  const PictureLoad whole = Decode(path);
  ASSERT_EQ(whole.problem, LoadProblem::none);
  ASSERT_EQ(whole.picture.profileFit, ProfileFit::fits);
  DiskFileSystem disk;
  std::vector<KeptLineCase> cases = KeptLineCases(width, height);
  cases.push_back({"row", {SampleLine::row, 5}, ColourSpace::plain});
  cases.push_back({"column", {SampleLine::column, 7}, ColourSpace::srgb});
  ExpectKeptLinesAsExported(whole.picture, PathText(path), cases, disk, true);
}

// A load that samples a row hears of it as soon as the row is decoded, and
// what it hears is the line the load gives at the end: for a picture kept
// whole and a reduced one, 8 and 16 bits, alpha, a colour profile applied.
// A decoder whose rows come in passes, a column or a band says nothing
// early; the strips then wait for the end of the load.
TEST(StudioPicture, TheFirstRowIsHadAsSoonAsItIsDecodedAndIsTheLoadsOwn) {
  StartUp();
  TemporaryFolder folder("huestrip-early-row");
  const fs::path profiled = folder.Path("profiled.png");
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 12; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 30; ++x)
      for (const int value : {x * 8, 200 - y * 9, 90}) row.push_back(static_cast<std::byte>(value));
    rows.push_back(row);
  }
  PutFile(profiled, pictures::MakePng(30, 12, 8, 2, rows,
                                      {pictures::IccpChunk(pictures::MakeColourProfile(pictures::kDisplayP3Space))}));
  const fs::path suite = pictures::TestData() / "pngsuite";
  const struct {
    const char* name;
    fs::path path;
    SampleChoice choice;
    bool profile;
    PictureLimits limits;
    bool early;
  } cases[] = {
      {"8-bit RGB, row 1", suite / "basn2c08.png", {}, false, {}, true},
      {"8-bit RGBA, row 20", suite / "basn6a08.png", {SampleLine::row, 20}, false, {}, true},
      {"16-bit RGBA, the last row", suite / "basn6a16.png", {SampleLine::row, 31}, false, {}, true},
      {"reduced", suite / "basn2c08.png", {SampleLine::row, 7}, false, {100, 16}, true},
      {"a colour profile applied", profiled, {SampleLine::row, 5}, true, {}, true},
      {"interlaced", suite / "basi2c08.png", {}, false, {}, false},
      {"a column", suite / "basn2c08.png", {SampleLine::column, 3}, false, {}, false},
      {"a band", suite / "basn2c08.png", {SampleLine::row, 9, {}, 3}, false, {}, false},
  };
  DiskFileSystem disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExportOptions options;
    options.sample = c.choice;
    options.applyColourProfile = c.profile;
    std::optional<SampledLine> early;
    StudioPicture shape;
    LoadControl control;
    const PictureLoad load =
        DecodeStudioPicture(PathText(c.path), disk, control, c.limits, options, [&](SampledLine line, StudioPicture s) {
          early = std::move(line);
          shape = std::move(s);
        });
    ASSERT_EQ(load.problem, LoadProblem::none);
    ASSERT_EQ(early.has_value(), c.early);
    if (!early) continue;
    ASSERT_TRUE(load.line);
    EXPECT_EQ(load.line->line.profileApplied, c.profile);
    EXPECT_TRUE(SameLine(*early, load.line->line));
    // The picture as it was known then is the one loaded, but for its pixels.
    const StudioPicture& loaded = load.picture;
    EXPECT_TRUE(shape.pixels.empty());
    EXPECT_EQ(std::tie(shape.width, shape.height, shape.step, shape.keptWidth, shape.keptHeight, shape.channels),
              std::tie(loaded.width, loaded.height, loaded.step, loaded.keptWidth, loaded.keptHeight, loaded.channels));
    EXPECT_EQ(std::tie(shape.hasAlpha, shape.bitDepth, shape.colourProfile, shape.profileFit, shape.profile),
              std::tie(loaded.hasAlpha, loaded.bitDepth, loaded.colourProfile, loaded.profileFit, loaded.profile));
  }
}

// Two lines are the same only with every pixel and every fact about them.
TEST(StudioPicture, SameLineTellsLinesApartByAnyOfTheirParts) {
  SampledLine line;
  line.width = 3;
  line.height = 2;
  line.index = 1;
  line.pixels = {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}};
  EXPECT_TRUE(SameLine(line, line));
  const std::function<void(SampledLine&)> changes[] = {
      [](SampledLine& l) { l.width = 4; },          [](SampledLine& l) { l.height = 3; },
      [](SampledLine& l) { l.line = SampleLine::column; }, [](SampledLine& l) { l.index = 0; },
      [](SampledLine& l) { l.hasAlpha = true; },    [](SampledLine& l) { l.bitDepth = 16; },
      [](SampledLine& l) { l.fewestAveraged = 2; }, [](SampledLine& l) { l.mostAveraged = 2; },
      [](SampledLine& l) { l.profileApplied = true; }, [](SampledLine& l) { l.pixels[2].blue = 10; },
      [](SampledLine& l) { l.pixels[0].alpha = 0; }, [](SampledLine& l) { l.pixels.pop_back(); },
  };
  for (std::size_t at = 0; at < std::size(changes); ++at) {
    SampledLine changed = line;
    changes[at](changed);
    EXPECT_FALSE(SameLine(line, changed)) << "change " << at;
  }
}

// A copy reduced to every step-th pixel of every step-th row: interlaced
// passes and run-length skips must land on the kept pixels as they do in the
// whole picture.
TEST_P(StudioPictureTest, AReducedCopyKeepsThePicturesOwnPixels) {
  const PictureLoad whole = Decode(GetParam());
  if (whole.problem != LoadProblem::none || whole.picture.width * whole.picture.height < 4) return;
  // Too little room for the alpha to be kept apart, too.
  const std::int64_t pixels = whole.picture.width * whole.picture.height;
  const PictureLimits limits{pixels * whole.picture.channels - 1, 30, pixels * 3 - 1};
  const PictureLoad reduced = Decode(GetParam(), limits);
  ASSERT_EQ(reduced.problem, LoadProblem::none);
  const StudioPicture& copy = reduced.picture;
  ASSERT_TRUE(copy.Reduced());
  EXPECT_LE(copy.keptWidth * copy.keptHeight, 30);
  EXPECT_EQ(copy.keptWidth, (whole.picture.width + copy.step - 1) / copy.step);
  EXPECT_EQ(copy.keptHeight, (whole.picture.height + copy.step - 1) / copy.step);
  for (std::int64_t y = 0; y < copy.keptHeight; ++y)
    for (std::int64_t x = 0; x < copy.keptWidth; ++x)
      for (int channel = 0; channel < copy.channels; ++channel) {
        const auto kept = copy.KeptPixel(x, y)[channel];
        const auto own = whole.picture.KeptPixel(x * copy.step, y * copy.step)[channel];
        ASSERT_EQ(kept, own) << "kept pixel " << x << "," << y << " channel " << channel;
      }
  // The reduced copy is only to be seen; its line comes from the file.
  EXPECT_TRUE(SampleKeptLine(copy, {}).pixels.empty());
}

// Where a picture's alpha is kept apart from its colours, its kept pixels
// and alpha are those it has kept whole at four bytes a pixel.
TEST_P(StudioPictureTest, AlphaKeptApartIsThePicturesOwn) {
  const PictureLoad whole = Decode(GetParam());
  if (whole.problem != LoadProblem::none || whole.picture.channels != 4) return;
  const std::int64_t colours = whole.picture.width * whole.picture.height * 3;
  const PictureLoad apart = Decode(GetParam(), {colours, 30, colours + (std::int64_t{1} << 20)});
  ASSERT_EQ(apart.problem, LoadProblem::none);
  // Rows handed over in passes keep their alpha with the colours.
  if (!apart.picture.alphaApart) {
    EXPECT_TRUE(apart.picture.Reduced());
    return;
  }
  ASSERT_FALSE(apart.picture.Reduced());
  for (std::int64_t y = 0; y < whole.picture.height; ++y)
    for (std::int64_t x = 0; x < whole.picture.width; ++x) {
      const std::uint8_t* own = whole.picture.KeptPixel(x, y);
      const std::uint8_t* kept = apart.picture.KeptPixel(x, y);
      ASSERT_TRUE(own[0] == kept[0] && own[1] == kept[1] && own[2] == kept[2] &&
                  whole.picture.KeptAlpha(x, y) == apart.picture.KeptAlpha(x, y))
          << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, StudioPictureTest, testing::ValuesIn(SuitePictures()),
                         [](const testing::TestParamInfo<fs::path>& info) { return pictures::NameOf(info.param); });

TEST(ReductionStep, KeepsPicturesUpToTheLimitWholeAndReducesLargerOnesBelowTheCopyLimit) {
  // 192 MiB: 64 Mi pixels of three bytes, 48 Mi of four.
  EXPECT_EQ(ReductionStep(8192, 8192, 3), 1);
  EXPECT_EQ(ReductionStep(8192, 8193, 3), 5);  // at 4: 2048 x 2049, above 4 Mi
  EXPECT_EQ(ReductionStep(8192, 6144, 4), 1);  // 48 Mi pixels
  EXPECT_EQ(ReductionStep(8192, 6145, 4), 4);  // 2048 x 1537
  EXPECT_EQ(ReductionStep(8192, 8192, 4), 4);  // 2048 x 2048 is 4 Mi exactly
  EXPECT_EQ(ReductionStep(1000000, 1, 4), 1);
  EXPECT_EQ(ReductionStep(20000, 20000, 3), 10);  // 2000 x 2000; at 9: 2223 x 2223
  EXPECT_EQ(ReductionStep(1000000, 1000000, 3), 489);
  const PictureLimits small{30, 4, 30};
  EXPECT_EQ(ReductionStep(3, 3, 3, small), 1);
  EXPECT_EQ(ReductionStep(3, 3, 4, small), 2);
  EXPECT_EQ(ReductionStep(4, 4, 3, small), 2);
  EXPECT_EQ(ReductionStep(5, 4, 3, small), 3);
  // What the decoder holds while it decodes counts with the kept pixels.
  EXPECT_EQ(ReductionStep(3, 3, 3, small, 3), 1);
  EXPECT_EQ(ReductionStep(3, 3, 3, small, 4), 2);
  EXPECT_EQ(ReductionStep(2, 2, 3, small, 30), 2);
  // Beside the kept pixels' own limit, the decoder's bytes count only
  // against the larger limit of both.
  EXPECT_EQ(ReductionStep(3, 3, 3, {30, 4, 40}, 13), 1);
  EXPECT_EQ(ReductionStep(3, 3, 3, {30, 4, 40}, 14), 2);
  EXPECT_EQ(ReductionStep(3, 3, 4, {30, 4, 100}, 0), 2);
  // A progressive 8192 x 8192 photo at 4:2:0 read row by row: 192 MiB of
  // coefficients; through its copy in one scan, or a WebP's file of 13 MB,
  // it fits beside its pixels.
  EXPECT_EQ(ReductionStep(8192, 8192, 3, {}, std::int64_t{192} << 20), 4);
  EXPECT_EQ(ReductionStep(5792, 5792, 3, {}, std::int64_t{96} << 20), 1);
  EXPECT_EQ(ReductionStep(8192, 8192, 3, {}, 13 << 20), 1);
  EXPECT_EQ(ReductionStep(8192, 8192, 3, {}, std::int64_t{40} << 20), 1);
  EXPECT_EQ(ReductionStep(8192, 8192, 3, {}, (std::int64_t{40} << 20) + 1), 4);
}

// Samples of a photo-like picture: smooth colours, or with `noise` each
// channel black or white at random, which no coder can squeeze, and alpha
// that is clear, opaque and between.
std::vector<std::uint8_t> MadeSamples(int width, int height, int channels, bool noise = false) {
  std::vector<std::uint8_t> samples;
  std::uint32_t random = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      random = random * 1664525u + 1013904223u;
      for (int channel = 0; const int value : {x * 4, 250 - y * 5, (x * y) % 256})
        samples.push_back(static_cast<std::uint8_t>(noise ? ((random >> (20 + channel++)) & 1) * 255 : value));
      if (channels == 4) samples.push_back(static_cast<std::uint8_t>(x < width / 3 ? 0 : x < width / 2 ? x * 7 : 255));
    }
  return samples;
}

std::vector<std::byte> MadeWebp(int width, int height, int channels, bool lossless) {
  const std::vector<std::uint8_t> samples = MadeSamples(width, height, channels);
  std::uint8_t* encoded = nullptr;
  const int stride = width * channels;
  std::size_t size = 0;
  if (channels == 4)
    size = lossless ? WebPEncodeLosslessRGBA(samples.data(), width, height, stride, &encoded)
                    : WebPEncodeRGBA(samples.data(), width, height, stride, 80, &encoded);
  else
    size = lossless ? WebPEncodeLosslessRGB(samples.data(), width, height, stride, &encoded)
                    : WebPEncodeRGB(samples.data(), width, height, stride, 80, &encoded);
  const auto* bytes = reinterpret_cast<const std::byte*>(encoded);
  std::vector<std::byte> file(bytes, bytes + size);
  WebPFree(encoded);
  return file;
}

// Whether a picture is kept whole counts what its decoder holds of it
// beside the kept pixels: a baseline JPEG and a PNG hand their rows over as
// they read them and hold next to nothing, a progressive JPEG holds a copy
// of itself in one scan (no more than its coefficients), a WebP decoded
// straight into the kept pixels its file. A picture kept reduced for that
// still has its exact line from the load.
TEST(StudioPicture, KeepsAPictureWholeOnlyWhereItAndItsDecodersOwnMemoryFit) {
  StartUp();
  TemporaryFolder folder("huestrip-decoder-memory");
  const int width = 64, height = 48;
  const std::vector<std::uint8_t> samples = MadeSamples(width, height, 3);
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::byte*>(samples.data()) + y * width * 3;
    rows.emplace_back(row, row + width * 3);
  }
  PutFile(folder.Path("baseline.jpg"), pictures::EncodeJpeg({width, height, 3, samples}));
  PutFile(folder.Path("progressive.jpg"), pictures::EncodeJpeg({width, height, 3, samples, 90, true}));
  PutFile(folder.Path("plain.png"), pictures::MakePng(width, height, 8, 2, rows));
  const std::vector<std::byte> webp = MadeWebp(width, height, 3, false);
  PutFile(folder.Path("lossy.webp"), webp);
  // 9 KiB of kept pixels; at 4:2:0 a progressive JPEG's coefficients take
  // as much again, and a small picture's copy in one scan gets room for
  // all of them.
  const std::int64_t kept = std::int64_t{width} * height * 3;
  struct Case {
    const char* file;
    std::int64_t held;
  };
  const Case cases[] = {{"baseline.jpg", 0}, {"progressive.jpg", kept}, {"plain.png", 0},
                        {"lossy.webp", static_cast<std::int64_t>(webp.size())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = folder.Path(c.file);
    const PictureLoad roomy = Decode(path, {kept, 64, kept + c.held});
    ASSERT_EQ(roomy.problem, LoadProblem::none);
    EXPECT_FALSE(roomy.picture.Reduced());
    LoadControl control;
    DiskFileSystem disk;
    ExportOptions options;
    options.sample = {SampleLine::row, 20};
    const PictureLoad tight = DecodeStudioPicture(PathText(path), disk, control, {kept, 64, kept + c.held - 1}, options);
    ASSERT_EQ(tight.problem, LoadProblem::none);
    ASSERT_TRUE(tight.picture.Reduced());
    EXPECT_LE(tight.picture.keptWidth * tight.picture.keptHeight, 64);
    ASSERT_TRUE(tight.line.has_value());
    ExpectSameLine(tight.line->line, SampleKeptLine(roomy.picture, options.sample));
  }
}

// The forms in which a decoder hands a kept picture over without holding
// it twice give every line as the export reads it from the file: a
// progressive JPEG through its copy in one scan (at 4:2:0, 4:4:4, grey, of
// sides that end within a block, and of noise at quality 100, whose copy is
// nearly as large as its coefficients), one whose scans leave the low bits
// out, which is read from the file again instead; WebPs decoded into the
// kept pixels, with and without alpha.
TEST(StudioPicture, EveryKeptFormGivesTheLinesTheExportReads) {
  StartUp();
  TemporaryFolder folder("huestrip-kept-forms");
  const int width = 61, height = 37;
  const auto jpeg = [&](bool progressive, int components, bool full, bool lowBitsLeftOut, bool noise) {
    pictures::JpegPicture picture{width, height, components, {}, noise ? 100 : 90, progressive};
    picture.fullSampling = full;
    picture.lowBitsLeftOut = lowBitsLeftOut;
    for (std::size_t at = 0; const std::uint8_t value : MadeSamples(width, height, 3, noise))
      if (components == 3 || at++ % 3 == 0) picture.samples.push_back(value);
    return pictures::EncodeJpeg(picture);
  };
  const struct {
    const char* name;
    std::vector<std::byte> file;
    bool hasAlpha;
  } cases[] = {
      {"progressive.jpg", jpeg(true, 3, false, false, false), false},
      {"progressive-444.jpg", jpeg(true, 3, true, false, false), false},
      {"progressive-grey.jpg", jpeg(true, 1, false, false, false), false},
      {"low-bits-left-out.jpg", jpeg(true, 3, false, true, false), false},
      {"noise-at-quality-100.jpg", jpeg(true, 3, true, false, true), false},
      {"lossy.webp", MadeWebp(width, height, 3, false), false},
      {"lossy-alpha.webp", MadeWebp(width, height, 4, false), true},
      {"lossless-alpha.webp", MadeWebp(width, height, 4, true), true},
  };
  DiskFileSystem disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.Path(c.name);
    PutFile(path, c.file);
    const PictureLoad whole = Decode(path);
    ASSERT_EQ(whole.problem, LoadProblem::none);
    ASSERT_FALSE(whole.picture.Reduced());
    EXPECT_EQ(whole.picture.hasAlpha, c.hasAlpha);
    std::vector<KeptLineCase> lines = KeptLineCases(width, height);
    for (const std::int64_t row : {std::int64_t{0}, std::int64_t{height / 2}, std::int64_t{height - 1}})
      lines.push_back({"row", {SampleLine::row, row}, ColourSpace::plain});
    for (const std::int64_t column : {std::int64_t{0}, std::int64_t{width - 1}})
      lines.push_back({"column", {SampleLine::column, column}, ColourSpace::srgb});
    ExpectKeptLinesAsExported(whole.picture, PathText(path), lines, disk);
  }
}

// A picture with alpha whose four bytes a pixel do not fit where three do
// keeps its alpha apart, as runs a row, and gives every line as the export
// reads it: a photo cut out, one whose alpha is 255 everywhere (no runs at
// all), 16-bit channels. Alpha that changes at every pixel outgrows the
// runs' room halfway down, and the picture goes on as a reduced copy that
// holds the picture's own pixels, the rows above included.
TEST(StudioPicture, AlphaKeptApartGivesTheLinesTheExportReads) {
  StartUp();
  TemporaryFolder folder("huestrip-alpha-apart");
  const int width = 61, height = 37;
  enum class Alpha { cutOut, opaque, noisyBelow };
  const auto png = [&](Alpha kind, int depth) {
    std::vector<std::vector<std::byte>> rows;
    std::uint32_t random = 99;
    for (int y = 0; y < height; ++y) {
      std::vector<std::byte> row;
      for (int x = 0; x < width; ++x) {
        random = random * 1664525u + 1013904223u;
        const double beyond = std::hypot(x - width / 2.0, y - height / 2.0) - height / 4.0;
        const int alpha = kind == Alpha::opaque ? 255
                          : kind == Alpha::cutOut ? static_cast<int>(std::clamp(beyond * 64.0, 0.0, 255.0))
                          : y < height / 2 ? 255
                                           : static_cast<int>(random >> 24);
        for (const int value : {x * 4, 250 - y * 5, (x * y) % 256, alpha})
          for (int byte = 0; byte < depth / 8; ++byte)
            row.push_back(static_cast<std::byte>(byte == 0 ? value : (value * 7 + x) & 255));
      }
      rows.push_back(row);
    }
    return pictures::MakePng(width, height, depth, 6, rows);
  };
  const std::int64_t colours = std::int64_t{width} * height * 3;
  const PictureLimits apart{colours, 64, colours + 4096};
  const struct {
    const char* name;
    std::vector<std::byte> file;
    bool opaque;
    bool reduced;
    int depth;
  } cases[] = {
      {"cut-out.png", png(Alpha::cutOut, 8), false, false, 8},
      {"opaque.png", png(Alpha::opaque, 8), true, false, 8},
      {"cut-out-16.png", png(Alpha::cutOut, 16), false, false, 16},
      {"noisy-below.png", png(Alpha::noisyBelow, 8), false, true, 8},
  };
  DiskFileSystem disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder.Path(c.name);
    PutFile(path, c.file);
    const PictureLoad whole = Decode(path);
    const PictureLoad load = Decode(path, apart);
    ASSERT_EQ(load.problem, LoadProblem::none);
    const StudioPicture& picture = load.picture;
    EXPECT_TRUE(picture.hasAlpha);
    if (c.reduced) {
      ASSERT_TRUE(picture.Reduced());
      ASSERT_EQ(picture.channels, 4);
      EXPECT_FALSE(picture.alphaApart);
      for (std::int64_t y = 0; y < picture.keptHeight; ++y)
        for (std::int64_t x = 0; x < picture.keptWidth; ++x)
          for (int channel = 0; channel < 4; ++channel)
            ASSERT_EQ(picture.KeptPixel(x, y)[channel],
                      whole.picture.KeptPixel(x * picture.step, y * picture.step)[channel])
                << "kept pixel " << x << "," << y << " channel " << channel;
      continue;
    }
    ASSERT_FALSE(picture.Reduced());
    ASSERT_TRUE(picture.alphaApart);
    EXPECT_EQ(picture.channels, 3);
    EXPECT_EQ(picture.alphaRuns.Opaque(), c.opaque);
    // What the window draws of it is the picture's own, alpha and all.
    const std::vector<std::uint8_t> thinned = ThinnedPixels(picture, width, height);
    ASSERT_EQ(thinned.size(), whole.picture.pixels.size());
    for (std::size_t at = 0; at < thinned.size(); ++at)
      ASSERT_EQ(thinned[at], whole.picture.pixels[at]) << "byte " << at;
    for (const std::int64_t row : {std::int64_t{0}, std::int64_t{height / 2}, std::int64_t{height - 1}})
      ExpectSameLine(SampleKeptLine(picture, {SampleLine::row, row}),
                     DecodeStudioLine(PathText(path), {SampleLine::row, row}, disk).line);
    for (const std::int64_t column : {std::int64_t{0}, std::int64_t{width / 2}})
      ExpectSameLine(SampleKeptLine(picture, {SampleLine::column, column}),
                     DecodeStudioLine(PathText(path), {SampleLine::column, column}, disk).line);
    if (c.depth != 8) continue;
    ExpectKeptLinesAsExported(picture, PathText(path), KeptLineCases(width, height), disk);
  }
}

TEST(StudioPicture, ADamagedOrMissingPictureGivesItsReasonAndNoPixels) {
  StartUp();
  const PictureLoad missing = Decode(pictures::TestData() / "no-such-picture.png");
  EXPECT_EQ(missing.problem, ReadProblem::noSuchFile);
  EXPECT_EQ(LoadProblemText(missing.problem), u"no such file");
  const PictureLoad damaged = Decode(pictures::TestData() / "pngsuite" / "xdtn0g01.png");
  EXPECT_EQ(damaged.problem, LoadProblem::damagedData);
  EXPECT_TRUE(damaged.picture.pixels.empty());
}

}  // namespace
}  // namespace huestrip
