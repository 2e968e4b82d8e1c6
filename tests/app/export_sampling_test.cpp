// What --decimals, --line and --icc put into the files: 16-bit channels to
// five decimals against PngSuite's own values, a straight line's array and
// map, and the colours of pictures that carry a colour profile.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/export.h"
#include "app/outcome_messages.h"
#include "image/colour_profile.h"
#include "image/sample_points.h"
#include "picture_files.h"
#include "reference_png.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;
using pictures::ReadWhole;

// The channel texts of every "#declare NAME[i] = ..." line, in order.
std::vector<std::vector<std::string>> ArrayChannels(const std::string& array) {
  std::vector<std::vector<std::string>> entries;
  const std::regex entry(R"(\] =   s?rgb[tf]? < ([^>]*) >;)");
  for (auto at = std::sregex_iterator(array.begin(), array.end(), entry); at != std::sregex_iterator(); ++at) {
    std::vector<std::string> channels;
    const std::string list = (*at)[1];
    for (std::size_t start = 0, comma; start <= list.size(); start = comma + 2) {
      comma = list.find(", ", start);
      if (comma == std::string::npos) comma = list.size();
      channels.push_back(list.substr(start, comma - start));
    }
    entries.push_back(channels);
  }
  return entries;
}

std::string Decimals(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

class ExportSamplingTest : public testing::Test {
 protected:
  ExportResult Run(const fs::path& picture, const ExportOptions& options) {
    return Export(PathText(picture), options, disk_);
  }
  fs::path Path(const std::string& name) const { return folder_ / name; }

  TemporaryFolder temporary_{"huestrip-sampling"};
  fs::path folder_ = temporary_.path();
  DiskFileSystem disk_;
};

// Every 16-bit picture of PngSuite at five decimals: each channel of row 1
// (row 0 of a picture one row high) and its transmit value, as the source
// holds them over 65535; at three decimals the same pictures still write
// their high byte.
TEST_F(ExportSamplingTest, SixteenBitChannelsToFiveDecimals) {
  int files = 0;
  for (const fs::path& file : pictures::FilesIn(pictures::TestData() / "pngsuite", ".png")) {
    // The corrupt files of the suite begin with x; the reference takes only valid ones.
    if (file.filename().string().front() == 'x') continue;
    const std::vector<std::byte> data = ReadWhole(file);
    const std::optional<pictures::ReferencePicture> reference = pictures::DecodeReferencePng(data);
    if (!reference || reference->sixteen.empty()) continue;
    ++files;
    SCOPED_TRACE(file.filename().string());
    const fs::path picture = Path("sixteen.png");
    PutFile(picture, data);
    for (const int decimals : {5, 3}) {
      ExportOptions options;
      options.channelDecimals = decimals;
      options.alpha = AlphaOutput::transmit;
      ASSERT_TRUE(Run(picture, options).files.AllWritten());
      const std::vector<std::vector<std::string>> written = ArrayChannels(FileContents(Path("sixteen.inc")));
      ASSERT_EQ(static_cast<std::int64_t>(written.size()), reference->width);
      const std::int64_t row = reference->height == 1 ? 0 : 1;
      for (std::int64_t x = 0; x < reference->width; ++x) {
        const std::uint16_t* pixel = reference->sixteen.data() + (row * reference->width + x) * 4;
        // Red, green, blue, then 1 - alpha.
        const std::uint32_t values[] = {pixel[2], pixel[1], pixel[0], 65535u - pixel[3]};
        for (std::size_t channel = 0; channel < 4; ++channel) {
          const std::string expected = decimals == 5 ? Decimals(values[channel] / 65535.0, 5)
                                                     : Decimals((values[channel] >> 8) / 255.0, 3);
          ASSERT_EQ(written[static_cast<std::size_t>(x)][channel], expected) << "pixel " << x << " channel " << channel;
        }
      }
    }
  }
  EXPECT_EQ(files, 33);
}

// Eight-bit pictures at more decimals are value / 255; the colour map's
// positions keep their own rule.
TEST_F(ExportSamplingTest, EightBitChannelsToSixDecimals) {
  const std::vector<std::vector<std::byte>> rows{std::vector<std::byte>(9), {std::byte{1}, std::byte{128},
                                                 std::byte{254}, std::byte{255}, std::byte{0}, std::byte{7},
                                                 std::byte{64}, std::byte{65}, std::byte{66}}};
  PutFile(Path("eight.png"), pictures::MakePng(3, 2, 8, 2, rows));
  ExportOptions options;
  options.channelDecimals = 6;
  ASSERT_TRUE(Run(Path("eight.png"), options).files.AllWritten());
  EXPECT_EQ(ArrayChannels(FileContents(Path("eight.inc"))),
            (std::vector<std::vector<std::string>>{{"0.003922", "0.501961", "0.996078"},
                                                   {"1.000000", "0.000000", "0.027451"},
                                                   {"0.250980", "0.254902", "0.258824"}}));
  EXPECT_NE(FileContents(Path("eight_cm.inc")).find("   [ 0.5000   rgb < 1.000000, 0.000000, 0.027451 > ]\r\n"),
            std::string::npos);
}

// 16-bit values of one high byte are one colour in files of three decimals,
// and a ramp in files of five.
TEST_F(ExportSamplingTest, OneColourAsWritten) {
  std::vector<std::byte> row;
  for (const int value : {0x8000, 0x8040, 0x80FF})
    for (int channel = 0; channel < 3; ++channel) row.insert(row.end(), {std::byte(value >> 8), std::byte(value & 255)});
  PutFile(Path("deep.png"), pictures::MakePng(3, 2, 16, 2, {row, row}));
  EXPECT_EQ(Run(Path("deep.png"), {}).read.line.content, LineContent::oneColour);
  ExportOptions five;
  five.channelDecimals = 5;
  EXPECT_EQ(Run(Path("deep.png"), five).read.line.content, LineContent::ramp);
}

// A straight line: one element a sample, cnt_X and cnt_Y the picture's
// size, each sample the nearest pixel, the map spread over the samples.
TEST_F(ExportSamplingTest, AStraightLine) {
  std::vector<std::vector<std::byte>> rows;
  for (int y = 0; y < 6; ++y) {
    std::vector<std::byte> row;
    for (int x = 0; x < 10; ++x)
      for (const int value : {x * 25, y * 40, 255 - x * 20}) row.push_back(static_cast<std::byte>(value));
    rows.push_back(row);
  }
  PutFile(Path("slope.png"), pictures::MakePng(10, 6, 8, 2, rows));
  ExportOptions options;
  options.sample.line = SampleLine::straight;
  options.sample.ends = {9, 0, 0, 5};
  const ExportResult result = Run(Path("slope.png"), options);
  ASSERT_TRUE(result.files.AllWritten());
  const std::string array = FileContents(Path("slope.inc"));
  EXPECT_NE(array.find("#declare cnt_X = 10;\r\n#declare cnt_Y = 6;\r\n#declare array_cm = array[10] ;\r\n"),
            std::string::npos);
  const std::vector<PixelPoint> points = StraightLinePoints({9, 0}, {0, 5});
  const std::vector<std::vector<std::string>> written = ArrayChannels(array);
  ASSERT_EQ(written.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::vector<std::string> expected{Decimals(points[i].x * 25 / 255.0, 3), Decimals(points[i].y * 40 / 255.0, 3),
                                            Decimals((255 - points[i].x * 20) / 255.0, 3)};
    EXPECT_EQ(written[i], expected) << i;
  }
  const std::string map = FileContents(Path("slope_cm.inc"));
  EXPECT_NE(map.find("   [ 0.0000   rgb < 0.882"), std::string::npos) << "the first end first";
  EXPECT_NE(map.find("   [ 0.1111   rgb"), std::string::npos);
  EXPECT_NE(map.find("   [ 1.0000   rgb < 0.000"), std::string::npos);
}

// --- colour profiles -----------------------------------------------------------

using pictures::IccpChunk;

// With --icc the written colours are the profile's colours turned sRGB, for
// a PNG and a JPEG, with and without a band; without, they are as stored and
// the result names the profile; an sRGB chunk beside the profile means the
// colours are sRGB already.
TEST_F(ExportSamplingTest, ColourProfiles) {
  const std::vector<std::byte> profile = pictures::MakeColourProfile(pictures::kDisplayP3Space);
  const std::vector<std::uint8_t> stored{200, 80, 40, 30, 160, 90, 120, 60, 220, 128, 128, 128};
  std::vector<std::byte> row;
  for (const std::uint8_t value : stored) row.push_back(static_cast<std::byte>(value));
  PutFile(Path("wide.png"), pictures::MakePng(4, 2, 8, 2, {row, row}, {IccpChunk(profile)}));
  // One colour across the JPEG, at the best quality, which its compression
  // keeps nearly whole.
  std::vector<std::uint8_t> flat;
  for (int x = 0; x < 16 * 8; ++x) flat.insert(flat.end(), {200, 80, 40});
  PutFile(Path("wide.jpg"),
          pictures::EncodeJpeg({.width = 16, .height = 8, .samples = flat, .quality = 100, .profile = profile}));
  PutFile(Path("named.png"), pictures::MakePng(4, 2, 8, 2, {row, row}, {{"sRGB", {std::byte{0}}}, IccpChunk(profile)}));

  for (const char* name : {"wide.png", "wide.jpg"}) {
    SCOPED_TRACE(name);
    const std::string base = fs::path(name).stem().string();
    const ExportResult plain = Run(Path(name), {});
    ASSERT_TRUE(plain.files.AllWritten());
    EXPECT_EQ(plain.read.profile.description, Text(u"Display P3"));
    EXPECT_FALSE(plain.read.profile.applied);
    // The stored colours, back from their 3-decimal texts (exact for 8 bits).
    std::vector<std::uint16_t> colours;
    for (const std::vector<std::string>& entry : ArrayChannels(FileContents(Path(base + ".inc"))))
      for (std::size_t c = 0; c < 3; ++c) colours.push_back(static_cast<std::uint16_t>(std::lround(std::stod(entry[c]) * 255)));
    const std::vector<std::uint16_t> asStored = colours;
    ASSERT_TRUE(ConvertToSrgb(profile, colours, 8));
    EXPECT_NE(colours, asStored) << "the profile moves these colours";

    for (const std::int64_t band : {1, 2}) {
      ExportOptions icc;
      icc.applyColourProfile = true;
      icc.sample.band = band;
      const ExportResult applied = Run(Path(name), icc);
      ASSERT_TRUE(applied.files.AllWritten());
      EXPECT_TRUE(applied.read.profile.applied) << "band " << band;
      const std::vector<std::vector<std::string>> written = ArrayChannels(FileContents(Path(base + ".inc")));
      ASSERT_EQ(written.size() * 3, colours.size());
      for (std::size_t x = 0; x < written.size(); ++x)
        for (std::size_t c = 0; c < 3; ++c)
          EXPECT_EQ(written[x][c], Decimals(colours[x * 3 + c] / 255.0, 3)) << "band " << band << " pixel " << x;
    }
  }

  ExportOptions icc;
  icc.applyColourProfile = true;
  const ExportResult named = Run(Path("named.png"), icc);
  EXPECT_FALSE(named.read.profile.description) << "an sRGB chunk outweighs the profile";
  EXPECT_FALSE(named.read.profile.applied);
}

// A profile that does not fit the picture is not applied, with --icc or
// without: the written colours are the stored ones, and the note says why
// instead of offering --icc. A grey profile in a colour JPEG once turned red
// white and green and blue black.
TEST_F(ExportSamplingTest, AProfileThatDoesNotFitIsNotApplied) {
  using pictures::OtherProfile;
  const std::vector<std::uint8_t> stored{200, 80, 40, 30, 160, 90, 120, 60, 220, 128, 128, 128};
  std::vector<std::byte> row;
  for (const std::uint8_t value : stored) row.push_back(static_cast<std::byte>(value));
  std::vector<std::uint8_t> flat;
  for (int x = 0; x < 16 * 8; ++x) flat.insert(flat.end(), {200, 80, 40});
  const struct {
    const char* name;
    std::vector<std::byte> profile;
    ProfileFit fit;
    const char16_t* reason;
  } cases[] = {
      {"grey", pictures::MakeOtherProfile(OtherProfile::grey), ProfileFit::greyOnColour,
       u"it is for grey pictures and this one is in colour"},
      {"cmyk", pictures::MakeOtherProfile(OtherProfile::cmyk), ProfileFit::cmyk, u"it is for CMYK colours"},
      {"lab", pictures::MakeOtherProfile(OtherProfile::lab), ProfileFit::lab, u"it is for Lab colours"},
      {"junk", std::vector<std::byte>(400, std::byte{3}), ProfileFit::unreadable, u"it cannot be read"},
      {"huge", pictures::MakeLargeProfile(kLargestColourProfile, pictures::Padding::random), ProfileFit::tooLarge,
       u"it is larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    for (const char* format : {".png", ".jpg"}) {
      const std::string name = std::string(c.name) + format;
      SCOPED_TRACE(name);
      PutFile(Path(name), format == std::string(".png")
                              ? pictures::MakePng(4, 2, 8, 2, {row, row}, {IccpChunk(c.profile)})
                              : pictures::EncodeJpeg(
                                    {.width = 16, .height = 8, .samples = flat, .quality = 100, .profile = c.profile}));
      const ExportResult plain = Run(Path(name), {});
      ASSERT_TRUE(plain.files.AllWritten());
      EXPECT_EQ(plain.read.profile.fit, c.fit);
      const std::string asStored = FileContents(Path(std::string(c.name) + ".inc"));
      ExportOptions icc;
      icc.applyColourProfile = true;
      const ExportResult tried = Run(Path(name), icc);
      ASSERT_TRUE(tried.files.AllWritten());
      EXPECT_FALSE(tried.read.profile.applied);
      EXPECT_EQ(FileContents(Path(std::string(c.name) + ".inc")), asStored);
      const Text note = ColourProfileText({}, plain.read.profile);
      EXPECT_EQ(note.find(u"--icc converts it"), Text::npos) << Utf8FromText(note);
      EXPECT_NE(note.find(c.reason), Text::npos) << Utf8FromText(note);
      EXPECT_NE(ColourProfileText(icc, tried.read.profile).find(c.reason), Text::npos);
    }
  }
}

}  // namespace
}  // namespace huestrip
