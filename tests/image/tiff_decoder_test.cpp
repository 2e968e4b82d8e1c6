// TIFF files made here with libtiff's own writer, in strips and in tiles,
// grey, RGB, RGBA and palette, of 1 to 16 bits and both byte orders, each
// row and column compared with the samples written; and the kinds the
// decoder refuses, and cut files.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image/band_sink.h"
#include "picture_files.h"

namespace huestrip::pictures {
namespace {

// A TIFF file written into memory through libtiff's client interface.
struct MemoryFile {
  std::vector<std::byte> bytes;
  // One position serves reads and writes alike, as with an open file, so each callback starts
  // where the last one left off.
  std::uint64_t position = 0;
};

// Hands over what is left when fewer than size bytes remain, so the caller sees a short count at
// the end of the file. The inner minimum keeps the subtraction from wrapping when the position
// lies beyond the end; the count is then 0.
tmsize_t ReadMemory(thandle_t handle, void* destination, tmsize_t size) {
  auto& file = *static_cast<MemoryFile*>(handle);
  const std::uint64_t count = std::min<std::uint64_t>(size, file.bytes.size() - std::min<std::uint64_t>(file.position, file.bytes.size()));
  std::memcpy(destination, file.bytes.data() + file.position, count);
  file.position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteMemory(thandle_t handle, void* source, tmsize_t size) {
  auto& file = *static_cast<MemoryFile*>(handle);
  // The vector grows only when a write passes its end, so libtiff can go back and fill in an
  // offset without losing what follows. Writing 10 bytes at position 8 of an 8-byte file makes it
  // 18; a gap left by a seek past the end is filled with zeros.
  if (file.position + size > file.bytes.size()) file.bytes.resize(file.position + size);
  std::memcpy(file.bytes.data() + file.position, source, size);
  file.position += size;
  return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  auto& file = *static_cast<MemoryFile*>(handle);
  // Whatever is neither SEEK_CUR nor SEEK_END counts from the start. The offset is unsigned, so a
  // step backwards arrives as a huge number and the sum wraps round to the right position. Seeking
  // past the end does not grow the file; the next write does.
  const std::uint64_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.bytes.size() : 0;
  file.position = base + offset;
  return file.position;
}

// Nothing to release here: the MemoryFile is a local of MakeTiff and has to outlive TIFFClose,
// which still writes through it.
int CloseMemory(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, which leaves it with the read and seek
// callbacks.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// The recipe for one file, read by the writer and by the function that works out the expected
// pixels, so both have to understand a new field. The defaults give an uncompressed 7 by 5 RGB
// picture in strips of two rows, the last strip holding a single row. The cases use designated
// initialisers, which must follow the order of the fields here.
struct TiffContent {
  std::uint32_t width = 7;
  std::uint32_t height = 5;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t bits = 8;
  std::uint16_t samples = 3;
  std::uint16_t extra = EXTRASAMPLE_UNSPECIFIED;  // the kind of the sample after the colours, when there is one
  std::uint16_t compression = COMPRESSION_NONE;
  // Has no effect when tile is set.
  std::uint32_t rowsPerStrip = 2;
  std::uint32_t tile = 0;  // the side of square tiles; 0 for strips
  bool bigEndian = false;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::vector<std::byte> profile{};
};

// The samples that carry colour, which is also the index of the first extra sample, if there is
// one. A palette index counts as one, like grey.
int Colours(const TiffContent& content) { return content.photometric == PHOTOMETRIC_RGB ? 3 : 1; }

// Sample s of pixel (x, y) as written: every value of its bits is reached
// along a row. For associated alpha the colours stay below the alpha.
std::uint32_t Sample(const TiffContent& content, std::uint32_t x, std::uint32_t y, int s) {
  // The range is a power of two, so the unsigned products below may wrap at 32 bits without
  // changing the remainder. With 8 bits, pixel (1, 0) has alpha (97 + 40) % 256 = 137 and red 177,
  // the low byte of the multiplier.
  const std::uint32_t largest = (1u << content.bits) - 1;
  const std::uint32_t alpha = (x * 97 + y * 31 + 40) % (largest + 1);
  if (s == Colours(content)) return alpha;
  const std::uint32_t value = (x * 2654435761u + y * 40503u + static_cast<std::uint32_t>(s) * 977u) % (largest + 1);
  // Premultiplied colours cannot exceed their alpha, so the value is brought into 0 to alpha: red
  // 177 under alpha 137 becomes 177 % 138 = 39. Samples after the alpha keep their full range.
  if (s < Colours(content) && content.samples > Colours(content) && content.extra == EXTRASAMPLE_ASSOCALPHA)
    return alpha == 0 ? 0 : value % (alpha + 1);
  return value;
}

// The palette entry for index i: 16-bit values, as the format keeps them.
std::array<std::uint16_t, 3> PaletteEntry(std::uint32_t i) {
  // Multiplying by 257 repeats an 8-bit value in both bytes, so dividing by 257 gives it back
  // exactly. Entry 1 is (37, 96, 254) in 8 bits and is stored as (9509, 24672, 65278).
  return {static_cast<std::uint16_t>(((i * 37) % 256) * 257), static_cast<std::uint16_t>(((i * 91 + 5) % 256) * 257),
          static_cast<std::uint16_t>(((255 - i) % 256) * 257)};
}

// A packed row of the file: samples one after another, the high bits first.
std::vector<std::uint8_t> FileRow(const TiffContent& content, std::uint32_t y, std::uint32_t from, std::uint32_t count) {
  // Rounds up to whole bytes, since each row starts on a byte boundary: 13 one-bit pixels take 2
  // bytes. The zeros it starts with matter, because narrow samples are merged in with OR and the
  // padding bits stay 0.
  std::vector<std::uint8_t> row((std::uint64_t{count} * content.samples * content.bits + 7) / 8);
  std::uint64_t bit = 0;
  for (std::uint32_t x = from; x < from + count; ++x) {
    for (int s = 0; s < content.samples; ++s, bit += content.bits) {
      // Columns past the picture's right edge are asked for when a tile overhangs it; they are
      // written as 0.
      const std::uint32_t value = x < content.width ? Sample(content, x, y, s) : 0;
      if (content.bits == 16) {
        const auto wide = static_cast<std::uint16_t>(value);
        std::memcpy(row.data() + bit / 8, &wide, 2);  // libtiff swaps to the file's order itself
      } else if (content.bits == 8) {
        row[bit / 8] = static_cast<std::uint8_t>(value);
      } else {
        // Shifts the sample to its place counted from the high end of the byte. The second 2-bit
        // pixel begins at bit 2, so it moves up by 8 - 2 - 2 = 4. Widths of 1, 2 and 4 divide 8,
        // so no sample straddles two bytes.
        row[bit / 8] |= static_cast<std::uint8_t>(value << (8 - content.bits - bit % 8));
      }
    }
  }
  return row;
}

// Writes the picture through the callbacks above and returns the finished file. The tags come
// first, because libtiff fixes the layout once pixel data is written; then the strips or tiles
// follow from Sample's values, and closing completes the file.
std::vector<std::byte> MakeTiff(const TiffContent& content) {
  MemoryFile file;
  // The letter after w sets the byte order of the file, b for big-endian and l for little-endian.
  // The samples are handed over in the machine's own order either way.
  TIFF* tiff = TIFFClientOpen("test", content.bigEndian ? "wb" : "wl", &file, &ReadMemory, &WriteMemory, &SeekMemory,
                              &CloseMemory, &MemorySize, &NoMap, &NoUnmap);
  EXPECT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, content.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, content.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, content.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, content.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, content.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, content.planar);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, content.compression);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, content.sampleFormat);
  // This has to follow the samples per pixel, against which libtiff checks the number of extras.
  // Only the first extra gets the chosen kind: five samples of RGB leave two extras, the alpha and
  // one unspecified.
  if (content.samples > Colours(content)) {
    std::vector<std::uint16_t> extra(content.samples - Colours(content), EXTRASAMPLE_UNSPECIFIED);
    extra[0] = content.extra;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  // libtiff takes the length of each colour table from the bits per sample set earlier, so the
  // three arrays need exactly that many entries, 256 for 8 bits. It reads them through bare
  // pointers and cannot notice a short one.
  if (content.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> red, green, blue;
    for (std::uint32_t i = 0; i < (1u << content.bits); ++i) {
      const auto entry = PaletteEntry(i);
      red.push_back(entry[0]);
      green.push_back(entry[1]);
      blue.push_back(entry[2]);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  // The count goes through a variable argument list, so it is cast to the 32-bit type libtiff
  // reads there. Without a profile the tag is left out altogether.
  if (!content.profile.empty())
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(content.profile.size()), content.profile.data());
  if (content.tile == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, content.rowsPerStrip);
    for (std::uint32_t y = 0; y < content.height; ++y) {
      if (content.planar == PLANARCONFIG_SEPARATE) {
        // Zeros will do for separate planes, since the test that uses them expects a refusal and
        // compares no samples. The extra byte covers a last byte that is only partly used.
        std::vector<std::uint8_t> plane(content.width * content.bits / 8 + 1);
        for (std::uint16_t s = 0; s < content.samples; ++s) TIFFWriteScanline(tiff, plane.data(), y, s);
      } else {
        std::vector<std::uint8_t> row = FileRow(content, y, 0, content.width);
        EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
      }
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, content.tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, content.tile);
    // Tiles are written whole even where they overhang the picture. At 37 by 21 with a side of 16
    // there are three across and two down, and the last one holds just 5 real columns and 5 real
    // rows.
    for (std::uint32_t top = 0; top < content.height; top += content.tile) {
      for (std::uint32_t left = 0; left < content.width; left += content.tile) {
        std::vector<std::uint8_t> tile;
        for (std::uint32_t r = 0; r < content.tile; ++r) {
          // Rows below the picture repeat its last row, while columns to the right are 0. Neither
          // belongs to the picture, so a decoder that lets padding into a line fails the
          // comparison.
          const std::vector<std::uint8_t> row = FileRow(content, std::min(top + r, content.height - 1), left, content.tile);
          tile.insert(tile.end(), row.begin(), row.end());
        }
        // Success is reported as a byte count and failure as -1, unlike TIFFWriteScanline, which
        // returns 1 when it succeeds.
        EXPECT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, 0), 0);
      }
    }
  }
  // Closing flushes the pending data and writes the directory, so the bytes are a complete file
  // only after this call.
  TIFFClose(tiff);
  return file.bytes;
}

// Pixel (x, y) as the decoder is to give it: blue, green, red and maybe
// alpha, at the picture's own depth (8 bits for a palette).
std::vector<std::uint16_t> Expected(const TiffContent& content, std::uint32_t x, std::uint32_t y) {
  // Samples narrower than 8 bits are expected widened to 8, so they share the 255 of 8-bit
  // pictures.
  const std::uint32_t largest = content.bits == 16 ? 65535 : 255;
  std::array<std::uint32_t, 3> rgb{};
  if (content.photometric == PHOTOMETRIC_PALETTE) {
    const auto entry = PaletteEntry(Sample(content, x, y, 0));
    for (int c = 0; c < 3; ++c) rgb[c] = entry[c] / 257;
  } else if (content.photometric == PHOTOMETRIC_RGB) {
    rgb = {Sample(content, x, y, 0), Sample(content, x, y, 1), Sample(content, x, y, 2)};
  } else {
    std::uint32_t grey = Sample(content, x, y, 0);
    // 255 is a multiple of 1, 3 and 15, so this scaling is exact: the 2-bit value 2 becomes 2 *
    // 255 / 3 = 170. It has to come before the inversion below, which counts from the widened
    // maximum.
    if (content.bits < 8) grey = grey * 255 / ((1u << content.bits) - 1);
    if (content.photometric == PHOTOMETRIC_MINISWHITE) grey = largest - grey;
    rgb = {grey, grey, grey};
  }
  // An extra sample of unspecified kind gives no fourth channel, though the file still stores it
  // in each pixel.
  const bool alpha = content.samples > Colours(content) && content.extra != EXTRASAMPLE_UNSPECIFIED;
  const std::uint32_t a = alpha ? Sample(content, x, y, Colours(content)) : largest;
  if (alpha && content.extra == EXTRASAMPLE_ASSOCALPHA) {
    // Undoes the premultiplication, with a / 2 added to round to nearest: 39 under alpha 137 gives
    // (39 * 255 + 68) / 137 = 73. At 16 bits the largest numerator, 65535 * 65535 + 32767, still
    // fits in 32 unsigned bits. Alpha 0 has no colour to recover and gives 0.
    for (std::uint32_t& c : rgb) c = a == 0 ? 0 : std::min(largest, (c * largest + a / 2) / a);
  }
  std::vector<std::uint16_t> pixel{static_cast<std::uint16_t>(rgb[2]), static_cast<std::uint16_t>(rgb[1]),
                                   static_cast<std::uint16_t>(rgb[0])};
  if (alpha) pixel.push_back(static_cast<std::uint16_t>(a));
  return pixel;
}

class TiffPictures : public ::testing::TestWithParam<std::pair<const char*, TiffContent>> {};

// Loads every row and every column of the file separately, so a fault that shows only at a strip
// or tile border, or at the last line, is still met. The first wrong line ends the test for that
// picture and is named in the message.
TEST_P(TiffPictures, EveryLineHoldsTheSamplesWritten) {
  const TiffContent& content = GetParam().second;
  const std::vector<std::byte> file = MakeTiff(content);
  const bool alpha = content.samples > Colours(content) && content.extra != EXTRASAMPLE_UNSPECIFIED;
  for (const SampleLine line : {SampleLine::row, SampleLine::column}) {
    const bool row = line == SampleLine::row;
    for (std::uint32_t index = 0; index < (row ? content.height : content.width); ++index) {
      const KeptLine got = LoadLine(file, {line, index});
      ASSERT_EQ(got.load.problem, LoadProblem::none);
      ASSERT_EQ(got.load.formatTag, kTiffFormatTag);
      ASSERT_EQ(got.depth, alpha ? 32 : 24);
      ASSERT_EQ(got.bitDepth, content.bits == 16 ? 16 : 8);
      EXPECT_EQ(got.load.width, content.width);
      EXPECT_EQ(got.load.height, content.height);
      std::vector<std::uint16_t> want;
      for (std::uint32_t at = 0; at < (row ? content.width : content.height); ++at) {
        // A column is expected from the top down here, as the index grows with y. The channels of
        // all pixels are joined into one flat list, three or four values to a pixel.
        const std::vector<std::uint16_t> pixel = row ? Expected(content, at, index) : Expected(content, index, at);
        want.insert(want.end(), pixel.begin(), pixel.end());
      }
      ASSERT_EQ(got.values, want) << (row ? "row " : "column ") << index;
    }
  }
}

// The first of each pair becomes part of the test's name, so it must be unique here and hold only
// letters, digits or underscores. Several sizes are chosen to leave a strip, a byte or a tile
// partly filled: 13 one-bit pixels, for instance, leave 3 bits unused at the end of each row.
INSTANTIATE_TEST_SUITE_P(
    Made, TiffPictures,
    ::testing::Values(
        std::pair{"grey8", TiffContent{.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1}},
        std::pair{"grey16Lzw", TiffContent{.photometric = PHOTOMETRIC_MINISBLACK, .bits = 16, .samples = 1,
                                           .compression = COMPRESSION_LZW}},
        std::pair{"grey16BigEndian", TiffContent{.photometric = PHOTOMETRIC_MINISBLACK, .bits = 16, .samples = 1,
                                                 .bigEndian = true}},
        // Bits below 8 pack pixels into bytes across the row's end padding.
        std::pair{"bilevelMinIsWhite", TiffContent{.width = 13, .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1,
                                                   .samples = 1, .compression = COMPRESSION_PACKBITS}},
        std::pair{"grey2", TiffContent{.width = 11, .photometric = PHOTOMETRIC_MINISBLACK, .bits = 2, .samples = 1}},
        std::pair{"grey4", TiffContent{.width = 9, .photometric = PHOTOMETRIC_MINISBLACK, .bits = 4, .samples = 1}},
        std::pair{"grey16MinIsWhite", TiffContent{.photometric = PHOTOMETRIC_MINISWHITE, .bits = 16, .samples = 1}},
        std::pair{"greyAlpha8", TiffContent{.photometric = PHOTOMETRIC_MINISBLACK, .samples = 2,
                                            .extra = EXTRASAMPLE_UNASSALPHA}},
        std::pair{"rgb8Deflate", TiffContent{.width = 40, .height = 9, .compression = COMPRESSION_ADOBE_DEFLATE,
                                             .rowsPerStrip = 4}},
        std::pair{"rgb8OneStrip", TiffContent{.width = 20, .height = 12, .compression = COMPRESSION_LZW,
                                              .rowsPerStrip = 12}},
        std::pair{"rgb16BigEndian", TiffContent{.bits = 16, .bigEndian = true}},
        std::pair{"rgb16Lzw", TiffContent{.bits = 16, .compression = COMPRESSION_LZW}},
        // A fourth sample that says nothing of itself is not alpha.
        std::pair{"rgbUnspecifiedExtra", TiffContent{.samples = 4}},
        std::pair{"rgba8", TiffContent{.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}},
        std::pair{"rgba8Associated", TiffContent{.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA}},
        std::pair{"rgba16Associated", TiffContent{.bits = 16, .samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA}},
        std::pair{"rgba16WithAnotherExtra", TiffContent{.bits = 16, .samples = 5, .extra = EXTRASAMPLE_UNASSALPHA}},
        std::pair{"palette8", TiffContent{.width = 300, .height = 3, .photometric = PHOTOMETRIC_PALETTE, .samples = 1}},
        std::pair{"palette4", TiffContent{.width = 15, .photometric = PHOTOMETRIC_PALETTE, .bits = 4, .samples = 1}},
        std::pair{"palette1", TiffContent{.width = 10, .photometric = PHOTOMETRIC_PALETTE, .bits = 1, .samples = 1}},
        // Tiles that the picture's right and bottom edges cut, and a tile
        // larger than the picture.
        std::pair{"rgb8Tiles", TiffContent{.width = 37, .height = 21, .compression = COMPRESSION_LZW, .tile = 16}},
        std::pair{"rgba16Tiles", TiffContent{.width = 33, .height = 17, .bits = 16, .samples = 4,
                                             .extra = EXTRASAMPLE_UNASSALPHA, .compression = COMPRESSION_ADOBE_DEFLATE,
                                             .tile = 16, .bigEndian = true}},
        std::pair{"grey16Tiles", TiffContent{.width = 20, .height = 40, .photometric = PHOTOMETRIC_MINISBLACK,
                                             .bits = 16, .samples = 1, .tile = 16}},
        std::pair{"palette8OneTile", TiffContent{.width = 5, .height = 3, .photometric = PHOTOMETRIC_PALETTE,
                                                 .samples = 1, .tile = 16}}),
    [](const auto& info) { return std::string(info.param.first); });

// The files are complete and written by libtiff itself, so the answer has to be unsupportedTiff
// and not damagedData. Some differ from a readable kind in one respect only: 2-bit grey is read in
// strips but refused in tiles, and a palette is read at up to 8 bits but not at 16.
TEST(TiffFiles, KindsItCannotReadAreSaidSo) {
  const struct {
    const char* name;
    TiffContent content;
  } cases[] = {
      {"RGB in planes", {.planar = PLANARCONFIG_SEPARATE}},
      {"floating-point samples", {.bits = 16, .sampleFormat = SAMPLEFORMAT_IEEEFP}},
      {"signed samples", {.sampleFormat = SAMPLEFORMAT_INT}},
      {"CMYK", {.photometric = PHOTOMETRIC_SEPARATED, .samples = 4}},
      {"4-bit RGB", {.bits = 4}},
      {"16-bit palette", {.photometric = PHOTOMETRIC_PALETTE, .bits = 16, .samples = 1}},
      {"2-bit grey in tiles", {.photometric = PHOTOMETRIC_MINISBLACK, .bits = 2, .samples = 1, .tile = 16}},
  };
  for (const auto& c : cases) {
    const KeptLine got = LoadLine(MakeTiff(c.content));
    EXPECT_EQ(got.load.problem, LoadProblem::unsupportedTiff) << c.name;
    // A refused picture reports no size, even though its directory states one.
    EXPECT_EQ(got.load.width, 0) << c.name;
  }
}

// A file cut anywhere in its pixel data or directory is damaged, never a
// picture with rows made up; the header alone is no picture of any size.
TEST(TiffFiles, ACutFileIsDamaged) {
  // One uncompressed strip, several compressed strips and a set of tiles, so that a cut meets each
  // way of storing the pixels.
  for (const TiffContent& content : {TiffContent{.width = 30, .height = 20, .rowsPerStrip = 20},
                                     TiffContent{.width = 30, .height = 20, .compression = COMPRESSION_LZW},
                                     TiffContent{.width = 40, .height = 40, .tile = 16}}) {
    const std::vector<std::byte> whole = MakeTiff(content);
    // The whole file has to load first; otherwise the failures below would prove nothing about the
    // cut.
    ASSERT_EQ(LoadLine(whole).load.problem, LoadProblem::none);
    // The cuts fall inside the 8-byte header, right after it, a little further on, halfway and one
    // byte before the end. libtiff puts the directory after the pixel data when it closes the
    // file, so even the shortest cut takes away something needed to read the picture.
    for (const std::size_t size : {std::size_t{4}, std::size_t{8}, std::size_t{100}, whole.size() / 2, whole.size() - 1}) {
      const std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      // Asks for the bottom row, which lies in the last strip or tile row, so a decoder cannot
      // succeed by stopping before the missing part.
      const KeptLine got = LoadLine(cut, Row(content.height - 1));
      EXPECT_EQ(got.load.problem, LoadProblem::damagedData) << "cut to " << size << " of " << whole.size();
    }
  }
  // Both byte orders' first bytes with nothing sensible after them.
  for (const std::vector<std::byte>& start : {Bytes({'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}),
                                              Bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}),
                                              Bytes({'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0})}) {
    // The first bytes are enough to take these for TIFF files, so the problem is damaged data and
    // not notAPicture.
    EXPECT_EQ(LoadLine(start).load.problem, LoadProblem::damagedData);
  }
}

TEST(TiffFiles, ItsColourProfileIsKept) {
  const std::vector<std::byte> profile = MakeColourProfile(kDisplayP3Space);
  const KeptLine got = LoadLine(MakeTiff({.profile = profile}));
  ASSERT_EQ(got.load.problem, LoadProblem::none);
  // The profile comes back byte for byte as it was put in the file, not rebuilt from its meaning.
  EXPECT_EQ(got.load.colourProfile, profile);
  EXPECT_EQ(got.load.profileFit, ProfileFit::fits);
  EXPECT_TRUE(LoadLine(MakeTiff({})).load.colourProfile.empty());
  EXPECT_EQ(LoadLine(MakeTiff({})).load.profileFit, ProfileFit::none);
  // Judged against the picture's own colours, as a PNG's and a JPEG's are.
  EXPECT_EQ(LoadLine(MakeTiff({.photometric = PHOTOMETRIC_MINISBLACK, .samples = 1, .profile = profile})).load.profileFit,
            ProfileFit::colourOnGrey);
  EXPECT_EQ(LoadLine(MakeTiff({.profile = MakeOtherProfile(OtherProfile::cmyk)})).load.profileFit, ProfileFit::cmyk);
}

// A band over a TIFF sums its rows as they come from the top; each sample
// against the mean of the pixels it takes, as the rows' own loads give
// them, in strips and in tiles, with alpha and at 16 bits.
TEST(TiffFiles, ABandIsTheMeanOfThePixelsItTakes) {
  const TiffContent contents[] = {
      {.width = 23, .height = 17},
      {.width = 37, .height = 21, .samples = 4, .extra = EXTRASAMPLE_UNASSALPHA, .tile = 16},
      {.width = 19, .height = 26, .bits = 16},
  };
  for (const TiffContent& content : contents) {
    const std::vector<std::byte> file = MakeTiff(content);
    std::vector<std::vector<LinePixel>> rows;
    // Loads each row without a band to serve as the reference. The parameterised test above checks
    // rows by themselves, so a mismatch here points to the band.
    for (std::uint32_t y = 0; y < content.height; ++y) rows.push_back(LoadSampledLine(file, Row(y)).line.pixels);
    const int bits = content.bits == 16 ? 16 : 8;
    const auto top = static_cast<std::uint16_t>((1u << bits) - 1);
    const std::int64_t width = content.width;
    const std::int64_t height = content.height;
    // Three directions of line, because the rows arrive from the top: a row's band draws on a few
    // of them for all its samples, while a column's or a slanting line's samples are spread over
    // many. Column 2 has just two columns to its left, so a band of 9 centred on it would overhang
    // the picture.
    SampleChoice row{SampleLine::row, 5};
    row.band = 6;
    SampleChoice column{SampleLine::column, 2};
    column.band = 9;
    SampleChoice straight;
    straight.line = SampleLine::straight;
    // Set from the size so that the line slants across each of the pictures; at 23 by 17 the four
    // numbers are 1, 15, 22 and 3.
    straight.ends = {1, height - 2, width - 1, 3};
    straight.band = 7;
    for (const SampleChoice& choice : {row, column, straight}) {
      for (const BandLight light : {BandLight::asStored, BandLight::linear}) {
        // The three widths differ, so the width is enough to tell which picture failed.
        SCOPED_TRACE("width " + std::to_string(width) + " line " + std::to_string(static_cast<int>(choice.line)) +
                     " light " + std::to_string(static_cast<int>(light)));
        // The positions lie sample by sample, each with points->band entries in a row: with a band
        // of 6, sample 2 owns entries 12 to 17. A flag beside each one says whether it falls
        // inside the picture.
        const std::optional<SamplePoints> points =
            BandAcross(*LinePoints(choice, width, height), choice.band, width, height);
        const LineLoad got = LoadSampledLine(file, choice, {light, false});
        ASSERT_EQ(got.problem, LoadProblem::none);
        ASSERT_EQ(static_cast<std::int64_t>(got.line.pixels.size()), points->samples);
        for (std::int64_t sample = 0; sample < points->samples; ++sample) {
          std::vector<BandPixel> band;
          for (std::int64_t k = 0; k < points->band; ++k) {
            const auto at = static_cast<std::size_t>(sample * points->band + k);
            // Positions outside the picture have no pixel in rows to look up. They are left out,
            // so the mean is taken over the remaining ones and not darkened by made-up black.
            if (!points->inside[at]) continue;
            const LinePixel& pixel = rows[static_cast<std::size_t>(points->points[at].y)][static_cast<std::size_t>(points->points[at].x)];
            band.push_back({pixel.red, pixel.green, pixel.blue, content.samples == 4 ? pixel.alpha : top});
          }
          // The mean has to be taken in the same light as the load, since averaging unequal pixels
          // as stored and in linear light gives different results.
          const BandPixel mean = *MeanOfBand(band, top, light);
          const LinePixel& pixel = got.line.pixels[static_cast<std::size_t>(sample)];
          // Without alpha both sides get the full value in its place, so only the colours decide
          // the comparison.
          EXPECT_EQ((BandPixel{pixel.red, pixel.green, pixel.blue, content.samples == 4 ? pixel.alpha : top}), mean)
              << "sample " << sample;
        }
      }
    }
  }
}

}  // namespace
}  // namespace huestrip::pictures
