// Icon files: which entry is chosen, what size it reports, and what is not
// an icon.

#include <gtest/gtest.h>

#include <algorithm>

#include "image/icon_file.h"
#include "picture_files.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

class IconTest : public ::testing::Test {
 protected:
};

struct IconCase {
  const char* file;
  std::int64_t width;
  std::int64_t height;
  int depth;
};

// Third-party icon samples, when the build was configured with them; the
// files made below cover the same ground without them.
fs::path IconSamplesFolder() { return ThirdPartySuites().empty() ? fs::path() : ThirdPartySuites() / "ico"; }

#define SKIP_WITHOUT_ICON_SAMPLES()                                                                   \
  if (IconSamplesFolder().empty() || !fs::is_directory(IconSamplesFolder()))                        \
  GTEST_SKIP() << "no third-party icon samples: HUESTRIP_TESTDATA names no folder with ico/"

class IconSamples : public IconTest, public ::testing::WithParamInterface<IconCase> {};

// The depth of the chosen entry, or 0 when the bytes are no icon file.
int IconDepth(const std::vector<std::byte>& data) {
  PictureStream stream(data);
  const std::optional<IconImage> icon = IconFromStream(stream);
  return icon ? icon->depth : 0;
}

TEST_P(IconSamples, ReportTheChosenEntryAndOfferNoPixels) {
  SKIP_WITHOUT_ICON_SAMPLES();
  const IconCase& c = GetParam();
  const std::vector<std::byte> data = ReadWhole(IconSamplesFolder() / c.file);
  const KeptLine image = LoadLine(data);
  EXPECT_EQ(image.load.problem, LoadProblem::iconFile);
  EXPECT_EQ(image.load.width, c.width);
  EXPECT_EQ(image.load.height, c.height);
  EXPECT_EQ(IconDepth(data), c.depth);
}

// The sizes and bit counts come from each chosen resource's own header.
const IconCase kIconCases[] = {
    {"black_and_white.ico", 16, 16, 1},
    {"bmp-24bpp-mask.ico", 32, 32, 24},
    {"bmp-32bpp-alpha.ico", 32, 32, 32},
    {"hopper.ico", 16, 16, 8},
    {"hopper_256x256.ico", 256, 256, 24},
    {"hopper_draw.ico", 16, 16, 32},
    {"hopper_mask.ico", 16, 16, 1},
    // The first entry is 32 x 32 at 4 bits; of the 32 x 32 entries the
    // 32-bit one wins, not the larger 48 x 48 ones.
    {"multiple_entries_with_different_bit_depth.ico", 32, 32, 32},
    {"pillow.ico", 256, 256, 32},
    {"png-32bpp-alpha.ico", 32, 32, 32},
    {"png_l8.ico", 32, 32, 32},
    {"png_rgb8.ico", 32, 32, 32},
    {"smile.ico", 32, 32, 4},
    {"two-entry-order-test.ico", 48, 48, 8},
    {"edge/bmp-32bpp-conflicting-and-mask.ico", 16, 16, 32},
    {"edge/hopper_unexpected.ico", 16, 16, 8},
    {"edge/lenient-bpp.ico", 256, 256, 32},
    {"edge/truncated_mask_32bpp.ico", 64, 64, 32},
};

INSTANTIATE_TEST_SUITE_P(Samples, IconSamples, ::testing::ValuesIn(kIconCases),
                         [](const ::testing::TestParamInfo<IconCase>& info) { return NameOf(info.param.file); });

TEST_F(IconTest, CursorsAndBrokenIconSamplesAreNoPictures) {
  SKIP_WITHOUT_ICON_SAMPLES();
  for (const char* file : {"deerstalker.cur", "edge/mask_1.cur", "edge/mask_L.cur",
                           "bad/Bad_smile-incorrect-image-length.ico"}) {
    const PictureDecode loaded = LoadLine(ReadWhole(IconSamplesFolder() / file)).load;
    EXPECT_EQ(loaded.problem, LoadProblem::notAPicture) << file;
  }
}

// An icon file with a directory entry per {width byte, height byte, bit
// count}, each resource a bare 40-byte info header whose width is the
// entry's number, so the chosen one shows, followed by enough colour rows.
// A full colour table, and two rows of at most 8 pixels of 32 bits.
constexpr std::uint32_t kResourceSize = 40 + 256 * 4 + 4 * 8 * 2;

std::vector<std::byte> IconFile(const std::vector<std::array<int, 3>>& entries, int type = 1) {
  const auto put = &PutLittleEndian;
  std::vector<std::byte> out;
  put(out, 0, 2);
  put(out, static_cast<std::uint32_t>(type), 2);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& [width, height, bitCount] : entries) {
    put(out, static_cast<std::uint32_t>(width), 1);
    put(out, static_cast<std::uint32_t>(height), 1);
    put(out, 0, 4);
    put(out, static_cast<std::uint32_t>(bitCount), 2);
    put(out, kResourceSize, 4);
    put(out, offset, 4);
    offset += kResourceSize;
  }
  for (std::size_t number = 1; number <= entries.size(); ++number) {
    put(out, 40, 4);
    put(out, static_cast<std::uint32_t>(number), 4);  // width
    put(out, 2, 4);                                   // colour and mask rows: one each
    put(out, 1, 2);
    put(out, static_cast<std::uint32_t>(entries[number - 1][2]), 2);
    put(out, 0, 24);
    put(out, 0, kResourceSize - 40);
  }
  return out;
}

std::int64_t ChosenEntry(const std::vector<std::byte>& data) {
  const PictureDecode loaded = LoadLine(data).load;
  return loaded.problem == LoadProblem::iconFile ? loaded.width : 0;
}

TEST_F(IconTest, TheHighestBitCountOfTheFirstEntrysSizeIsChosen) {
  EXPECT_EQ(ChosenEntry(IconFile({{32, 32, 4}, {16, 16, 32}, {32, 32, 8}, {32, 16, 32}, {32, 32, 8}})), 3);
  EXPECT_EQ(ChosenEntry(IconFile({{32, 32, 24}, {32, 32, 24}})), 1);
  EXPECT_EQ(ChosenEntry(IconFile({{48, 48, 8}, {32, 32, 32}})), 1);
  EXPECT_EQ(ChosenEntry(IconFile({{0, 0, 1}, {0, 0, 4}})), 2);
}

TEST_F(IconTest, AnythingThatRunsPastTheEndIsNoIcon) {
  const std::vector<std::byte> good = IconFile({{32, 32, 4}, {32, 32, 8}});
  ASSERT_EQ(ChosenEntry(good), 2);
  std::vector<std::byte> moreEntries = good;
  moreEntries[4] = std::byte{0xFF};  // 65535 entries, room for 148
  moreEntries[5] = std::byte{0xFF};
  // The chosen entry is the second: its directory entry, and its resource
  // after the first one.
  constexpr std::size_t kEntry = 6 + 16;
  constexpr std::size_t kResource = 6 + 2 * 16 + kResourceSize;
  std::vector<std::byte> resourceBeyond = good;
  resourceBeyond[kEntry + 12 + 3] = std::byte{0xF0};  // its offset, far out
  std::vector<std::byte> resourceTooLong = good;
  resourceTooLong[kEntry + 8 + 2] = std::byte{1};  // its size, past the end
  std::vector<std::byte> headerTooLong = good;
  headerTooLong[kResource + 1] = std::byte{0x7F};  // its own header's size, past the resource
  std::vector<std::byte> rowsTooMany = good;
  rowsTooMany[kResource + 8] = std::byte{200};  // 100 colour rows in a resource with room for 16
  const std::vector<std::byte> cut(good.begin(), good.end() - 1);
  const std::vector<std::byte> emptyDirectory = Bytes({0, 0, 1, 0, 0, 0});
  const std::pair<const char*, std::vector<std::byte>> cases[] = {
      {"more entries than room", moreEntries}, {"resource beyond the end", resourceBeyond},
      {"resource too long", resourceTooLong},  {"header too long", headerTooLong},
      {"rows too many", rowsTooMany},          {"last byte cut", cut},
      {"no entries", emptyDirectory},          {"a cursor", IconFile({{32, 32, 32}}, 2)},
  };
  for (const auto& [name, data] : cases) {
    const PictureDecode loaded = LoadLine(data).load;
    EXPECT_EQ(loaded.problem, LoadProblem::notAPicture) << name;
  }
}

TEST_F(IconTest, PngEntriesReportTheirImageHeader) {
  const std::vector<std::byte> png = MakePng(300, 200, 8, 2, {});
  std::vector<std::byte> data = Bytes({0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0});
  for (const std::uint32_t value : {static_cast<std::uint32_t>(png.size()), 22u}) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::byte>(value >> (8 * i)));
  }
  data.insert(data.end(), png.begin(), png.end());
  const PictureDecode loaded = LoadLine(data).load;
  EXPECT_EQ(loaded.problem, LoadProblem::iconFile);
  EXPECT_EQ(loaded.width, 300);
  EXPECT_EQ(loaded.height, 200);
  EXPECT_EQ(IconDepth(data), 32);
}

// Whole icon files as they come from drawing programs: several sizes and
// depths in one file, BMP and PNG entries.
TEST_F(IconTest, WholeFilesReportTheChosenEntry) {
  struct Case {
    const char* name;
    std::vector<IconEntrySpec> entries;
    std::int64_t width;
    std::int64_t height;
    int depth;
  };
  const Case cases[] = {
      {"every depth, the first size's deepest",
       {{16, 16, 1}, {32, 32, 32}, {16, 16, 4}, {16, 16, 24}, {16, 16, 8}, {48, 48, 32}}, 16, 16, 24},
      {"a 256-pixel PNG entry first", {{256, 256, 32, true}, {48, 48, 32}, {16, 16, 8}}, 256, 256, 32},
      {"a 256-pixel BMP entry", {{256, 256, 8}}, 256, 256, 8},
      {"not square", {{24, 12, 4}, {24, 12, 2}}, 24, 12, 4},
      {"a PNG entry that is not square", {{40, 30, 32, true}}, 40, 30, 32},
  };
  for (const Case& c : cases) {
    const std::vector<std::byte> data = MakeIcon(c.entries);
    const PictureDecode loaded = LoadLine(data).load;
    EXPECT_EQ(loaded.problem, LoadProblem::iconFile) << c.name;
    EXPECT_EQ(loaded.width, c.width) << c.name;
    EXPECT_EQ(loaded.height, c.height) << c.name;
    EXPECT_EQ(IconDepth(data), c.depth) << c.name;
  }
}

TEST_F(IconTest, CursorsBogusEntriesAndCutResourcesAreNoPictures) {
  const std::vector<IconEntrySpec> entries{{32, 32, 4}, {16, 16, 32}, {32, 32, 8}};
  const std::vector<std::byte> good = MakeIcon(entries);
  ASSERT_EQ(ChosenEntry(good), 32);
  // The chosen entry, the third, made bogus.
  constexpr std::size_t kChosenEntry = 6 + 2 * 16;
  std::vector<std::byte> noSize = good;
  std::fill_n(noSize.begin() + kChosenEntry + 8, 4, std::byte{0});
  std::vector<std::byte> noOffset = good;
  std::fill_n(noOffset.begin() + kChosenEntry + 12, 4, std::byte{0});
  std::vector<std::byte> intoTheDirectory = good;
  intoTheDirectory[kChosenEntry + 12] = std::byte{6};
  std::fill_n(intoTheDirectory.begin() + kChosenEntry + 13, 3, std::byte{0});
  const std::pair<const char*, std::vector<std::byte>> cases[] = {
      {"a cursor", MakeIcon(entries, 2)},
      {"a file of type 3", MakeIcon(entries, 3)},
      {"an entry without a size", noSize},
      {"an entry without an offset", noOffset},
      {"an entry pointing into the directory", intoTheDirectory},
  };
  for (const auto& [name, data] : cases) {
    const PictureDecode loaded = LoadLine(data).load;
    EXPECT_EQ(loaded.problem, LoadProblem::notAPicture) << name;
  }
}

// Cut at any length, a file whose chosen resource comes last is no picture:
// the resource must lie whole inside the file, for a BMP and a PNG entry.
TEST_F(IconTest, ACutOffResourceIsNoPicture) {
  for (const bool png : {false, true}) {
    const std::vector<std::byte> whole = MakeIcon({{32, 32, 4}, {32, 32, 8, png}});
    ASSERT_EQ(ChosenEntry(whole), 32) << "png " << png;
    int reported = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const PictureDecode loaded = LoadLine(cut).load;
      if (loaded.problem != LoadProblem::notAPicture && ++reported <= 5) {
        ADD_FAILURE() << "png " << png << ", cut to " << length << " of " << whole.size() << ": problem "
                      << static_cast<int>(loaded.problem);
      }
    }
  }
}

}  // namespace
}  // namespace huestrip::pictures
