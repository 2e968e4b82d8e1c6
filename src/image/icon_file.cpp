#include "image/icon_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "image/bmp_decoder.h"
#include "image/byte_reader.h"
#include "image/png_decoder.h"

namespace huestrip {
namespace {

constexpr std::uint16_t kIconType = 1;  // a cursor file has 2
constexpr std::uint64_t kDirectoryHeaderSize = 6;
constexpr std::uint64_t kDirectoryEntrySize = 16;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Icon directory entry, 16 bytes little-endian: width (1), height (1),
// colour count (1), reserved (1), planes (2), bit count (2), resource size
// (4), resource offset from the start of the file (4).
struct IconDirectoryEntry {
  // Width and height stay as the raw directory bytes; they are only compared with each other, and
  // the picture's real size comes from the inner probe.
  std::uint8_t width = 0;
  std::uint8_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t resourceSize = 0;
  std::uint32_t resourceOffset = 0;
};

std::optional<IconDirectoryEntry> ReadDirectoryEntry(std::span<const std::byte> data, std::uint64_t index) {
  ByteReader reader(data);
  // Entry 1, for example, starts at byte 6 + 1 * 16 = 22. The reads below must follow the field
  // order of the entry, as each one starts where the last ended.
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
    // One entry that cannot be read rejects the whole directory, even when an earlier entry would
    // have done.
    if (!entry) return std::nullopt;
    // With entries of 32 x 32 at 8 bits, 48 x 48 at 32 and 32 x 32 at 32, the third is chosen: the
    // second differs in size from the first. The strict comparison keeps the earlier entry on a
    // tie.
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

// The chosen entry's own decoder, which reads the icon file's stream, or a
// stream of the entry's own bytes for a PNG entry.
class IconDecoder final : public Decoder {
 public:
  DecodeResult Rows(RowSink& sink) override {
    DecodeResult decoded = entry->Rows(sink);
    // The loader asks only the file's own stream whether the system failed.
    if (entryStream && entryStream->SystemFailed()) decoded.problem = LoadProblem::fileUnreadable;
    if (decoded.problem == LoadProblem::damagedData) decoded.problem = LoadProblem::iconEntryDamaged;
    return decoded;
  }

  // Declared first, so that the entry's decoder goes before its stream.
  std::unique_ptr<PictureStream> entryStream;
  std::unique_ptr<Decoder> entry;
};

// The chosen entry, or why there is none.
struct ChosenEntry {
  // Empty exactly when problem is something other than none.
  std::optional<IconDirectoryEntry> entry;
  LoadProblem problem = LoadProblem::none;
};

ChosenEntry ReadChosenEntry(PictureStream& stream, std::uint16_t count) {
  // The count is at most 65535, so the directory is at most 6 + 65535 * 16 = 1048566 bytes and the
  // sum cannot overflow.
  const std::optional<std::vector<std::byte>> directory =
      stream.BlockAt(0, kDirectoryHeaderSize + count * kDirectoryEntrySize);
  const std::optional<IconDirectoryEntry> entry = directory ? ChooseIconEntry(*directory, count) : std::nullopt;
  if (!entry) return {std::nullopt, LoadProblem::iconDirectoryDamaged};
  // The entry's bytes must lie inside the file, and after its directory.
  const std::uint64_t directoryEnd = kDirectoryHeaderSize + count * kDirectoryEntrySize;
  // The offset is compared with the file size before the subtraction, which would otherwise wrap
  // round. In a file of 1000 bytes, an entry at offset 900 may have 100 bytes but not 101.
  if (entry->resourceOffset < directoryEnd || entry->resourceOffset > stream.Size() ||
      entry->resourceSize > stream.Size() - entry->resourceOffset) {
    return {std::nullopt, LoadProblem::iconEntryOutside};
  }
  return {entry, LoadProblem::none};
}

}  // namespace

bool IsIcon(PictureStream& stream) {
  const std::optional<std::vector<std::byte>> start = stream.BlockAt(0, kDirectoryHeaderSize);
  if (!start) return false;
  ByteReader reader(*start);
  const auto reserved = reader.ReadU16Le();
  const auto type = reader.ReadU16Le();
  return reserved && type && *reserved == 0 && *type == kIconType;
}

ProbeOutcome OpenIcon(PictureStream& stream) {
  const std::optional<std::vector<std::byte>> start = stream.BlockAt(0, kDirectoryHeaderSize);
  const auto count = start ? ByteReader(*start, 4).ReadU16Le() : std::nullopt;
  if (!count || *count == 0) return Damaged(LoadProblem::iconDirectoryDamaged);
  const ChosenEntry chosen = ReadChosenEntry(stream, *count);
  if (!chosen.entry) return Damaged(chosen.problem);
  const IconDirectoryEntry& entry = *chosen.entry;
  const std::optional<std::vector<std::byte>> head =
      stream.BlockAt(entry.resourceOffset, std::min<std::uint64_t>(entry.resourceSize, kPngSignature.size()));
  if (!head) return Damaged(LoadProblem::iconEntryOutside);

  auto decoder = std::unique_ptr<IconDecoder>(new (std::nothrow) IconDecoder);
  if (!decoder) return Damaged(LoadProblem::tooLarge);
  ProbeOutcome probed;
  if (StartsWithPngSignature(*head)) {
    decoder->entryStream = std::unique_ptr<PictureStream>(
        new (std::nothrow) PictureStream(stream, entry.resourceOffset, entry.resourceSize));
    if (!decoder->entryStream) return Damaged(LoadProblem::tooLarge);
    probed = OpenPng(*decoder->entryStream);
  } else {
    probed = OpenIconBitmap(stream, entry.resourceOffset, entry.resourceSize);
  }
  if (probed.result != ProbeResult::accepted) {
    // The loader asks only the file's own stream whether the system failed.
    const bool unread = decoder->entryStream && decoder->entryStream->SystemFailed();
    // Memory that ran out is no damage of the entry.
    if (!unread && probed.damage == LoadProblem::tooLarge) return Damaged(LoadProblem::tooLarge);
    return Damaged(unread ? LoadProblem::fileUnreadable : LoadProblem::iconEntryDamaged);
  }
  decoder->entry = std::move(probed.decoder);
  ProbeOutcome accepted = Accepted(std::move(decoder), probed.width, probed.height, probed.channels, probed.channelBytes);
  accepted.colourProfile = std::move(probed.colourProfile);
  accepted.profileFit = probed.profileFit;
  accepted.rowOrder = probed.rowOrder;
  return accepted;
}

}  // namespace huestrip
