#include "image/icon_file.h"

#include <algorithm>
#include <array>
#include <vector>

#include "image/bmp_layout.h"
#include "image/byte_reader.h"

namespace huestrip {
namespace {

constexpr std::uint16_t kIconType = 1;  // a cursor file has 2
constexpr std::uint64_t kDirectoryHeaderSize = 6;
constexpr std::uint64_t kDirectoryEntrySize = 16;
// Enough of a resource for its PNG signature and image header, or for the
// fields of its info header.
constexpr std::uint64_t kResourceHeadSize = 64;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Icon directory entry, 16 bytes little-endian: width (1), height (1),
// colour count (1), reserved (1), planes (2), bit count (2), resource size
// (4), resource offset from the start of the file (4).
struct IconDirectoryEntry {
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t resourceSize = 0;
  std::uint32_t resourceOffset = 0;
};

std::optional<IconDirectoryEntry> ReadDirectoryEntry(std::span<const std::byte> data, std::uint64_t index) {
  ByteReader reader(data);
  if (!reader.Seek(kDirectoryHeaderSize + index * kDirectoryEntrySize)) return std::nullopt;
  const auto width = reader.ReadU8();
  const auto height = reader.ReadU8();
  const bool skipped = reader.Skip(4);  // colour count, reserved, planes
  const auto bitCount = reader.ReadU16Le();
  const auto resourceSize = reader.ReadU32Le();
  const auto resourceOffset = reader.ReadU32Le();
  if (!width || !height || !skipped || !bitCount || !resourceSize || !resourceOffset) return std::nullopt;
  return IconDirectoryEntry{*width, *height, *bitCount, *resourceSize, *resourceOffset};
}

// Among the entries of the first entry's size, the one with the highest bit
// count; on a tie the earlier one.
std::optional<IconDirectoryEntry> ChooseIconEntry(std::span<const std::byte> data, std::uint16_t count) {
  std::optional<IconDirectoryEntry> chosen = ReadDirectoryEntry(data, 0);
  if (!chosen) return std::nullopt;
  for (std::uint16_t index = 1; index < count; ++index) {
    const std::optional<IconDirectoryEntry> entry = ReadDirectoryEntry(data, index);
    if (!entry) return std::nullopt;
    if (entry->width == chosen->width && entry->height == chosen->height && entry->bitCount > chosen->bitCount) {
      chosen = entry;
    }
  }
  return chosen;
}

bool StartsWithPngSignature(std::span<const std::byte> resource) {
  if (resource.size() < kPngSignature.size()) return false;
  for (std::size_t i = 0; i < kPngSignature.size(); ++i) {
    if (std::to_integer<std::uint8_t>(resource[i]) != kPngSignature[i]) return false;
  }
  return true;
}

// A PNG-compressed entry: the size from its IHDR chunk, which must come
// right after the signature; such entries are always 32 bits.
std::optional<IconImage> ReadPngEntry(std::span<const std::byte> resource) {
  ByteReader reader(resource, kPngSignature.size());
  const auto chunkLength = reader.ReadU32Be();
  const auto chunkType = reader.ReadU32Be();
  const auto width = reader.ReadU32Be();
  const auto height = reader.ReadU32Be();
  constexpr std::uint32_t kIhdr = 0x49484452;
  if (!chunkLength || !chunkType || !width || !height || *chunkType != kIhdr || *chunkLength != 13) {
    return std::nullopt;
  }
  constexpr std::uint32_t kLargestSize = 0x7FFFFFFF;
  if (*width == 0 || *height == 0 || *width > kLargestSize || *height > kLargestSize) return std::nullopt;
  return IconImage{*width, *height, 32};
}

// The colour table and the colour rows must lie inside the resource; the
// mask rows after them only say which pixels show, so a short mask is let
// pass.
bool ColourRowsFit(std::uint64_t resourceSize, const BmpInfoHeader& header, std::int64_t height) {
  const std::uint64_t start = header.size + PaletteEntries(header.bitCount, header.coloursUsed) * 4;
  if (start > resourceSize) return false;
  const std::uint64_t rowSize = BitmapRowStride(static_cast<std::uint64_t>(header.width), header.bitCount);
  return static_cast<std::uint64_t>(height) <= (resourceSize - start) / rowSize;
}

// A BMP entry: its own info header, whose height counts the colour and the
// mask rows together.
std::optional<IconImage> ReadBitmapEntry(std::span<const std::byte> head, std::uint64_t resourceSize) {
  const std::optional<BmpInfoHeader> header = ReadBmpInfoHeader(ByteReader(head));
  if (!header || header->size < kInfoHeaderSize || header->size > resourceSize) return std::nullopt;
  const std::int64_t height = header->height / 2;
  if (header->width <= 0 || height <= 0 || !IsValidBitCount(header->bitCount)) return std::nullopt;
  if (!ColourRowsFit(resourceSize, *header, height)) return std::nullopt;
  return IconImage{header->width, height, header->bitCount};
}

}  // namespace

std::optional<IconImage> IconFromStream(PictureStream& stream) {
  const std::optional<std::vector<std::byte>> start = stream.BlockAt(0, kDirectoryHeaderSize);
  if (!start) return std::nullopt;
  ByteReader reader(*start);
  const auto reserved = reader.ReadU16Le();
  const auto type = reader.ReadU16Le();
  const auto count = reader.ReadU16Le();
  if (!reserved || !type || !count || *reserved != 0 || *type != kIconType || *count == 0) return std::nullopt;
  const std::optional<std::vector<std::byte>> directory =
      stream.BlockAt(0, kDirectoryHeaderSize + *count * kDirectoryEntrySize);
  if (!directory) return std::nullopt;
  const std::optional<IconDirectoryEntry> entry = ChooseIconEntry(*directory, *count);
  if (!entry || entry->resourceOffset > stream.Size() || entry->resourceSize > stream.Size() - entry->resourceOffset) {
    return std::nullopt;
  }
  const std::optional<std::vector<std::byte>> head =
      stream.BlockAt(entry->resourceOffset, std::min<std::uint64_t>(entry->resourceSize, kResourceHeadSize));
  if (!head) return std::nullopt;
  return StartsWithPngSignature(*head) ? ReadPngEntry(*head) : ReadBitmapEntry(*head, entry->resourceSize);
}

}  // namespace huestrip
