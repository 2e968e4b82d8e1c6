/*
 * Builds picture files and colour profiles byte by byte in memory, and turns one decoded line back
 * into plain numbers to compare with them. The PNG, BMP and icon makers append fields to a growing
 * byte vector through the big- and little-endian helpers, while JPEGs come from libjpeg and
 * profiles from Little CMS. Icon pixels are computed from their coordinates by small formulas
 * shared by the writers and IconPixel, so expected and stored values cannot drift apart. A profile
 * can go into a PNG through IccpChunk and MakePng's extra chunks, or into a JPEG through
 * JpegPicture. LoadLine runs finished bytes through DecodePicture into a LineSink.
 */
#include "picture_files.h"

#include <cstdio>  // jpeglib.h wants FILE and size_t declared first

#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "image/line_sink.h"

// Pictures too large for memory must fail as a load, also under
// AddressSanitizer, whose allocator would otherwise stop the program. Options
// given in ASAN_OPTIONS still come on top of this.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace huestrip::pictures {

namespace fs = std::filesystem;

fs::path TestData() { return HUESTRIP_TEST_PICTURES; }
fs::path ThirdPartySuites() { return HUESTRIP_TESTDATA; }

// A file that cannot be opened gives an empty vector, because the stream iterator is then at its
// end from the start. Stream buffer iterators are used because they do not skip whitespace bytes.
std::vector<std::byte> ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::byte> data(bytes.size());
  std::transform(bytes.begin(), bytes.end(), data.begin(), [](char c) { return static_cast<std::byte>(c); });
  return data;
}

// Looks at the folder itself, not its subfolders, and compares the extension exactly, dot and case
// included. A missing folder or an error while stepping on ends the loop instead of throwing, so
// an empty list can also mean that the folder is absent.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == extension) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives the tests a stable order.
  std::sort(files.begin(), files.end());
  return files;
}

// Drops the last extension and turns each other character that is not a letter or digit into an
// underscore: "a-b.c.png" becomes "a_b_c". Two files whose names differ just in such characters
// get the same result.
std::string NameOf(const fs::path& path) {
  std::string name = path.stem().string();
  // The cast matters: isalnum is undefined for a negative char, which a non-ASCII file name can
  // contain.
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// Taking ints lets hex numbers and character literals stand in one list; each value keeps its low
// 8 bits.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (const int value : values) bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

namespace {

// Highest byte first, as PNG stores its numbers: 258 is appended as 0, 0, 1, 2.
void PutBigEndian(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>(value >> shift));
}

}  // namespace

// Lays out length, type, data and CRC. The type must have four characters, since the CRC's start
// and length count on that. The length field covers the data alone, so a chunk without data, such
// as IEND, has length 0 and takes 12 bytes.
std::vector<std::byte> PngChunkBytes(const PngChunk& chunk) {
  std::vector<std::byte> out;
  PutBigEndian(out, static_cast<std::uint32_t>(chunk.data.size()));
  for (const char c : chunk.type) out.push_back(static_cast<std::byte>(c));
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  // Skips the 4 length bytes, which the CRC does not cover. The pointer is used up while the
  // argument of the next call is evaluated, before appending can move the vector's storage.
  const auto* typeAndData = reinterpret_cast<const Bytef*>(out.data() + 4);
  PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, typeAndData, static_cast<uInt>(4 + chunk.data.size()))));
  return out;
}

std::vector<std::byte> IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                int interlace) {
  std::vector<std::byte> data;
  PutBigEndian(data, width);
  PutBigEndian(data, height);
  data.push_back(static_cast<std::byte>(bitDepth));
  data.push_back(static_cast<std::byte>(colourType));
  // Compression method and filter method; PNG defines just 0 for both. With the interlace byte
  // they bring the header to its 13 bytes.
  data.push_back(std::byte{0});
  data.push_back(std::byte{0});
  data.push_back(static_cast<std::byte>(interlace));
  return data;
}

// Nothing compares the rows with the width, height or depth, so a caller can also describe a file
// whose header and data disagree. Rows must already be packed for the bit depth: two RGB rows of 3
// pixels at 8 bits are 9 bytes each, and 20 bytes before compression.
std::vector<std::byte> MakePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                               const std::vector<std::vector<std::byte>>& rows,
                               const std::vector<PngChunk>& extraChunks) {
  std::vector<std::byte> raw;
  for (const auto& row : rows) {
    // The filter byte that starts each PNG row; 0 means the bytes follow unchanged.
    raw.push_back(std::byte{0});
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // The worst-case size goes in, and compress replaces it with the size really used. Without the
  // later resize, unused bytes would end up in IDAT.
  uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::byte> compressed(compressedSize);
  compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  compressed.resize(compressedSize);

  std::vector<std::byte> file = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  auto append = [&file](const PngChunk& chunk) {
    const std::vector<std::byte> bytes = PngChunkBytes(chunk);
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  append({"IHDR", IhdrData(width, height, bitDepth, colourType)});
  // Placed between IHDR and IDAT, where a palette or a colour profile has to stand.
  for (const PngChunk& chunk : extraChunks) append(chunk);
  append({"IDAT", compressed});
  append({"IEND", {}});
  return file;
}

void PutLittleEndian(std::vector<std::byte>& out, std::uint32_t value, int count) {
  // The test for i < 4 avoids shifting a 32-bit value by 32 or more, which is undefined. 0x1234
  // with a count of 2 gives 0x34, 0x12.
  for (int i = 0; i < count; ++i) out.push_back(i < 4 ? static_cast<std::byte>(value >> (8 * i)) : std::byte{0});
}

// The pixel data is copied as given, so the caller pads each row to a multiple of 4 bytes and puts
// the rows in file order.
std::vector<std::byte> MakeBmp(const BmpContent& content) {
  // Three masks and no palette, for example, put the pixels at 14 + 40 + 12 = 66. This must match
  // the order in which masks and palette are appended below.
  const std::uint32_t pixelOffset =
      static_cast<std::uint32_t>(14 + 40 + content.masks.size() * 4 + content.palette.size() * 4);
  std::vector<std::byte> out = Bytes({'B', 'M'});
  PutLittleEndian(out, static_cast<std::uint32_t>(pixelOffset + content.pixelData.size()), 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, pixelOffset, 4);
  PutLittleEndian(out, 40, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.width), 4);
  // The cast keeps the bits of a negative height, which is how a BMP says that its rows run from
  // the top down: -2 is stored as FE FF FF FF.
  PutLittleEndian(out, static_cast<std::uint32_t>(content.height), 4);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, content.bitCount, 2);
  PutLittleEndian(out, content.compression, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.pixelData.size()), 4);
  PutLittleEndian(out, 2835, 4);
  PutLittleEndian(out, 2835, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.palette.size()), 4);
  PutLittleEndian(out, 0, 4);
  for (const std::uint32_t mask : content.masks) PutLittleEndian(out, mask, 4);
  for (const std::uint32_t colour : content.palette) PutLittleEndian(out, colour, 4);
  out.insert(out.end(), content.pixelData.begin(), content.pixelData.end());
  // The decoder wants at least a whole file header and info header.
  while (out.size() < 54) out.push_back(std::byte{0});
  return out;
}

namespace {

// Blue, green, red and a reserved 0, each wrapped to 8 bits: index 10 gives 125, 147, 74. The
// factors are odd, so each of these channels takes a different value for each of 256 indices, and
// a wrong index always shows as a wrong colour.
std::array<std::uint8_t, 4> IconPalette(std::uint32_t index) {
  return {static_cast<std::uint8_t>(37 * index + 11), static_cast<std::uint8_t>(91 * index + 5),
          static_cast<std::uint8_t>(13 * index + 200), 0};
}

// The remainder keeps the index inside the colour table: at 4 bits, x = 15 and y = 2 give 21 % 16
// = 5.
std::uint32_t IconIndex(const IconEntrySpec& entry, std::uint32_t x, std::uint32_t y) {
  return (x + 3 * y) % (1u << entry.bitCount);
}

// Keeps 15 bits, five each for blue, green and red from the low end, and leaves the top bit clear.
std::uint32_t IconValue16(std::uint32_t x, std::uint32_t y) { return (x * 997 + y * 131) & 0x7FFF; }

// Sets every third pixel of a row, shifted from row to row: columns 0, 3, 6 in the top row and 1,
// 4, 7 in the next.
bool IconMaskBit(const IconEntrySpec& entry, std::uint32_t x, std::uint32_t y) {
  return entry.masked && (x + 2 * y) % 3 == 0;
}

// The stored channels of a 24- or 32-bit entry, blue first; the fourth is
// the 32-bit entry's alpha byte.
std::array<std::uint8_t, 4> IconChannels(const IconEntrySpec& entry, std::uint32_t x, std::uint32_t y) {
  const auto alpha = static_cast<std::uint8_t>(entry.alphaBytes ? (x * 29 + y * 3) & 255 : 0);
  return {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x + y * 11),
          static_cast<std::uint8_t>(x * x + y), alpha};
}

// An icon's bitmap has no 14-byte file header; it starts at the info header. The pixel formulas
// count y from the top, so both row loops turn the file row round before calling them.
std::vector<std::byte> IconBitmapResource(const IconEntrySpec& entry) {
  std::vector<std::byte> resource;
  PutLittleEndian(resource, 40, 4);
  PutLittleEndian(resource, entry.width, 4);
  PutLittleEndian(resource, entry.height * 2, 4);  // colour and mask rows
  PutLittleEndian(resource, 1, 2);
  PutLittleEndian(resource, entry.bitCount, 2);
  // Sixteen bytes are written so far; the resize fills the rest of the 40-byte header with zeros,
  // among them the compression field, where 0 means uncompressed.
  resource.resize(40);
  if (entry.bitCount <= 8) {
    for (std::uint32_t index = 0; index < (1u << entry.bitCount); ++index) {
      for (const std::uint8_t byte : IconPalette(index)) resource.push_back(static_cast<std::byte>(byte));
    }
  }
  // Rounds the row's bits up to whole 32-bit units: 17 pixels at 4 bits are 68 bits, so 12 bytes.
  // The mask row below does the same with one bit a pixel, giving 4 bytes for 17 pixels.
  const std::size_t colourRow = (entry.width * entry.bitCount + 31) / 32 * 4;
  const std::size_t maskRow = (entry.width + 31) / 32 * 4;
  // Rows bottom row first, pixels packed from the high bits of each byte.
  for (std::uint32_t fileRow = 0; fileRow < entry.height; ++fileRow) {
    const std::uint32_t y = entry.height - 1 - fileRow;
    std::vector<std::byte> row(colourRow);
    for (std::uint32_t x = 0; x < entry.width; ++x) {
      if (entry.bitCount <= 8) {
        const std::uint32_t bit = x * entry.bitCount;
        // Puts the leftmost pixel in the highest bits: at 4 bits, x = 0 is shifted by 4 and x = 1
        // by 0. This needs a depth that divides 8, so that no pixel crosses a byte.
        const unsigned shift = 8 - entry.bitCount - bit % 8;
        row[bit / 8] |= static_cast<std::byte>(IconIndex(entry, x, y) << shift);
      } else if (entry.bitCount == 16) {
        row[x * 2] = static_cast<std::byte>(IconValue16(x, y) & 255);
        row[x * 2 + 1] = static_cast<std::byte>(IconValue16(x, y) >> 8);
      } else {
        const std::array<std::uint8_t, 4> channels = IconChannels(entry, x, y);
        // A 24-bit entry stops after three bytes and so leaves the alpha out.
        for (std::uint32_t byte = 0; byte < entry.bitCount / 8u; ++byte)
          row[x * entry.bitCount / 8 + byte] = static_cast<std::byte>(channels[byte]);
      }
    }
    resource.insert(resource.end(), row.begin(), row.end());
  }
  // The mask rows are written even when no bit is set, because the doubled height in the header
  // promises them.
  for (std::uint32_t fileRow = 0; fileRow < entry.height; ++fileRow) {
    std::vector<std::byte> row(maskRow);
    for (std::uint32_t x = 0; x < entry.width; ++x)
      if (IconMaskBit(entry, x, entry.height - 1 - fileRow)) row[x / 8] |= static_cast<std::byte>(0x80 >> (x % 8));
    resource.insert(resource.end(), row.begin(), row.end());
  }
  return resource;
}

std::vector<std::byte> IconPngResource(const IconEntrySpec& entry) {
  std::vector<std::vector<std::byte>> rows;
  for (std::uint32_t y = 0; y < entry.height; ++y) {
    std::vector<std::byte> row;
    for (std::uint32_t x = 0; x < entry.width; ++x) {
      const std::array<std::uint8_t, 4> pixel = IconPixel(entry, x, y);
      // IconPixel gives blue first while PNG stores red, green, blue, alpha, so channels 0 and 2
      // change places.
      for (const std::size_t channel : {2, 1, 0, 3}) row.push_back(static_cast<std::byte>(pixel[channel]));
    }
    rows.push_back(row);
  }
  return MakePng(entry.width, entry.height, 8, 6, rows);
}

}  // namespace

std::array<std::uint8_t, 4> IconPixel(const IconEntrySpec& entry, std::uint32_t x, std::uint32_t y) {
  if (entry.png) {
    return {static_cast<std::uint8_t>(x * 3 + y * 7), static_cast<std::uint8_t>(y * 9),
            static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>(x * 17 + y * 23)};
  }
  std::array<std::uint8_t, 4> pixel{};
  if (entry.bitCount <= 8) {
    pixel = IconPalette(IconIndex(entry, x, y));
  } else if (entry.bitCount == 16) {
    const std::uint32_t value = IconValue16(x, y);
    // Each 5-bit channel is widened by a shift, so the full value 31 becomes 248, not 255. At x =
    // 1, y = 1 the stored value is 1128, which gives blue 64, green 24 and red 8.
    pixel = {static_cast<std::uint8_t>((value & 31) << 3), static_cast<std::uint8_t>(((value >> 5) & 31) << 3),
             static_cast<std::uint8_t>(((value >> 10) & 31) << 3), 0};
  } else {
    pixel = IconChannels(entry, x, y);
  }
  // Replaces the fourth byte from the table or the channels with the mask's verdict. Where a
  // 32-bit entry holds its own alpha, that stays and the mask has no say.
  if (!(entry.bitCount == 32 && entry.alphaBytes)) pixel[3] = IconMaskBit(entry, x, y) ? 0 : 255;
  return pixel;
}

// The resources are built first because the directory, which comes before them in the file, needs
// their sizes and offsets.
std::vector<std::byte> MakeIcon(const std::vector<IconEntrySpec>& entries, std::uint16_t type) {
  std::vector<std::vector<std::byte>> resources;
  for (const IconEntrySpec& entry : entries)
    resources.push_back(entry.png ? IconPngResource(entry) : IconBitmapResource(entry));
  std::vector<std::byte> out;
  PutLittleEndian(out, 0, 2);
  PutLittleEndian(out, type, 2);
  PutLittleEndian(out, static_cast<std::uint32_t>(entries.size()), 2);
  // The first resource follows the 6-byte header and 16 bytes for each entry, so at 38 with two
  // entries. The offset then grows by each resource's size, which holds because they are appended
  // in the same order without gaps.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutLittleEndian(out, entries[i].width & 0xFF, 1);
    PutLittleEndian(out, entries[i].height & 0xFF, 1);
    PutLittleEndian(out, 0, 2);  // colour count, reserved
    PutLittleEndian(out, 1, 2);  // planes
    // A PNG entry is always written as RGBA, so its own bitCount is ignored here.
    PutLittleEndian(out, entries[i].png ? 32 : entries[i].bitCount, 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(resources[i].size()), 4);
    PutLittleEndian(out, offset, 4);
    offset += static_cast<std::uint32_t>(resources[i].size());
  }
  for (const auto& resource : resources) out.insert(out.end(), resource.begin(), resource.end());
  return out;
}

// The order of the libjpeg calls matters: the colour space is set before the defaults, which are
// derived from it, and quality, sampling and scans come after, or the defaults would overwrite
// them. The profile has to be written between the start and the first row.
std::vector<std::byte> EncodeJpeg(const JpegPicture& picture) {
  jpeg_compress_struct compress{};
  jpeg_error_mgr errors{};
  compress.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compress);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself and may replace it as it grows. Buffer
  // and size are final after jpeg_finish_compress, and the memory is ours to free.
  jpeg_mem_dest(&compress, &buffer, &size);
  compress.image_width = static_cast<JDIMENSION>(picture.width);
  compress.image_height = static_cast<JDIMENSION>(picture.height);
  compress.input_components = picture.components;
  compress.in_color_space = picture.components == 1 ? JCS_GRAYSCALE : picture.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&compress);
  jpeg_set_quality(&compress, picture.quality, TRUE);
  compress.restart_in_rows = static_cast<int>(picture.restartRows);
  if (picture.fullSampling && picture.components == 3)
    for (int i = 0; i < 3; ++i) compress.comp_info[i].h_samp_factor = compress.comp_info[i].v_samp_factor = 1;
  if (picture.progressive) jpeg_simple_progression(&compress);
  // Declared out here because the compressor keeps a pointer into it until it has finished.
  std::vector<jpeg_scan_info> scans;
  if (picture.progressive && picture.lowBitsLeftOut) {
    // A scan with Ah equal to 0 sends its coefficient bits for the first time; the others refine
    // earlier scans by one more bit and are dropped.
    for (int i = 0; i < compress.num_scans; ++i)
      if (compress.scan_info[i].Ah == 0) scans.push_back(compress.scan_info[i]);
    compress.scan_info = scans.data();
    compress.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&compress, TRUE);
  if (!picture.profile.empty()) {
    jpeg_write_icc_profile(&compress, reinterpret_cast<const JOCTET*>(picture.profile.data()),
                           static_cast<unsigned>(picture.profile.size()));
  }
  // A copy, because libjpeg takes rows that are not const, and because it is brought to the exact
  // size: missing samples become 0 and surplus ones are cut off.
  std::vector<std::uint8_t> samples = picture.samples;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width * picture.components);
  samples.resize(rowBytes * static_cast<std::size_t>(picture.height));
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the next row.
  while (compress.next_scanline < compress.image_height) {
    JSAMPROW row = samples.data() + compress.next_scanline * rowBytes;
    jpeg_write_scanlines(&compress, &row, 1);
  }
  jpeg_finish_compress(&compress);
  jpeg_destroy_compress(&compress);
  std::vector<std::byte> file(reinterpret_cast<std::byte*>(buffer), reinterpret_cast<std::byte*>(buffer) + size);
  std::free(buffer);
  return file;
}

namespace {

// Takes over the profile and closes it, so callers must not use the handle afterwards. The first
// save, without a buffer, just reports the size needed.
std::vector<std::byte> SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::byte> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace

std::vector<std::byte> MakeOtherProfile(OtherProfile kind) {
  switch (kind) {
    case OtherProfile::grey: {
      cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
      cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
      // The profile holds its own copy of the curve, so ours can go before the profile is saved.
      cmsFreeToneCurve(curve);
      return SavedProfile(profile);
    }
    case OtherProfile::cmyk: {
      // A Lab profile relabelled: a CMYK printer's profile in its header.
      cmsHPROFILE profile = cmsCreateLab4Profile(nullptr);
      cmsSetDeviceClass(profile, cmsSigOutputClass);
      cmsSetColorSpace(profile, cmsSigCmykData);
      return SavedProfile(profile);
    }
    case OtherProfile::lab: {
      cmsHPROFILE profile = cmsCreateLab4Profile(nullptr);
      // Little CMS makes its Lab profile an abstract one, so the class is changed here and left
      // alone in the abstract case below.
      cmsSetDeviceClass(profile, cmsSigColorSpaceClass);
      return SavedProfile(profile);
    }
    case OtherProfile::deviceLink: return SavedProfile(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300));
    case OtherProfile::abstract: return SavedProfile(cmsCreateLab4Profile(nullptr));
  }
  return {};
}

std::vector<std::byte> MakeLargeProfile(std::size_t extra, Padding padding) {
  const std::vector<std::byte> base = MakeColourProfile(kDisplayP3Space);
  cmsHPROFILE profile = cmsOpenProfileFromMem(base.data(), static_cast<cmsUInt32Number>(base.size()));
  std::vector<std::uint8_t> tag(extra, 0);
  if (padding == Padding::random) {
    // A fixed start makes the same bytes on each run. The top byte of the state is taken because
    // the low bits of such a generator repeat after short cycles.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : tag) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
  }
  cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x7A7A7A7A), tag.data(), static_cast<cmsUInt32Number>(tag.size()));
  return SavedProfile(profile);
}

PngChunk IccpChunk(const std::vector<std::byte>& profile) {
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  std::vector<std::byte> data{std::byte{'P'}, std::byte{'3'}, std::byte{0}, std::byte{0}};
  std::vector<Bytef> packed(size);
  compress(packed.data(), &size, reinterpret_cast<const Bytef*>(profile.data()), static_cast<uLong>(profile.size()));
  // Copies just the bytes compress used, not the whole worst-case buffer.
  for (uLongf i = 0; i < size; ++i) data.push_back(static_cast<std::byte>(packed[i]));
  return {"iCCP", data};
}

std::vector<std::byte> MakeColourProfile(const ProfileSpace& space) {
  const cmsCIExyY white{kD65[0], kD65[1], 1.0};
  const cmsCIExyYTRIPLE primaries{{space.red[0], space.red[1], 1.0},
                                  {space.green[0], space.green[1], 1.0},
                                  {space.blue[0], space.blue[1], 1.0}};
  // The sRGB curve as Little CMS's parametric type 4.
  const cmsFloat64Number srgbCurve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  // A gamma of 0 chooses the sRGB curve: a straight line, x / 12.92, below 0.04045 and a power of
  // 2.4 above it.
  cmsToneCurve* curve =
      space.gamma > 0 ? cmsBuildGamma(nullptr, space.gamma) : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  // One curve serves all three channels, so it is freed once at the end, not three times.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", space.name);
  // Replaces the description that Little CMS gives a new RGB profile with the space's own name.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::byte> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsMLUfree(description);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

// On a failed load the problem is in `load`, both lists are empty and the depths stay 0. Otherwise
// `bytes` and `values` run in step, with 3 entries a pixel, or 4 with alpha.
KeptLine LoadLine(std::span<const std::byte> data, const SampleChoice& sample) {
  KeptLine kept;
  LineSink sink(sample);
  kept.load = DecodePicture(data, sink);
  if (kept.load.problem != LoadProblem::none) return kept;
  // The line is taken after the decode, whose result tells the sink whether the picture has alpha.
  const SampledLine line = sink.TakeLine(kept.load.hasAlpha);
  kept.depth = line.hasAlpha ? 32 : 24;
  kept.bitDepth = line.bitDepth;
  // The line runs from the bottom up for a column; the tests read it down.
  // The bytes are the 8 bits the plain export writes, the high byte of a
  // 16-bit channel.
  const bool column = line.line == SampleLine::column;
  for (std::size_t step = 0; step < line.pixels.size(); ++step) {
    // For a column of 3 pixels the steps 0, 1, 2 read the indices 2, 1, 0; a row is read as it
    // stands.
    const LinePixel& pixel = line.pixels[column ? line.pixels.size() - 1 - step : step];
    for (const std::uint16_t channel : {pixel.blue, pixel.green, pixel.red}) {
      kept.bytes.push_back(static_cast<std::uint8_t>(EightBitChannel(channel, line.bitDepth)));
      kept.values.push_back(channel);
    }
    if (line.hasAlpha) {
      kept.bytes.push_back(static_cast<std::uint8_t>(EightBitChannel(pixel.alpha, line.bitDepth)));
      kept.values.push_back(pixel.alpha);
    }
  }
  return kept;
}

// The position is passed on unchecked in both helpers, so a test can also ask for a line outside
// the picture.
SampleChoice Row(std::int64_t y) { return {SampleLine::row, y}; }
SampleChoice Column(std::int64_t x) { return {SampleLine::column, x}; }

}  // namespace huestrip::pictures
