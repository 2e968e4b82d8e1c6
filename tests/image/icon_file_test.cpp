// Icon files: which entry is chosen, its pixels against the values the
// fixtures were made of (and against reference renderings of third-party
// samples), and what is not an icon or is a damaged one.

#include <gtest/gtest.h>

#include <algorithm>

#include "image/icon_file.h"
#include "picture_files.h"
#include "reference_png.h"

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
  int bitCount;  // of the chosen entry, for the reader of the table
  bool reference = false;  // reference/FILE.png renders the chosen entry
};

// Third-party icon samples, when the build was configured with them; the
// files made below cover the same ground without them.
fs::path IconSamplesFolder() { return ThirdPartySuites().empty() ? fs::path() : ThirdPartySuites() / "ico"; }

#define SKIP_WITHOUT_ICON_SAMPLES()                                                                   \
  if (IconSamplesFolder().empty() || !fs::is_directory(IconSamplesFolder()))                        \
  GTEST_SKIP() << "third-party icon samples: HUESTRIP_TESTDATA names no folder with ico/"

class IconSamples : public IconTest, public ::testing::WithParamInterface<IconCase> {};

// Every row of the loaded picture against the reference: colours where a
// pixel shows (a clear pixel's colour is nobody's business), alpha where the
// picture has any.
void ExpectRowsLike(std::span<const std::byte> data, const ReferencePicture& reference, const std::string& name) {
  int reported = 0;
  for (std::int64_t y = 0; y < reference.height; ++y) {
    const KeptLine line = LoadLine(data, Row(y));
    ASSERT_EQ(line.load.problem, LoadProblem::none) << name;
    const std::size_t size = line.depth / 8;
    for (std::int64_t x = 0; x < reference.width; ++x) {
      const std::uint8_t* expected = reference.Pixel(x, y);
      const std::uint8_t expectedAlpha = reference.depth == 32 ? expected[3] : 255;
      const std::uint8_t* got = line.bytes.data() + x * size;
      const std::uint8_t gotAlpha = size == 4 ? got[3] : 255;
      const bool same = gotAlpha == expectedAlpha &&
                        (expectedAlpha == 0 || std::equal(got, got + 3, expected));
      if (!same && ++reported <= 3) {
        ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << int(got[2]) << "," << int(got[1]) << ","
                      << int(got[0]) << " alpha " << int(gotAlpha) << "; expected " << int(expected[2]) << ","
                      << int(expected[1]) << "," << int(expected[0]) << " alpha " << int(expectedAlpha);
      }
    }
  }
}

TEST_P(IconSamples, LoadTheChosenEntry) {
  SKIP_WITHOUT_ICON_SAMPLES();
  const IconCase& c = GetParam();
  const std::vector<std::byte> data = ReadWhole(IconSamplesFolder() / c.file);
  const KeptLine image = LoadLine(data);
  ASSERT_EQ(image.load.problem, LoadProblem::none) << c.file;
  EXPECT_EQ(image.load.width, c.width);
  EXPECT_EQ(image.load.height, c.height);
  EXPECT_EQ(image.load.formatTag, kIconFormatTag);
  if (!c.reference) return;
  const fs::path reference = IconSamplesFolder() / "reference" / (fs::path(c.file).filename().string() + ".png");
  const std::optional<ReferencePicture> expected = DecodeReferencePng(ReadWhole(reference));
  ASSERT_TRUE(expected) << reference;
  ASSERT_EQ(expected->width, c.width);
  ASSERT_EQ(expected->height, c.height);
  ExpectRowsLike(data, *expected, c.file);
}

// The sizes and bit counts come from each chosen resource's own header.
const IconCase kIconCases[] = {
    {"black_and_white.ico", 16, 16, 1},
    {"bmp-24bpp-mask.ico", 32, 32, 24, true},
    {"bmp-32bpp-alpha.ico", 32, 32, 32, true},
    {"hopper.ico", 16, 16, 8},
    {"hopper_256x256.ico", 256, 256, 24},
    {"hopper_draw.ico", 16, 16, 32},
    {"hopper_mask.ico", 16, 16, 1},
    // The first entry is 32 x 32 at 4 bits; of the 32 x 32 entries the
    // 32-bit one wins, not the larger 48 x 48 ones (which the reference
    // renders).
    {"multiple_entries_with_different_bit_depth.ico", 32, 32, 32},
    {"pillow.ico", 256, 256, 32},
    {"png-32bpp-alpha.ico", 32, 32, 32, true},
    {"png_l8.ico", 32, 32, 32, true},
    {"png_rgb8.ico", 32, 32, 32, true},
    {"smile.ico", 32, 32, 4, true},
    {"two-entry-order-test.ico", 48, 48, 8, true},
    {"edge/bmp-32bpp-conflicting-and-mask.ico", 16, 16, 32},
    {"edge/hopper_unexpected.ico", 16, 16, 8},
    {"edge/lenient-bpp.ico", 256, 256, 32, true},
    {"edge/truncated_mask_32bpp.ico", 64, 64, 32},
};

INSTANTIATE_TEST_SUITE_P(Samples, IconSamples, ::testing::ValuesIn(kIconCases),
                         [](const ::testing::TestParamInfo<IconCase>& info) { return NameOf(info.param.file); });

TEST_F(IconTest, CursorsAreNoPicturesAndABrokenSampleIsDamaged) {
  SKIP_WITHOUT_ICON_SAMPLES();
  const std::pair<const char*, LoadProblem> cases[] = {
      {"deerstalker.cur", LoadProblem::notAPicture},
      {"edge/mask_1.cur", LoadProblem::notAPicture},
      {"edge/mask_L.cur", LoadProblem::notAPicture},
      // Its entry's size is too small for the 32 x 32 colour rows it claims.
      {"bad/Bad_smile-incorrect-image-length.ico", LoadProblem::iconEntryDamaged},
  };
  for (const auto& [file, problem] : cases) {
    const PictureDecode loaded = LoadLine(ReadWhole(IconSamplesFolder() / file)).load;
    EXPECT_EQ(loaded.problem, problem) << file;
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

// The width of the loaded picture, which names the chosen entry; 0 when
// nothing loaded.
std::int64_t ChosenEntry(const std::vector<std::byte>& data) {
  const KeptLine image = LoadLine(data);
  return image.load.problem == LoadProblem::none ? image.load.width : 0;
}

TEST_F(IconTest, TheHighestBitCountOfTheFirstEntrysSizeIsChosen) {
  EXPECT_EQ(ChosenEntry(IconFile({{32, 32, 4}, {16, 16, 32}, {32, 32, 8}, {32, 16, 32}, {32, 32, 8}})), 3);
  EXPECT_EQ(ChosenEntry(IconFile({{32, 32, 24}, {32, 32, 24}})), 1);
  EXPECT_EQ(ChosenEntry(IconFile({{48, 48, 8}, {32, 32, 32}})), 1);
  EXPECT_EQ(ChosenEntry(IconFile({{0, 0, 1}, {0, 0, 4}})), 2);
}

TEST_F(IconTest, AnythingThatRunsPastTheEndIsADamagedIcon) {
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
  const struct {
    const char* name;
    std::vector<std::byte> data;
    LoadProblem problem;
  } cases[] = {
      {"more entries than room", moreEntries, LoadProblem::iconDirectoryDamaged},
      {"resource beyond the end", resourceBeyond, LoadProblem::iconEntryOutside},
      {"resource too long", resourceTooLong, LoadProblem::iconEntryOutside},
      {"header too long", headerTooLong, LoadProblem::iconEntryDamaged},
      {"rows too many", rowsTooMany, LoadProblem::iconEntryDamaged},
      {"last byte cut", cut, LoadProblem::iconEntryOutside},
      {"no entries", emptyDirectory, LoadProblem::iconDirectoryDamaged},
      {"a cursor", IconFile({{32, 32, 32}}, 2), LoadProblem::notAPicture},
  };
  for (const auto& c : cases) {
    const PictureDecode loaded = LoadLine(c.data).load;
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
  }
}

// A PNG entry is a PNG file of its own: its header gives the size whatever
// the directory says, and damaged PNG data is a damaged icon.
TEST_F(IconTest, PngEntriesAreDecodedAsPngFiles) {
  const std::vector<std::byte> png = MakePng(300, 200, 8, 2, std::vector(200, std::vector<std::byte>(900)));
  std::vector<std::byte> data = Bytes({0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0});
  for (const std::uint32_t value : {static_cast<std::uint32_t>(png.size()), 22u}) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::byte>(value >> (8 * i)));
  }
  data.insert(data.end(), png.begin(), png.end());
  const KeptLine line = LoadLine(data, Row(150));
  EXPECT_EQ(line.load.problem, LoadProblem::none);
  EXPECT_EQ(line.load.width, 300);
  EXPECT_EQ(line.load.height, 200);
  EXPECT_EQ(line.depth, 24) << "an RGB entry has no alpha";
  EXPECT_EQ(line.bytes, std::vector<std::uint8_t>(900, 0));

  std::vector<std::byte> damaged = data;
  damaged[22 + 8 + 8 + 4] ^= std::byte{0xFF};  // the width in the header, so its checksum fails
  EXPECT_EQ(LoadLine(damaged).load.problem, LoadProblem::iconEntryDamaged);
  std::vector<std::byte> cut(data.begin(), data.end() - 20);
  cut[14] = static_cast<std::byte>(png.size() - 20);  // the entry's size, as the cut file holds it
  cut[15] = static_cast<std::byte>((png.size() - 20) >> 8);
  EXPECT_EQ(LoadLine(cut).load.problem, LoadProblem::iconEntryDamaged) << "rows that end inside the entry";
}

// Whole icon files as they come from drawing programs: several sizes and
// depths in one file, BMP entries with and without masks and PNG entries.
// Every row and every column of the chosen entry against the values it was
// made of.
TEST_F(IconTest, TheChosenEntryGivesThePixelsItWasMadeOf) {
  struct Case {
    const char* name;
    std::vector<IconEntrySpec> entries;
    std::size_t chosen;
    int depth;
  };
  const Case cases[] = {
      {"every depth, the first size's deepest",
       {{16, 16, 1}, {32, 32, 32}, {16, 16, 4}, {16, 16, 24, false, true}, {16, 16, 8}, {48, 48, 32}}, 3, 32},
      {"a 256-pixel PNG entry first", {{256, 256, 32, true}, {48, 48, 32}, {16, 16, 8}}, 0, 32},
      {"a 256-pixel BMP entry", {{256, 256, 8}}, 0, 24},
      {"not square, 4 bits with a mask", {{24, 12, 4, false, true}, {24, 12, 2}}, 0, 32},
      {"2 bits of odd width", {{13, 5, 2, false, true}}, 0, 32},
      {"1 bit, a mask across a word's edge", {{33, 3, 1, false, true}}, 0, 32},
      {"16 bits, every pixel shows", {{7, 9, 16}}, 0, 24},
      {"24 bits with a mask", {{9, 4, 24, false, true}}, 0, 32},
      {"32 bits whose fourth bytes are alpha, the mask ignored", {{10, 6, 32, false, true, true}}, 0, 32},
      {"32 bits whose fourth bytes are 0: the mask", {{10, 6, 32, false, true}}, 0, 32},
      {"32 bits, no alpha and no mask", {{10, 6, 32}}, 0, 24},
      {"a PNG entry that is not square", {{40, 30, 32, true}}, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::byte> data = MakeIcon(c.entries);
    const IconEntrySpec& entry = c.entries[c.chosen];
    const auto check = [&](const SampleChoice& sample) {
      const KeptLine line = LoadLine(data, sample);
      ASSERT_EQ(line.load.problem, LoadProblem::none);
      EXPECT_EQ(line.load.width, entry.width);
      EXPECT_EQ(line.load.height, entry.height);
      EXPECT_EQ(line.depth, c.depth);
      EXPECT_EQ(line.load.formatTag, kIconFormatTag);
      const bool row = sample.line == SampleLine::row;
      const std::uint32_t length = row ? entry.width : entry.height;
      std::vector<std::uint8_t> expected;
      for (std::uint32_t at = 0; at < length; ++at) {
        const auto index = static_cast<std::uint32_t>(*sample.index);
        const std::array<std::uint8_t, 4> pixel = IconPixel(entry, row ? at : index, row ? index : at);
        expected.insert(expected.end(), pixel.begin(), pixel.begin() + c.depth / 8);
      }
      EXPECT_EQ(line.bytes, expected) << (row ? "row " : "column ") << *sample.index;
    };
    for (std::uint32_t y = 0; y < entry.height; y += std::max(1u, entry.height / 7)) check(Row(y));
    check(Row(entry.height - 1));
    for (std::uint32_t x = 0; x < entry.width; x += std::max(1u, entry.width / 7)) check(Column(x));
    check(Column(entry.width - 1));
  }
}

// An entry that needs its mask, with the mask cut short, is damaged; a 32-bit
// entry with alpha of its own does not need it.
TEST_F(IconTest, AMaskCutShort) {
  for (const bool alphaBytes : {false, true}) {
    const IconEntrySpec entry{8, 8, 32, false, true, alphaBytes};
    std::vector<std::byte> data = MakeIcon({entry});
    constexpr std::size_t kMaskBytes = 8 * 4;
    data.resize(data.size() - kMaskBytes / 2);
    const std::uint32_t size = 40 + 8 * 8 * 4 + kMaskBytes / 2;
    for (int i = 0; i < 4; ++i) data[6 + 8 + i] = static_cast<std::byte>(size >> (8 * i));
    const KeptLine line = LoadLine(data, Row(0));
    EXPECT_EQ(line.load.problem, alphaBytes ? LoadProblem::none : LoadProblem::iconEntryDamaged) << alphaBytes;
  }
}

TEST_F(IconTest, CursorsAreNoPicturesAndBogusEntriesAreDamaged) {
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
  const struct {
    const char* name;
    std::vector<std::byte> data;
    LoadProblem problem;
  } cases[] = {
      {"a cursor", MakeIcon(entries, 2), LoadProblem::notAPicture},
      {"a file of type 3", MakeIcon(entries, 3), LoadProblem::notAPicture},
      {"an entry without a size", noSize, LoadProblem::iconEntryDamaged},
      {"an entry without an offset", noOffset, LoadProblem::iconEntryOutside},
      {"an entry pointing into the directory", intoTheDirectory, LoadProblem::iconEntryOutside},
  };
  for (const auto& c : cases) {
    const PictureDecode loaded = LoadLine(c.data).load;
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
  }
}

// Cut at any length, a file whose chosen resource comes last is a damaged
// icon, or no picture while its first words are not there: the resource must
// lie whole inside the file, for a BMP and a PNG entry.
TEST_F(IconTest, ACutOffResourceIsADamagedIcon) {
  for (const bool png : {false, true}) {
    const std::vector<std::byte> whole = MakeIcon({{32, 32, 4}, {32, 32, 8, png}});
    ASSERT_EQ(ChosenEntry(whole), 32) << "png " << png;
    int reported = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const PictureDecode loaded = LoadLine(cut).load;
      const LoadProblem expected = length < 4 ? LoadProblem::notAPicture
                                   : length < 6 + 2 * 16 ? LoadProblem::iconDirectoryDamaged
                                                         : LoadProblem::iconEntryOutside;
      if (loaded.problem != expected && ++reported <= 5) {
        ADD_FAILURE() << "png " << png << ", cut to " << length << " of " << whole.size() << ": problem "
                      << static_cast<int>(loaded.problem.load);
      }
    }
  }
}

}  // namespace
}  // namespace huestrip::pictures
