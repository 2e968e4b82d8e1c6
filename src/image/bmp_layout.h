#pragma once

// The pieces of the Windows bitmap layout that BMP files and the bitmap
// entries of icon files share.

#include <cstdint>
#include <optional>

#include "image/byte_reader.h"

namespace huestrip {

// The info header of a bitmap, little-endian: size (4), width (4), height
// (4), planes (2), bit count (2), compression (4), image size (4),
// horizontal and vertical resolution (4 + 4), colours used (4), important
// colours (4); longer versions add masks and colour-space fields after
// these 40 bytes. The 12-byte core header holds size (4), width (2),
// height (2), planes (2) and bit count (2) only. Fields that a header's size
// does not reach stay 0.
struct BmpInfoHeader {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
};

inline constexpr std::uint32_t kCoreHeaderSize = 12;
inline constexpr std::uint32_t kInfoHeaderSize = 40;

// Reads the header from the reader's position; nothing when the bytes that
// its size claims run out. The size itself is not judged here.
std::optional<BmpInfoHeader> ReadBmpInfoHeader(ByteReader reader);

// The bit counts a bitmap's pixels may have.
bool IsValidBitCount(int bitCount);

// Entries of the colour table: none above 8 bits; otherwise the colours-used
// count when it is below the room the bit count gives, else that room.
std::uint64_t PaletteEntries(int bitCount, std::uint32_t coloursUsed);

// Bytes of one stored row of an uncompressed bitmap: whole 4-byte words.
std::uint64_t BitmapRowStride(std::uint64_t width, int bitCount);

}  // namespace huestrip
