#pragma once

// Helpers of the image tests: the conformance suites on disk, small PNG, BMP,
// icon and JPEG files and colour profiles made on the spot, and the pixels a
// load keeps.

#include <cstddef>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/picture_load.h"

namespace huestrip::pictures {

// The repository's test pictures: pngsuite/ and bmpsuite/.
std::filesystem::path TestData();
// The further third-party suites the build was configured with (icon
// samples in ico/, the BMP Suite's reference renderings), or an empty path.
std::filesystem::path ThirdPartySuites();
std::vector<std::byte> ReadWhole(const std::filesystem::path& path);
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& extension);

// A test name from a file name: letters and digits only.
std::string NameOf(const std::filesystem::path& path);

std::vector<std::byte> Bytes(std::initializer_list<int> values);

// Appends the low `count` bytes of `value`, lowest first; bytes beyond the
// fourth are 0.
void PutLittleEndian(std::vector<std::byte>& out, std::uint32_t value, int count);

// PNG files put together chunk by chunk. `rows` are the picture's rows
// without filter bytes; each gets filter 0.
struct PngChunk {
  std::string type;
  std::vector<std::byte> data;
};

std::vector<std::byte> PngChunkBytes(const PngChunk& chunk);
std::vector<std::byte> IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                int interlace = 0);
std::vector<std::byte> MakePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                               const std::vector<std::vector<std::byte>>& rows,
                               const std::vector<PngChunk>& extraChunks = {});

// BMP files with a 14-byte file header and an info header of 40 bytes;
// masks (for BI_BITFIELDS) right after it, then the palette, then the pixel
// data.
struct BmpContent {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks{};
  std::vector<std::uint32_t> palette{};  // 0x00RRGGBB
  std::vector<std::byte> pixelData{};
};

std::vector<std::byte> MakeBmp(const BmpContent& content);

// Icon files (type 1) and cursor files (type 2) with whole resources: a BMP
// entry has its info header, a full colour table up to 8 bits, its colour
// rows and its mask rows; a PNG entry is a PNG file of its size with alpha.
// A side of 256 is written as 0 in the directory, as icon files do. Every
// pixel is IconPixel's.
struct IconEntrySpec {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::uint16_t bitCount = 8;
  bool png = false;
  bool masked = false;      // some mask bits set (IconPixel says which); else every pixel shows
  bool alphaBytes = false;  // a 32-bit BMP entry's fourth bytes hold alpha; else they are 0
};

// Pixel (x, y) from the top of a made entry as blue, green, red and alpha,
// from the values MakeIcon writes: the colour table's entry or the stored
// channels, and the alpha of a PNG entry, of a 32-bit entry's fourth bytes,
// or 0 where the mask is set and 255 elsewhere.
std::array<std::uint8_t, 4> IconPixel(const IconEntrySpec& entry, std::uint32_t x, std::uint32_t y);

std::vector<std::byte> MakeIcon(const std::vector<IconEntrySpec>& entries, std::uint16_t type = 1);

// JPEG files made with libjpeg's own compressor from the samples given (rows
// from the top, `components` samples a pixel: 1 grey, 3 RGB, 4 CMYK), with a
// colour profile in APP2 segments when one is given.
struct JpegPicture {
  int width = 1;
  int height = 1;
  int components = 3;
  std::vector<std::uint8_t> samples{};
  int quality = 90;
  bool progressive = false;
  // Progressive scans without the refinements of the last bits, which
  // leaves the low bits of each coefficient out.
  bool lowBitsLeftOut = false;
  bool fullSampling = false;  // colours at every pixel (4:4:4), not every 2 x 2
  unsigned restartRows = 0;
  std::vector<std::byte> profile{};
};

std::vector<std::byte> EncodeJpeg(const JpegPicture& picture);

// An RGB space under the D65 white: its primaries' chromaticities and its
// curve, for a colour profile made with Little CMS.
struct ProfileSpace {
  const char* name;  // the profile's description
  std::array<double, 2> red, green, blue;
  double gamma;  // 0: the sRGB curve
};

inline constexpr std::array<double, 2> kD65{0.3127, 0.3290};
inline constexpr ProfileSpace kSrgbSpace{"sRGB", {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, 0};
inline constexpr ProfileSpace kAdobeSpace{"Adobe RGB (1998) compatible", {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06},
                                          563.0 / 256.0};
inline constexpr ProfileSpace kDisplayP3Space{"Display P3", {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, 0};

std::vector<std::byte> MakeColourProfile(const ProfileSpace& space);

// Profiles of other colours than a picture's RGB: their headers say what
// they are, which is all a picture's load reads of them.
enum class OtherProfile { grey, cmyk, lab, deviceLink, abstract };
std::vector<std::byte> MakeOtherProfile(OtherProfile kind);

// The Display P3 profile grown by a private tag of `extra` bytes: random
// ones, which zlib cannot shrink, or zeros, which it shrinks to almost
// nothing.
enum class Padding { random, zeros };
std::vector<std::byte> MakeLargeProfile(std::size_t extra, Padding padding);

// The iCCP chunk of a profile: a name, a 0, compression method 0 and the
// zlib stream.
PngChunk IccpChunk(const std::vector<std::byte>& profile);

// What a load keeps of one line, through the export's own sink: the
// decode's facts, and blue, green, red and, for a picture with alpha, alpha
// of each pixel along the line (left to right, or from the top down for a
// column).
struct KeptLine {
  PictureDecode load;
  int depth = 0;  // 24, or 32 with alpha; 0 when nothing was loaded
  int bitDepth = 0;  // of the line's channels: 8, or 16
  std::vector<std::uint8_t> bytes;     // 8 bits a channel, the high byte of 16
  std::vector<std::uint16_t> values;   // the same channels at the line's own depth
};

KeptLine LoadLine(std::span<const std::byte> data, const SampleChoice& sample = {});

SampleChoice Row(std::int64_t y);
SampleChoice Column(std::int64_t x);

}  // namespace huestrip::pictures
