/*
 * Turns the start of a bitmap header into a BmpInfoHeader, then gives the arithmetic for palette
 * and row sizes. The size field read first picks the field widths and how far parsing goes.
 */
#include "image/bmp_layout.h"

namespace huestrip {

namespace {

// Width, height, planes and bit count: the core header stores the two sides
// in 2 unsigned bytes each, every later header in 4 signed ones.
template <typename Side>
bool ReadSizeAndBitCount(ByteReader& reader, std::optional<Side> (ByteReader::*readSide)(), BmpInfoHeader& header) {
  const auto width = (reader.*readSide)();
  const auto height = (reader.*readSide)();
  const bool planes = reader.Skip(2);
  const auto bitCount = reader.ReadU16Le();
  // A failed read leaves the cursor in place, so later reads may take wrong bytes; nothing is
  // stored unless all four succeeded.
  if (!width || !height || !planes || !bitCount) return false;
  header.width = *width;
  header.height = *height;
  header.bitCount = *bitCount;
  return true;
}

}  // namespace

std::optional<BmpInfoHeader> ReadBmpInfoHeader(ByteReader reader) {
  BmpInfoHeader header;
  const auto size = reader.ReadU32Le();
  if (!size) return std::nullopt;
  header.size = *size;
  if (header.size == kCoreHeaderSize) {
    if (!ReadSizeAndBitCount(reader, &ByteReader::ReadU16Le, header)) return std::nullopt;
    return header;
  }
  if (!ReadSizeAndBitCount(reader, &ByteReader::ReadI32Le, header)) return std::nullopt;
  // Compression ends at byte 20 (4 + 4 + 4 + 2 + 2 + 4); a shorter header keeps the default 0.
  if (header.size >= 20) {
    const auto compression = reader.ReadU32Le();
    if (!compression) return std::nullopt;
    header.compression = *compression;
  }
  if (header.size >= kInfoHeaderSize) {
    const bool skipped = reader.Skip(12);  // image size, resolutions
    const auto coloursUsed = reader.ReadU32Le();
    if (!skipped || !coloursUsed) return std::nullopt;
    header.coloursUsed = *coloursUsed;
  }
  return header;
}

bool IsValidBitCount(int bitCount) {
  switch (bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

std::uint64_t PaletteEntries(int bitCount, std::uint32_t coloursUsed) {
  if (bitCount > 8) return 0;
  const std::uint64_t room = std::uint64_t{1} << bitCount;
  // With 4 bits, 10 used colours give 10 entries, while 0 or 300 give 16.
  return coloursUsed != 0 && coloursUsed < room ? coloursUsed : room;
}

std::uint64_t BitmapRowStride(std::uint64_t width, int bitCount) {
  // Adding 31 rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words, 12
  // bytes.
  return (width * static_cast<std::uint64_t>(bitCount) + 31) / 32 * 4;
}

}  // namespace huestrip
