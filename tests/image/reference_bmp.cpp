/*
 * Decodes a BMP file into blue, green and red bytes with the top row first, as a reference to
 * compare other decodes with. The headers come first, then the channel masks and the palette, and
 * last the pixels, either as run-length codes or as plain rows. Both ways store pixels through
 * `put`, which turns file order into picture order. Reads go through one reader whose `ok` flag
 * stays false after a read past the end, so a truncated file is noticed at the end and gives no
 * picture.
 */
#include "reference_bmp.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace huestrip::pictures {
namespace {

struct Bytes {
  std::span<const std::byte> data;
  bool ok = true;

  std::uint32_t Get(std::size_t at, int size) {
    if (at + size > data.size()) {
      ok = false;
      return 0;
    }
    std::uint32_t value = 0;
    // Starts from the last byte, because the lowest comes first in the file: 0x42, 0x4D gives
    // 0x4D42.
    for (int i = size - 1; i >= 0; --i) value = value << 8 | std::to_integer<std::uint32_t>(data[at + i]);
    return value;
  }
};

// One channel of a bit-field pixel as 8 bits.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // Must come first: countr_zero of 0 is 32, and a shift by that much is undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  // Narrow channels are shifted up, not stretched, so a full 5-bit channel gives 31 << 3 = 248 and
  // not 255.
  return static_cast<std::uint8_t>(bits <= 8 ? value << (8 - bits) : value >> (bits - 8));
}

}  // namespace

std::optional<ReferencePicture> DecodeReferenceBmp(std::span<const std::byte> file) {
  Bytes in{file};
  if (in.Get(0, 2) != 0x4D42) return std::nullopt;  // "BM"
  const std::size_t pixelOffset = in.Get(10, 4);
  const std::uint32_t headerSize = in.Get(14, 4);
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
  std::size_t paletteEntrySize = 4;
  // The 12-byte header has unsigned 16-bit sides, palette entries of three bytes and no
  // compression field.
  if (headerSize == 12) {
    width = in.Get(18, 2);
    height = in.Get(20, 2);
    bitCount = static_cast<int>(in.Get(24, 2));
    paletteEntrySize = 3;
  } else if (headerSize >= 40) {
    // The cast to 32 bits keeps the sign, so that a negative height survives the widening and
    // marks a file stored from the top down.
    width = static_cast<std::int32_t>(in.Get(18, 4));
    height = static_cast<std::int32_t>(in.Get(22, 4));
    bitCount = static_cast<int>(in.Get(28, 2));
    compression = in.Get(30, 4);
    coloursUsed = in.Get(46, 4);
  } else {
    return std::nullopt;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  // The limit on both sides also bounds the buffer below, to 4096 * 4096 * 3 bytes.
  if (!in.ok || width <= 0 || height <= 0 || width > 4096 || height > 4096) return std::nullopt;

  // Bit fields: inside a header of 52 bytes or more, else right after it.
  std::array<std::uint32_t, 3> masks{};
  if (bitCount == 16) masks = {0x7C00, 0x03E0, 0x001F};
  if (bitCount == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF};
  if (compression == 3) {
    // The masks sit at offsets 54, 58 and 62 in both layouts, since a longer header holds them
    // where they would follow a 40-byte one.
    for (std::size_t i = 0; i < 3; ++i) masks[i] = in.Get(14 + 40 + 4 * i, 4);
  } else if (compression != 0 && !(compression == 1 && bitCount == 8) && !(compression == 2 && bitCount == 4)) {
    return std::nullopt;
  }

  // The palette as red, green, blue.
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bitCount <= 8) {
    const std::size_t start = 14 + headerSize;
    // A count of 0 stands for the full table, such as 256 entries at 8 bits.
    std::size_t entries = coloursUsed != 0 ? coloursUsed : std::size_t{1} << bitCount;
    if (start + entries * paletteEntrySize > pixelOffset) entries = (pixelOffset - start) / paletteEntrySize;
    for (std::size_t i = 0; i < entries; ++i) {
      const std::size_t at = start + i * paletteEntrySize;
      palette.push_back({static_cast<std::uint8_t>(in.Get(at + 2, 1)), static_cast<std::uint8_t>(in.Get(at + 1, 1)),
                         static_cast<std::uint8_t>(in.Get(at, 1))});
    }
  }

  // Starts out black, which is what pixels skipped by run-length moves keep.
  ReferencePicture picture{width, height, 24, std::vector<std::uint8_t>(width * height * 3, 0), {}};
  // Row `stored` counts in file order.
  auto put = [&](std::int64_t x, std::int64_t stored, std::array<std::uint8_t, 3> rgb) {
    // Runs may reach beyond the row's end; such pixels are dropped.
    if (x < 0 || x >= width || stored < 0 || stored >= height) return;
    const std::int64_t y = topDown ? stored : height - 1 - stored;
    std::uint8_t* at = picture.pixels.data() + (y * width + x) * 3;
    at[0] = rgb[2];
    at[1] = rgb[1];
    at[2] = rgb[0];
  };
  auto colour = [&](std::uint32_t index) {
    return index < palette.size() ? palette[index] : std::array<std::uint8_t, 3>{0, 0, 0};
  };

  if (compression == 1 || compression == 2) {
    // Run-length codes: a count and a colour (two alternating ones at 4
    // bits), or 0 and an escape: end of row, end of picture, a move, or a
    // literal run padded to two bytes.
    std::size_t at = pixelOffset;
    std::int64_t x = 0;
    std::int64_t row = 0;
    while (row < height && in.ok) {
      const std::uint32_t first = in.Get(at, 1);
      const std::uint32_t second = in.Get(at + 1, 1);
      at += 2;
      if (first > 0) {
        for (std::uint32_t i = 0; i < first; ++i) {
          // At 4 bits the high half comes first: count 5 with 0x12 gives 1, 2, 1, 2, 1.
          put(x++, row, colour(bitCount == 8 ? second : (i % 2 == 0 ? second >> 4 : second & 0x0F)));
        }
      } else if (second == 0) {
        x = 0;
        ++row;
      } else if (second == 1) {
        break;
      } else if (second == 2) {
        x += in.Get(at, 1);
        row += in.Get(at + 1, 1);
        at += 2;
      } else {
        const std::size_t bytes = bitCount == 8 ? second : (second + 1) / 2;
        for (std::uint32_t i = 0; i < second; ++i) {
          const std::uint32_t byte = in.Get(at + (bitCount == 8 ? i : i / 2), 1);
          put(x++, row, colour(bitCount == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F)));
        }
        // Five literal pixels at 4 bits take 3 bytes, padded to 4.
        at += (bytes + 1) / 2 * 2;
      }
    }
    return in.ok ? std::optional(picture) : std::nullopt;
  }

  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, so 12 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
  for (std::int64_t row = 0; row < height; ++row) {
    const std::size_t rowStart = pixelOffset + row * stride;
    for (std::int64_t x = 0; x < width; ++x) {
      if (bitCount <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
        const std::uint32_t byte = in.Get(rowStart + bit / 8, 1);
        // The leftmost pixel is in the highest bits: at 4 bits, x = 1 shifts by 8 - 4 - 4 = 0 and
        // takes the low half.
        const std::uint32_t index = byte >> (8 - bitCount - bit % 8) & ((1u << bitCount) - 1);
        put(x, row, colour(index));
      } else if (bitCount == 24) {
        const std::size_t at = rowStart + x * 3;
        put(x, row, {static_cast<std::uint8_t>(in.Get(at + 2, 1)), static_cast<std::uint8_t>(in.Get(at + 1, 1)),
                     static_cast<std::uint8_t>(in.Get(at, 1))});
      } else if (bitCount == 16 || bitCount == 32) {
        const std::uint32_t pixel = in.Get(rowStart + x * (bitCount / 8), bitCount / 8);
        put(x, row, {Channel(pixel, masks[0]), Channel(pixel, masks[1]), Channel(pixel, masks[2])});
      } else {
        return std::nullopt;
      }
    }
  }
  return in.ok ? std::optional(picture) : std::nullopt;
}

}  // namespace huestrip::pictures
