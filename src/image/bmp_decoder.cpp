#include "image/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "image/byte_reader.h"
#include "image/image_record.h"
#include "image/loader.h"

namespace huestrip {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kSmallestBmp = 54;
constexpr std::uint64_t kMaskOffset = 54;  // where BI_BITFIELDS masks lie, in or after the info header

// The old 12-byte core header, and the Windows info headers of 40 bytes and
// up; every other size between 16 and 64 is the second OS/2 header.
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kAlphaBitfields = 6,
};

// One colour channel of a 16- or 32-bit pixel.
struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

struct Bgr {
  std::uint8_t blue = 0;
  std::uint8_t green = 0;
  std::uint8_t red = 0;
};

// What the decoder needs of the file header (14 bytes: "BM", file size (4),
// two reserved words (2 + 2), pixel data offset (4)) and the info header
// that follows it (size (4), width (4), height (4), planes (2), bit count
// (2), compression (4), image size (4), resolutions (4 + 4), colours used
// (4), important colours (4); the core header has 2-byte width and height
// and ends after the bit count).
struct BmpHeader {
  std::uint64_t pixelOffset = 0;
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // always positive
  bool topDown = false;     // rows stored top row first
  int bitCount = 0;
  std::uint32_t compression = kRgb;
  std::array<ChannelMask, 4> masks{};  // red, green, blue, alpha; for BI_BITFIELDS only
  std::uint64_t paletteOffset = 0;
  std::uint64_t paletteEntries = 0;
  std::uint64_t paletteEntrySize = 4;  // blue, green, red, reserved; 3 bytes in the core header
};

bool IsWindowsInfoHeader(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

std::optional<ChannelMask> MakeChannelMask(std::uint32_t mask) {
  if (mask == 0) return ChannelMask{};
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  // Only a run of adjacent bits makes a channel.
  if ((mask >> shift) != (bits == 32 ? ~0u : (1u << bits) - 1)) return std::nullopt;
  return ChannelMask{mask, shift, bits};
}

// Reads the channel masks of a BI_BITFIELDS picture; an alpha mask only
// where the header has room for one.
bool ReadMasks(std::span<const std::byte> data, BmpHeader& header) {
  const bool hasAlpha = header.compression == kAlphaBitfields || header.headerSize >= 56;
  ByteReader reader(data, kMaskOffset);
  for (int channel = 0; channel < (hasAlpha ? 4 : 3); ++channel) {
    const auto mask = reader.ReadU32Le();
    if (!mask) return false;
    const std::optional<ChannelMask> channelMask = MakeChannelMask(*mask);
    if (!channelMask) return false;
    header.masks[channel] = *channelMask;
  }
  return true;
}

bool ReadSize(std::span<const std::byte> data, BmpHeader& header) {
  ByteReader reader(data, kFileHeaderSize + 4);
  std::int64_t height = 0;
  if (header.headerSize == kCoreHeaderSize) {
    const auto width = reader.ReadU16Le();
    const auto storedHeight = reader.ReadU16Le();
    if (!width || !storedHeight) return false;
    header.width = *width;
    height = *storedHeight;
  } else {
    const auto width = reader.ReadI32Le();
    const auto storedHeight = reader.ReadI32Le();
    if (!width || !storedHeight) return false;
    header.width = *width;
    height = *storedHeight;
  }
  header.topDown = height < 0;
  header.height = height < 0 ? -height : height;
  return header.width > 0 && header.height > 0;
}

// Bit count and compression, and whether this decoder can decode the pair.
bool ReadFormat(std::span<const std::byte> data, BmpHeader& header) {
  const bool core = header.headerSize == kCoreHeaderSize;
  ByteReader reader(data, kFileHeaderSize + (core ? 10 : 14));
  const auto bitCount = reader.ReadU16Le();
  if (!bitCount) return false;
  header.bitCount = *bitCount;
  if (!core && header.headerSize >= 20) {
    const auto compression = reader.ReadU32Le();
    if (!compression) return false;
    header.compression = *compression;
  }
  // The second OS/2 header uses 3 and 4 for Huffman and 24-bit run lengths.
  if (!core && !IsWindowsInfoHeader(header.headerSize) && header.compression > kRle4) return false;
  switch (header.compression) {
    case kRgb:
      return header.bitCount == 1 || header.bitCount == 2 || header.bitCount == 4 || header.bitCount == 8 ||
             header.bitCount == 16 || header.bitCount == 24 || header.bitCount == 32;
    case kRle8: return header.bitCount == 8 && !header.topDown;
    case kRle4: return header.bitCount == 4 && !header.topDown;
    case kBitfields:
    case kAlphaBitfields: return (header.bitCount == 16 || header.bitCount == 32) && ReadMasks(data, header);
    default: return false;
  }
}

void ReadPaletteLayout(std::span<const std::byte> data, BmpHeader& header) {
  header.paletteOffset = kFileHeaderSize + header.headerSize;
  if (header.headerSize == kInfoHeaderSize) {
    if (header.compression == kBitfields) header.paletteOffset += 12;
    if (header.compression == kAlphaBitfields) header.paletteOffset += 16;
  }
  header.paletteEntrySize = header.headerSize == kCoreHeaderSize ? 3 : 4;
  if (header.bitCount > 8) return;
  const std::uint64_t room = std::uint64_t{1} << header.bitCount;
  header.paletteEntries = room;
  if (header.headerSize >= kInfoHeaderSize) {
    ByteReader reader(data, kFileHeaderSize + 32);
    const auto coloursUsed = reader.ReadU32Le();
    if (coloursUsed && *coloursUsed != 0 && *coloursUsed < room) header.paletteEntries = *coloursUsed;
  }
}

// Bytes per stored row of an uncompressed picture: whole 4-byte words.
std::uint64_t SourceStride(const BmpHeader& header) {
  return (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.bitCount) + 31) / 32 * 4;
}

// An uncompressed picture whose rows do not all lie inside the data.
bool RowsFit(std::span<const std::byte> data, const BmpHeader& header) {
  if (header.pixelOffset > data.size()) return false;
  if (header.compression == kRle8 || header.compression == kRle4) return true;
  const std::uint64_t available = data.size() - header.pixelOffset;
  return static_cast<std::uint64_t>(header.height) <= available / SourceStride(header);
}

std::optional<BmpHeader> ReadBmpHeader(std::span<const std::byte> data) {
  BmpHeader header;
  ByteReader reader(data, 10);
  const auto pixelOffset = reader.ReadU32Le();
  const auto headerSize = reader.ReadU32Le();
  if (!pixelOffset || !headerSize) return std::nullopt;
  header.pixelOffset = *pixelOffset;
  header.headerSize = *headerSize;
  const bool knownSize = header.headerSize == kCoreHeaderSize || (header.headerSize >= 16 && header.headerSize <= 64) ||
                         IsWindowsInfoHeader(header.headerSize);
  if (!knownSize || header.headerSize > data.size() - kFileHeaderSize) return std::nullopt;
  if (!ReadSize(data, header) || !ReadFormat(data, header) || !RowsFit(data, header)) return std::nullopt;
  ReadPaletteLayout(data, header);
  return header;
}

bool IsBmpSignature(std::span<const std::byte> data) {
  if (data.size() < kSmallestBmp) return false;
  ByteReader reader(data);
  const auto letters = reader.ReadU16Le();
  const bool skipped = reader.Skip(4);
  const auto reserved1 = reader.ReadU16Le();
  const auto reserved2 = reader.ReadU16Le();
  return letters && skipped && reserved1 && reserved2 && *letters == 0x4D42 && *reserved1 == 0 && *reserved2 == 0;
}

std::uint32_t LittleEndianAt(const std::byte* at, int count) {
  std::uint32_t value = 0;
  for (int i = count; i > 0; --i) value = (value << 8) | std::to_integer<std::uint32_t>(at[i - 1]);
  return value;
}

// A 32-bit picture keeps an alpha byte only when at least one pixel has
// alpha that is not 0; a file that leaves it 0 everywhere has no alpha to
// keep. The alpha is the fourth byte, or with channel masks the alpha mask,
// and none without one: there the fourth byte may well be colour.
bool HasAlpha(std::span<const std::byte> data, const BmpHeader& header) {
  const bool masked = header.compression == kBitfields || header.compression == kAlphaBitfields;
  const std::uint32_t alphaMask = masked ? header.masks[3].mask : 0xFF000000;
  if (header.bitCount != 32 || alphaMask == 0) return false;
  const std::uint64_t pixelCount = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
  const auto pixels = BytesAt(data, header.pixelOffset, pixelCount * 4);
  if (!pixels) return false;
  for (std::size_t i = 0; i < pixels->size(); i += 4) {
    if ((LittleEndianAt(pixels->data() + i, 4) & alphaMask) != 0) return true;
  }
  return false;
}

ProbeResult ProbeBmp(DecodeContext& context) {
  if (!IsBmpSignature(context.data)) return ProbeResult::declined;
  const std::optional<BmpHeader> header = ReadBmpHeader(context.data);
  if (!header) return ProbeResult::damaged;
  context.width = header->width;
  context.height = header->height;
  context.depth = HasAlpha(context.data, *header) ? 32 : 24;
  return ProbeResult::accepted;
}

std::array<Bgr, 256> ReadPalette(std::span<const std::byte> data, const BmpHeader& header) {
  std::array<Bgr, 256> palette{};
  ByteReader reader(data, header.paletteOffset);
  for (std::uint64_t index = 0; index < header.paletteEntries && index < palette.size(); ++index) {
    const auto entry = reader.ReadBytes(header.paletteEntrySize);
    if (!entry) break;
    palette[index] = {std::to_integer<std::uint8_t>((*entry)[0]), std::to_integer<std::uint8_t>((*entry)[1]),
                      std::to_integer<std::uint8_t>((*entry)[2])};
  }
  return palette;
}

// Where the decoded pixels go: memory rows bottom-up like the file's own
// rows, each pixel 3 or 4 bytes.
struct PixelTarget {
  std::byte* pixels = nullptr;
  std::int64_t stride = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bytesPerPixel = 3;

  std::byte* At(std::int64_t x, std::int64_t row) const { return pixels + row * stride + x * bytesPerPixel; }

  // Pixels outside the picture are dropped.
  void Put(std::int64_t x, std::int64_t row, Bgr colour) const {
    if (x < 0 || x >= width || row < 0 || row >= height) return;
    std::byte* at = At(x, row);
    at[0] = std::byte{colour.blue};
    at[1] = std::byte{colour.green};
    at[2] = std::byte{colour.red};
  }
};

// 5-bit channels are scaled by 8 and 6-bit ones by 4, leaving the low bits
// 0; other widths are spread over 0-255 or cut to their high 8 bits.
std::uint8_t ScaleChannel(std::uint32_t value, int bits) {
  switch (bits) {
    case 0: return 0;
    case 5: return static_cast<std::uint8_t>(value << 3);
    case 6: return static_cast<std::uint8_t>(value << 2);
    case 8: return static_cast<std::uint8_t>(value);
    default: break;
  }
  if (bits > 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  const std::uint32_t top = (1u << bits) - 1;
  return static_cast<std::uint8_t>((value * 255 + top / 2) / top);
}

std::uint8_t Channel(std::uint32_t pixel, const ChannelMask& mask) {
  return ScaleChannel((pixel & mask.mask) >> mask.shift, mask.bits);
}

void DecodePaletteRow(const std::byte* source, const BmpHeader& header, const std::array<Bgr, 256>& palette,
                      const PixelTarget& target, std::int64_t row) {
  const int bits = header.bitCount;
  const unsigned perByte = 8 / bits;
  const unsigned indexMask = (1u << bits) - 1;
  for (std::int64_t x = 0; x < header.width; ++x) {
    const unsigned byte = std::to_integer<unsigned>(source[x / perByte]);
    // The leftmost pixel sits in the highest bits.
    const unsigned shift = static_cast<unsigned>(8 - bits - (x % perByte) * bits);
    const unsigned index = (byte >> shift) & indexMask;
    target.Put(x, row, index < header.paletteEntries ? palette[index] : Bgr{});
  }
}

void DecodeDirectRow(const std::byte* source, const BmpHeader& header, const PixelTarget& target,
                     std::int64_t row) {
  const bool masked = header.compression == kBitfields || header.compression == kAlphaBitfields;
  const int bytes = header.bitCount / 8;
  for (std::int64_t x = 0; x < header.width; ++x) {
    const std::byte* pixel = source + x * bytes;
    std::byte* out = target.At(x, row);
    if (header.bitCount == 24 || (header.bitCount == 32 && !masked)) {
      out[0] = pixel[0];
      out[1] = pixel[1];
      out[2] = pixel[2];
      if (target.bytesPerPixel == 4) out[3] = pixel[3];
      continue;
    }
    const std::uint32_t value = LittleEndianAt(pixel, bytes);
    if (masked) {
      out[0] = std::byte{Channel(value, header.masks[2])};
      out[1] = std::byte{Channel(value, header.masks[1])};
      out[2] = std::byte{Channel(value, header.masks[0])};
      if (target.bytesPerPixel == 4) out[3] = std::byte{Channel(value, header.masks[3])};
    } else {
      // 16 bits without masks: 5-5-5, the top bit unused.
      out[0] = std::byte{ScaleChannel(value & 31, 5)};
      out[1] = std::byte{ScaleChannel((value >> 5) & 31, 5)};
      out[2] = std::byte{ScaleChannel((value >> 10) & 31, 5)};
    }
  }
}

bool DecodeUncompressed(std::span<const std::byte> data, const BmpHeader& header, const PixelTarget& target) {
  const std::array<Bgr, 256> palette = ReadPalette(data, header);
  const std::uint64_t sourceStride = SourceStride(header);
  for (std::int64_t fileRow = 0; fileRow < header.height; ++fileRow) {
    const auto source = BytesAt(data, header.pixelOffset + static_cast<std::uint64_t>(fileRow) * sourceStride, sourceStride);
    if (!source) return false;
    // Memory rows run bottom-up, like the rows of an ordinary BMP file.
    const std::int64_t row = header.topDown ? header.height - 1 - fileRow : fileRow;
    if (header.bitCount <= 8) {
      DecodePaletteRow(source->data(), header, palette, target, row);
    } else {
      DecodeDirectRow(source->data(), header, target, row);
    }
  }
  return true;
}

// Run-length data of 8 or 4 bits per index.
class RunLengthDecoder {
 public:
  RunLengthDecoder(std::span<const std::byte> data, const BmpHeader& header, const PixelTarget& target)
      : reader_(data, header.pixelOffset), target_(target), palette_(ReadPalette(data, header)),
        paletteEntries_(header.paletteEntries), fourBits_(header.compression == kRle4) {}

  // Succeeds at the end-of-picture code, or when the codes have reached past
  // the top row; data that ends before either is a cut file.
  bool Decode() {
    while (row_ < target_.height) {
      const auto count = reader_.ReadU8();
      const auto second = reader_.ReadU8();
      if (!count || !second) return false;
      if (*count != 0) {
        PutRun(*count, *second);
      } else if (*second == 0) {
        x_ = 0;
        ++row_;
      } else if (*second == 1) {
        return true;
      } else if (*second == 2) {
        if (!MoveBy()) return false;
      } else if (!PutLiteral(*second)) {
        return false;
      }
    }
    return true;
  }

 private:
  void Put(unsigned index) {
    target_.Put(x_, row_, index < paletteEntries_ ? palette_[index] : Bgr{});
    ++x_;
  }

  // With 4 bits the two halves of the byte take turns, high half first.
  void PutRun(unsigned count, std::uint8_t value) {
    const std::int64_t room = target_.width - x_;
    const std::int64_t written = room > 0 ? std::min<std::int64_t>(count, room) : 0;
    for (std::int64_t i = 0; i < written; ++i) {
      Put(fourBits_ ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    }
    x_ += count - written;
  }

  // Literal indices, padded to a whole number of 16-bit words.
  bool PutLiteral(unsigned count) {
    const std::uint64_t bytes = fourBits_ ? (count + 1) / 2 : count;
    const auto indices = reader_.ReadBytes(bytes);
    if (!indices || !reader_.Skip(bytes % 2)) return false;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned byte = std::to_integer<unsigned>((*indices)[fourBits_ ? i / 2 : i]);
      Put(fourBits_ ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
    }
    return true;
  }

  // A delta moves right and up; rows run bottom-up, so up is a higher row.
  bool MoveBy() {
    const auto right = reader_.ReadU8();
    const auto up = reader_.ReadU8();
    if (!right || !up) return false;
    x_ += *right;
    row_ += *up;
    return true;
  }

  ByteReader reader_;
  const PixelTarget& target_;
  std::array<Bgr, 256> palette_;
  std::uint64_t paletteEntries_;
  bool fourBits_;
  std::int64_t x_ = 0;
  std::int64_t row_ = 0;
};

bool DecodeBmp(DecodeContext& context, std::byte* pixels, std::int64_t stride) {
  const std::optional<BmpHeader> header = ReadBmpHeader(context.data);
  if (!header) return false;
  const PixelTarget target{pixels, stride, header->width, header->height, context.depth / 8};
  if (header->compression == kRle8 || header->compression == kRle4) {
    return RunLengthDecoder(context.data, *header, target).Decode();
  }
  return DecodeUncompressed(context.data, *header, target);
}

void ReleaseBmp(DecodeContext&) {}

constexpr ImageDecoder kBmpDecoder{&ProbeBmp, &DecodeBmp, &ReleaseBmp, kBmpFormatTag};

}  // namespace

void RegisterBmpDecoder() { RegisterImageDecoder(kBmpDecoder); }

}  // namespace huestrip
