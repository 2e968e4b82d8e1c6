/*
 * Collects the parts of a PNG that matter for its pixels, inflates the image data in one go and
 * rebuilds the picture pass by pass. The header decides how many raw bytes the passes need, and
 * that sum must match the later walk over the same passes byte for byte. Within a pass all filters
 * are undone in place before any sample is read, then each pixel is converted and put at its place
 * in the finished picture. A picture without interlacing runs through the same loop as one pass
 * with steps of 1.
 */
#include "reference_png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace huestrip::pictures {
namespace {

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  bool interlaced = false;
};

struct Chunks {
  Header header;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> transparency;
  bool hasTransparency = false;
  std::vector<std::uint8_t> imageData;
};

std::uint32_t BigEndian32(const std::uint8_t* at) {
  // Each byte is widened before its shift: a plain uint8_t would become a signed int, and a first
  // byte of 128 or more would not fit it after the shift by 24.
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

std::optional<Chunks> ReadChunks(std::span<const std::byte> file) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (file.size() < 8 || std::memcmp(bytes, kSignature.data(), 8) != 0) return std::nullopt;
  Chunks chunks;
  std::size_t at = 8;
  // Besides its data a chunk takes 12 bytes: length, type and checksum. This condition also keeps
  // the subtraction in the length check from wrapping below zero.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = BigEndian32(bytes + at);
    const std::string type(reinterpret_cast<const char*>(bytes + at + 4), 4);
    if (length > file.size() - at - 12) return std::nullopt;
    const std::uint8_t* data = bytes + at + 8;
    if (type == "IHDR" && length == 13) {
      chunks.header = {BigEndian32(data), BigEndian32(data + 4), data[8], data[9], data[12] == 1};
    } else if (type == "PLTE") {
      chunks.palette.assign(data, data + length);
    } else if (type == "tRNS") {
      chunks.transparency.assign(data, data + length);
      chunks.hasTransparency = true;
    } else if (type == "IDAT") {
      // One zlib stream may be split over several chunks at any byte, so the pieces are joined in
      // file order before inflating.
      chunks.imageData.insert(chunks.imageData.end(), data, data + length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  // A width of 0 also stands for a header that never came, since the field starts at 0.
  if (chunks.header.width == 0) return std::nullopt;
  return chunks;
}

// Samples per pixel; a palette index counts as one. The 0 for an unknown type makes
// DecodeReferencePng give up before it works out any size.
int Channels(int colourType) {
  switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

struct Pass {
  std::uint32_t x0, y0, dx, dy;
};
// First column, first row, column step and row step of each pass: the second takes columns 4, 12,
// 20 and so on of rows 0, 8, 16. The order is that of the raw data and must stay.
constexpr std::array<Pass, 7> kAdam7{{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
constexpr std::array<Pass, 1> kWhole{{{0, 0, 1, 1}}};

std::uint32_t PassSize(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  // Rounds up, as a started step still holds a pixel: size 9, start 4, step 8 gives 12 / 8 = 1.
  // The test keeps the unsigned subtraction from wrapping when the pass begins past the edge.
  return size > start ? (size - start + step - 1) / step : 0;
}

std::optional<std::vector<std::uint8_t>> Inflate(const std::vector<std::uint8_t>& compressed, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // A filled output is what counts. Z_BUF_ERROR is accepted because zlib may report it when the
  // output is full before the stream's end; data that runs out early leaves avail_out above 0 and
  // is refused.
  const bool complete = stream.avail_out == 0 && (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR);
  inflateEnd(&stream);
  if (!complete) return std::nullopt;
  return out;
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  // Ties go to a, then b, then c, and the order must match the encoder's. For a = 10, b = 20, c =
  // 10, p is 20 and the distances are 10, 0, 10, so b is taken.
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the filter of each row in place; `rows` holds filter byte + row.
bool Unfilter(std::uint8_t* rows, std::size_t rowBytes, std::uint32_t height, std::size_t pixelBytes) {
  // Zeros stand in for the row above the first one. Each pass has its own call, so no pass filters
  // against the last row of another.
  std::vector<std::uint8_t> previous(rowBytes, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows + y * (rowBytes + 1);
    const int filter = row[0];
    std::uint8_t* line = row + 1;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // The bytes to the left are already restored, because the row is undone in place from its
      // start; the filters count on that.
      const int left = i >= pixelBytes ? line[i - pixelBytes] : 0;
      const int up = previous[i];
      const int upLeft = i >= pixelBytes ? previous[i - pixelBytes] : 0;
      int add = 0;
      switch (filter) {
        case 0: break;
        case 1: add = left; break;
        case 2: add = up; break;
        // The sum is an int, so 200 and 100 average to 150 instead of wrapping first.
        case 3: add = (left + up) / 2; break;
        case 4: add = Paeth(left, up, upLeft); break;
        default: return false;
      }
      // The cast keeps the sum modulo 256, as the filters need: 250 + 10 gives 4.
      line[i] = static_cast<std::uint8_t>(line[i] + add);
    }
    std::memcpy(previous.data(), line, rowBytes);
  }
  return true;
}

unsigned Sample(const std::uint8_t* line, std::uint32_t x, int channel, int channels, int bitDepth) {
  if (bitDepth == 16) {
    const std::uint8_t* at = line + (x * channels + channel) * 2;
    return (unsigned{at[0]} << 8) | at[1];
  }
  if (bitDepth == 8) return line[x * channels + channel];
  // Small samples are packed from the high bit down, and valid files have them only with one
  // channel, so the channel plays no part. At 2 bits, x = 5 starts at bit 10: byte 1, shifted
  // right by 8 - 2 - 2 = 4.
  const std::uint32_t bit = x * bitDepth;
  return (line[bit / 8] >> (8 - bitDepth - bit % 8)) & ((1u << bitDepth) - 1);
}

std::uint8_t ToEightBits(unsigned sample, int bitDepth) {
  if (bitDepth == 16) return static_cast<std::uint8_t>(sample >> 8);
  // Exact for 1, 2, 4 and 8 bits, whose largest values 1, 3, 15 and 255 all divide 255: a 4-bit 7
  // becomes 119.
  return static_cast<std::uint8_t>(sample * 255 / ((1u << bitDepth) - 1));
}

unsigned TransparencySample(const Chunks& chunks, int index) {
  return (unsigned{chunks.transparency[index * 2]} << 8) | chunks.transparency[index * 2 + 1];
}

// One pixel as blue, green, red, alpha.
std::array<std::uint8_t, 4> Convert(const Chunks& chunks, const std::uint8_t* line, std::uint32_t x) {
  const Header& h = chunks.header;
  const int channels = Channels(h.colourType);
  std::array<unsigned, 4> s{};
  for (int c = 0; c < channels; ++c) s[c] = Sample(line, x, c, channels, h.bitDepth);
  const int depth = h.bitDepth;
  switch (h.colourType) {
    case 0: {
      const std::uint8_t grey = ToEightBits(s[0], depth);
      // The stored sample is compared, not the 8-bit one: two 16-bit greys with the same high byte
      // can differ, and only the exact match is clear.
      const bool clear = chunks.hasTransparency && s[0] == TransparencySample(chunks, 0);
      return {grey, grey, grey, static_cast<std::uint8_t>(clear ? 0 : 255)};
    }
    case 2: {
      const bool clear = chunks.hasTransparency && s[0] == TransparencySample(chunks, 0) &&
                         s[1] == TransparencySample(chunks, 1) && s[2] == TransparencySample(chunks, 2);
      return {ToEightBits(s[2], depth), ToEightBits(s[1], depth), ToEightBits(s[0], depth),
              static_cast<std::uint8_t>(clear ? 0 : 255)};
    }
    case 3: {
      const unsigned index = s[0];
      // The alpha list may be shorter than the palette; entries past its end are opaque.
      const std::uint8_t alpha = index < chunks.transparency.size() ? chunks.transparency[index] : 255;
      // An index past the palette gives black. With 6 palette bytes, index 1 ends at byte 5 and
      // fits, while index 2 would need byte 8.
      if (index * 3 + 2 >= chunks.palette.size()) return {0, 0, 0, alpha};
      return {chunks.palette[index * 3 + 2], chunks.palette[index * 3 + 1], chunks.palette[index * 3], alpha};
    }
    case 4: {
      const std::uint8_t grey = ToEightBits(s[0], depth);
      return {grey, grey, grey, ToEightBits(s[1], depth)};
    }
    default:
      return {ToEightBits(s[2], depth), ToEightBits(s[1], depth), ToEightBits(s[0], depth), ToEightBits(s[3], depth)};
  }
}

// A 16-bit pixel at its full depth, blue, green, red, alpha.
std::array<std::uint16_t, 4> ConvertSixteen(const Chunks& chunks, const std::uint8_t* line, std::uint32_t x) {
  const int colourType = chunks.header.colourType;
  const int channels = Channels(colourType);
  std::array<std::uint16_t, 4> s{};
  for (int c = 0; c < channels; ++c) s[c] = static_cast<std::uint16_t>(Sample(line, x, c, channels, 16));
  bool clear = chunks.hasTransparency;
  // Grey has one value to match, colour three, and a single mismatch makes the pixel opaque. Types
  // 4 and 6 ignore the outcome and take alpha from their own sample.
  for (int c = 0; c < (colourType == 0 ? 1 : 3) && clear; ++c) clear = s[c] == TransparencySample(chunks, c);
  const std::uint16_t opaque = clear ? 0 : 65535;
  switch (colourType) {
    case 0: return {s[0], s[0], s[0], opaque};
    case 2: return {s[2], s[1], s[0], opaque};
    case 4: return {s[0], s[0], s[0], s[1]};
    default: return {s[2], s[1], s[0], s[3]};
  }
}

}  // namespace

std::optional<ReferencePicture> DecodeReferencePng(std::span<const std::byte> file) {
  const std::optional<Chunks> chunks = ReadChunks(file);
  if (!chunks) return std::nullopt;
  const Header& h = chunks->header;
  const int channels = Channels(h.colourType);
  if (channels == 0) return std::nullopt;
  const std::size_t bitsPerPixel = static_cast<std::size_t>(channels) * h.bitDepth;
  // The filters look back one whole pixel, but at least one byte: 1-bit grey gives 1 / 8 = 0 and
  // is raised to 1.
  const std::size_t pixelBytes = std::max<std::size_t>(1, bitsPerPixel / 8);
  const std::span<const Pass> passes = h.interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole);

  std::size_t rawSize = 0;
  for (const Pass& pass : passes) {
    const std::uint32_t w = PassSize(h.width, pass.x0, pass.dx);
    const std::uint32_t rows = PassSize(h.height, pass.y0, pass.dy);
    // Each row is rounded up to whole bytes and led by its filter byte: 9 pixels of 1 bit take 2 +
    // 1. A pass without columns has no filter bytes either, so it must add nothing.
    if (w != 0) rawSize += rows * ((w * bitsPerPixel + 7) / 8 + 1);
  }
  std::optional<std::vector<std::uint8_t>> raw = Inflate(chunks->imageData, rawSize);
  if (!raw) return std::nullopt;

  ReferencePicture picture;
  picture.width = h.width;
  picture.height = h.height;
  picture.depth = (h.colourType == 4 || h.colourType == 6 || chunks->hasTransparency) ? 32 : 24;
  const int outBytes = picture.depth / 8;
  picture.pixels.assign(static_cast<std::size_t>(h.width) * h.height * outBytes, 0);
  if (h.bitDepth == 16) picture.sixteen.assign(static_cast<std::size_t>(h.width) * h.height * 4, 0);

  std::uint8_t* at = raw->data();
  for (const Pass& pass : passes) {
    const std::uint32_t w = PassSize(h.width, pass.x0, pass.dx);
    const std::uint32_t rows = PassSize(h.height, pass.y0, pass.dy);
    if (w == 0 || rows == 0) continue;
    const std::size_t rowBytes = (w * bitsPerPixel + 7) / 8;
    if (!Unfilter(at, rowBytes, rows, pixelBytes)) return std::nullopt;
    for (std::uint32_t y = 0; y < rows; ++y) {
      const std::uint8_t* line = at + y * (rowBytes + 1) + 1;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::array<std::uint8_t, 4> pixel = Convert(*chunks, line, x);
        const std::size_t outX = pass.x0 + x * pass.dx;
        const std::size_t outY = pass.y0 + y * pass.dy;
        // Alpha comes last in the converted pixel, so copying 3 bytes for a 24-bit picture simply
        // leaves it out.
        std::memcpy(picture.pixels.data() + (outY * h.width + outX) * outBytes, pixel.data(), outBytes);
        if (h.bitDepth == 16) {
          const std::array<std::uint16_t, 4> full = ConvertSixteen(*chunks, line, x);
          std::copy(full.begin(), full.end(), picture.sixteen.begin() + static_cast<std::ptrdiff_t>((outY * h.width + outX) * 4));
        }
      }
    }
    at += rows * (rowBytes + 1);
  }
  return picture;
}

}  // namespace huestrip::pictures
