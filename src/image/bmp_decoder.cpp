#include "image/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <new>
#include <vector>

#include "image/bmp_layout.h"
#include "image/byte_reader.h"

namespace huestrip {
namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kSmallestBmp = 54;
constexpr std::uint64_t kMaskOffset = 54;  // where BI_BITFIELDS masks lie, in or after the info header
// The file header, the longest info header and the masks after a short one:
// everything the probe reads before the colour table.
constexpr std::uint64_t kHeadSize = kFileHeaderSize + 124 + 16;

// Every output pixel is blue, green, red, alpha; the alpha byte counts only
// when some pixel of the picture has alpha.
constexpr int kBytesPerPixel = 4;

enum class Compression : std::uint32_t {
  rgb = 0,
  rle8 = 1,
  rle4 = 2,
  bitfields = 3,
  alphaBitfields = 6,
};

// One colour channel of a 16- or 32-bit pixel.
struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

struct Bgra {
  std::array<std::byte, 4> bytes{};
};

// The file header, 14 bytes little-endian: "BM", file size (4), two reserved
// words (2 + 2), pixel data offset (4); the info header follows it.
struct BmpFileHeader {
  std::uint16_t letters = 0;
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
  std::uint32_t pixelOffset = 0;
};

// What the decoder knows of a file once its headers are read.
struct BmpState {
  PictureStream* stream = nullptr;
  std::uint64_t infoOffset = kFileHeaderSize;  // where the info header begins
  std::uint64_t pixelOffset = 0;
  // An icon file's bitmap entry: its mask rows (1 bit a pixel, 1 for a
  // pixel that does not show) follow the colour rows, inside the entry.
  bool iconEntry = false;
  std::uint64_t maskOffset = 0;
  std::uint64_t entryEnd = 0;
  BmpInfoHeader info;
  std::int64_t height = 0;  // always positive
  bool topDown = false;     // rows stored top row first
  Compression compression = Compression::rgb;
  std::array<ChannelMask, 4> masks{};  // red, green, blue, alpha; for BI_BITFIELDS only
  std::array<Bgra, 256> palette{};
  std::uint64_t paletteEntries = 0;
};

bool IsWindowsInfoHeader(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool IsMasked(Compression compression) {
  return compression == Compression::bitfields || compression == Compression::alphaBitfields;
}

std::optional<BmpFileHeader> ReadFileHeader(std::span<const std::byte> head) {
  ByteReader reader(head);
  const auto letters = reader.ReadU16Le();
  const bool skipped = reader.Skip(4);
  const auto reserved1 = reader.ReadU16Le();
  const auto reserved2 = reader.ReadU16Le();
  const auto pixelOffset = reader.ReadU32Le();
  if (!letters || !skipped || !reserved1 || !reserved2 || !pixelOffset) return std::nullopt;
  return BmpFileHeader{*letters, *reserved1, *reserved2, *pixelOffset};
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
bool ReadMasks(std::span<const std::byte> head, BmpState& state) {
  const bool hasAlpha = state.compression == Compression::alphaBitfields || state.info.size >= 56;
  ByteReader reader(head, kMaskOffset);
  for (int channel = 0; channel < (hasAlpha ? 4 : 3); ++channel) {
    const auto mask = reader.ReadU32Le();
    if (!mask) return false;
    const std::optional<ChannelMask> channelMask = MakeChannelMask(*mask);
    if (!channelMask) return false;
    state.masks[channel] = *channelMask;
  }
  return true;
}

// Whether this decoder can decode the bit count and compression.
bool KnowsFormat(std::span<const std::byte> head, BmpState& state) {
  const int bitCount = state.info.bitCount;
  const bool core = state.info.size == kCoreHeaderSize;
  // The second OS/2 header uses 3 and 4 for Huffman and 24-bit run lengths.
  if (!core && !IsWindowsInfoHeader(state.info.size) && state.info.compression > 2) return false;
  state.compression = static_cast<Compression>(state.info.compression);
  switch (state.compression) {
    case Compression::rgb: return IsValidBitCount(bitCount);
    case Compression::rle8: return bitCount == 8 && !state.topDown;
    case Compression::rle4: return bitCount == 4 && !state.topDown;
    case Compression::bitfields:
    case Compression::alphaBitfields: return (bitCount == 16 || bitCount == 32) && ReadMasks(head, state);
    default: return false;
  }
}

bool IsRunLength(const BmpState& state) {
  return state.compression == Compression::rle8 || state.compression == Compression::rle4;
}

// Whether the rows of an uncompressed picture all lie inside the file; the
// rows of run-length data are found only as it is decoded.
bool RowsFit(const BmpState& state, std::uint64_t fileSize) {
  if (state.pixelOffset > fileSize) return false;
  if (IsRunLength(state)) return true;
  const std::uint64_t available = fileSize - state.pixelOffset;
  return static_cast<std::uint64_t>(state.height) <= available / BitmapRowStride(state.info.width, state.info.bitCount);
}

// The colour table after the headers (and after the masks of a 40-byte
// header): 4-byte entries blue, green, red, reserved; 3 bytes in the core
// header. A table that the file cuts short keeps black for the rest.
void ReadPalette(PictureStream& stream, BmpState& state) {
  std::uint64_t offset = state.infoOffset + state.info.size;
  if (state.info.size == kInfoHeaderSize) {
    if (state.compression == Compression::bitfields) offset += 12;
    if (state.compression == Compression::alphaBitfields) offset += 16;
  }
  const std::uint64_t entrySize = state.info.size == kCoreHeaderSize ? 3 : 4;
  state.paletteEntries = PaletteEntries(state.info.bitCount, state.info.coloursUsed);
  const std::uint64_t wanted = std::min<std::uint64_t>(state.paletteEntries, state.palette.size());
  const std::optional<std::vector<std::byte>> table = stream.BlockAt(offset, wanted * entrySize);
  if (!table) return;
  for (std::uint64_t index = 0; index < wanted && (index + 1) * entrySize <= table->size(); ++index) {
    const std::byte* entry = table->data() + index * entrySize;
    state.palette[index].bytes = {entry[0], entry[1], entry[2], std::byte{0}};
  }
}

// Reads every header of the file into the state; false for a file this
// decoder cannot decode.
bool ReadHeaders(std::span<const std::byte> head, const BmpFileHeader& fileHeader, std::uint64_t fileSize,
                 BmpState& state) {
  state.pixelOffset = fileHeader.pixelOffset;
  ByteReader sizeReader(head, kFileHeaderSize);
  const auto headerSize = sizeReader.ReadU32Le();
  if (!headerSize) return false;
  const bool knownSize = *headerSize == kCoreHeaderSize || (*headerSize >= 16 && *headerSize <= 64) ||
                         IsWindowsInfoHeader(*headerSize);
  if (!knownSize || *headerSize > fileSize - kFileHeaderSize) return false;
  const std::optional<BmpInfoHeader> info = ReadBmpInfoHeader(ByteReader(head, kFileHeaderSize));
  if (!info) return false;
  state.info = *info;
  state.topDown = info->height < 0;
  state.height = info->height < 0 ? -info->height : info->height;
  if (info->width <= 0 || state.height <= 0) return false;
  if (!KnowsFormat(head, state)) return false;
  // A picture with a side too long is refused for that before its rows are
  // looked at; it is never decoded.
  const bool sideTooLong = info->width > kLargestSide || state.height > kLargestSide;
  return sideTooLong || RowsFit(state, fileSize);
}

bool IsBmpSignature(const BmpFileHeader& header) {
  return header.letters == 0x4D42 && header.reserved1 == 0 && header.reserved2 == 0;
}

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

std::byte Channel(std::uint32_t pixel, const ChannelMask& mask) {
  return std::byte{ScaleChannel((pixel & mask.mask) >> mask.shift, mask.bits)};
}

void DecodePaletteRow(const std::byte* source, const BmpState& state, std::byte* out) {
  const int bits = state.info.bitCount;
  const unsigned perByte = 8 / bits;
  const unsigned indexMask = (1u << bits) - 1;
  for (std::int64_t x = 0; x < state.info.width; ++x) {
    const unsigned byte = std::to_integer<unsigned>(source[x / perByte]);
    // The leftmost pixel sits in the highest bits.
    const unsigned shift = static_cast<unsigned>(8 - bits - (x % perByte) * bits);
    const unsigned index = (byte >> shift) & indexMask;
    const Bgra colour = index < state.paletteEntries ? state.palette[index] : Bgra{};
    std::copy(colour.bytes.begin(), colour.bytes.end(), out + x * kBytesPerPixel);
  }
}

// Gives whether some pixel of the row has alpha that is not 0. The alpha is
// the fourth byte, or with channel masks the alpha mask, and none without
// one: there the fourth byte may well be colour.
bool DecodeDirectRow(const std::byte* source, const BmpState& state, std::byte* out) {
  const bool masked = IsMasked(state.compression);
  const int bytes = state.info.bitCount / 8;
  const std::uint32_t alphaMask = state.info.bitCount != 32 ? 0 : masked ? state.masks[3].mask : 0xFF000000;
  bool alphaSeen = false;
  for (std::int64_t x = 0; x < state.info.width; ++x, out += kBytesPerPixel) {
    const std::byte* pixel = source + x * bytes;
    const auto value = static_cast<std::uint32_t>(LittleEndianAt(pixel, static_cast<std::size_t>(bytes)));
    alphaSeen = alphaSeen || (value & alphaMask) != 0;
    if (state.info.bitCount == 24 || (state.info.bitCount == 32 && !masked)) {
      std::copy(pixel, pixel + 3, out);
      out[3] = state.info.bitCount == 32 ? pixel[3] : std::byte{0};
    } else if (masked) {
      out[0] = Channel(value, state.masks[2]);
      out[1] = Channel(value, state.masks[1]);
      out[2] = Channel(value, state.masks[0]);
      out[3] = Channel(value, state.masks[3]);
    } else {
      // 16 bits without masks: 5-5-5, the top bit unused.
      out[0] = std::byte{ScaleChannel(value & 31, 5)};
      out[1] = std::byte{ScaleChannel((value >> 5) & 31, 5)};
      out[2] = std::byte{ScaleChannel((value >> 10) & 31, 5)};
      out[3] = std::byte{0};
    }
  }
  return alphaSeen;
}

DecodeResult DecodeUncompressed(BmpState& state, RowSink& sink) {
  const std::uint64_t sourceStride = BitmapRowStride(state.info.width, state.info.bitCount);
  std::vector<std::byte> source;
  try {
    source.resize(static_cast<std::size_t>(sourceStride));
  } catch (const std::bad_alloc&) {
    return {LoadProblem::tooLarge};
  }
  bool alphaSeen = false;
  // From the top row down, wherever the file keeps it: rows are stored
  // bottom row first, unless the height says otherwise. A sink then sums a
  // band's rows as they come.
  for (std::int64_t y = 0; y < state.height; ++y) {
    const std::int64_t fileRow = state.topDown ? y : state.height - 1 - y;
    if (!state.stream->ReadAt(state.pixelOffset + static_cast<std::uint64_t>(fileRow) * sourceStride, source))
      return {LoadProblem::damagedData};
    std::byte* out = sink.RowBuffer(y);
    if (state.info.bitCount <= 8) {
      DecodePaletteRow(source.data(), state, out);
    } else {
      alphaSeen = DecodeDirectRow(source.data(), state, out) || alphaSeen;
    }
    sink.RowDone(y);
    if (sink.Stopped()) return {LoadProblem::stopped};
  }
  // A file that leaves alpha 0 everywhere has no alpha to keep.
  return {LoadProblem::none, alphaSeen ? 32 : 24};
}

// Whether a 32-bit icon entry uses its fourth bytes as alpha: only when one
// of them is not 0; otherwise, as in older icons, the mask says what shows.
bool HasAlphaChannel(const BmpState& state, std::vector<std::byte>& source) {
  if (state.info.bitCount != 32) return false;
  for (std::int64_t row = 0; row < state.height; ++row) {
    if (!state.stream->ReadAt(state.pixelOffset + static_cast<std::uint64_t>(row) * source.size(), source)) return false;
    for (std::size_t at = 3; at < source.size(); at += 4)
      if (source[at] != std::byte{0}) return true;
  }
  return false;
}

// An icon entry's colour rows, each with its alpha from the entry's alpha
// channel or from its mask row. Rows are stored bottom row first.
DecodeResult DecodeIconRows(BmpState& state, RowSink& sink) {
  const std::uint64_t stride = BitmapRowStride(state.info.width, state.info.bitCount);
  const std::uint64_t maskStride = BitmapRowStride(state.info.width, 1);
  std::vector<std::byte> source;
  std::vector<std::byte> mask;
  try {
    source.resize(static_cast<std::size_t>(stride));
    mask.resize(static_cast<std::size_t>(maskStride));
  } catch (const std::bad_alloc&) {
    return {LoadProblem::tooLarge};
  }
  const bool alphaChannel = HasAlphaChannel(state, source);
  const std::uint64_t maskRoom = state.entryEnd - std::min(state.maskOffset, state.entryEnd);
  if (!alphaChannel && static_cast<std::uint64_t>(state.height) > maskRoom / maskStride)
    return {LoadProblem::damagedData};
  bool transparent = false;
  for (std::int64_t fileRow = 0; fileRow < state.height; ++fileRow) {
    const auto row = static_cast<std::uint64_t>(fileRow);
    if (!state.stream->ReadAt(state.pixelOffset + row * stride, source)) return {LoadProblem::damagedData};
    if (!alphaChannel && !state.stream->ReadAt(state.maskOffset + row * maskStride, mask))
      return {LoadProblem::damagedData};
    const std::int64_t y = state.height - 1 - fileRow;
    std::byte* out = sink.RowBuffer(y);
    if (state.info.bitCount <= 8) {
      DecodePaletteRow(source.data(), state, out);
    } else {
      DecodeDirectRow(source.data(), state, out);
    }
    for (std::int64_t x = 0; x < state.info.width; ++x) {
      std::byte& alpha = out[x * kBytesPerPixel + 3];
      if (!alphaChannel) {
        const unsigned bits = std::to_integer<unsigned>(mask[static_cast<std::size_t>(x / 8)]);
        alpha = ((bits >> (7 - x % 8)) & 1) != 0 ? std::byte{0} : std::byte{255};
      }
      transparent = transparent || alpha != std::byte{255};
    }
    sink.RowDone(y);
    if (sink.Stopped()) return {LoadProblem::stopped};
  }
  // An entry whose every pixel shows has no alpha to keep.
  return {LoadProblem::none, transparent ? 32 : 24};
}

// Run-length data of 8 or 4 bits per index. Codes never go back, so each
// pixel they reach goes straight to the sink; pixels they skip stay black.
class RunLengthDecoder {
 public:
  RunLengthDecoder(BmpState& state, RowSink& sink)
      : stream_(*state.stream), state_(state), sink_(sink), fourBits_(state.compression == Compression::rle4) {}

  // Succeeds at the end-of-picture code, or when the codes have reached past
  // the top row; data that ends before either is a cut file.
  bool Decode() {
    if (!stream_.Seek(state_.pixelOffset)) return false;
    while (row_ < state_.height) {
      const auto count = stream_.ReadU8();
      const auto second = stream_.ReadU8();
      if (!count || !second) return false;
      if (*count != 0) {
        PutRun(*count, *second);
      } else if (*second == 0) {
        x_ = 0;
        ++row_;
        if (sink_.Stopped()) return false;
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
  // Rows run bottom-up in the file.
  void Put(unsigned index) {
    const Bgra colour = index < state_.paletteEntries ? state_.palette[index] : Bgra{};
    sink_.Put(x_, state_.height - 1 - row_, colour.bytes.data());
    ++x_;
  }

  // With 4 bits the two halves of the byte take turns, high half first.
  void PutRun(unsigned count, std::uint8_t value) {
    const std::int64_t room = state_.info.width - x_;
    const std::int64_t written = room > 0 ? std::min<std::int64_t>(count, room) : 0;
    for (std::int64_t i = 0; i < written; ++i) {
      Put(fourBits_ ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    }
    x_ += count - written;
  }

  // Literal indices, padded to a whole number of 16-bit words.
  bool PutLiteral(unsigned count) {
    const std::size_t bytes = fourBits_ ? (count + 1) / 2 : count;
    std::array<std::byte, 256> indices{};
    std::array<std::byte, 1> fill{};
    if (!stream_.Read(std::span(indices).first(bytes)) || !stream_.Read(std::span(fill).first(bytes % 2))) return false;
    for (unsigned i = 0; i < count; ++i) {
      const unsigned byte = std::to_integer<unsigned>(indices[fourBits_ ? i / 2 : i]);
      Put(fourBits_ ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
    }
    return true;
  }

  // A delta moves right and up; rows run bottom-up, so up is a higher row.
  bool MoveBy() {
    const auto right = stream_.ReadU8();
    const auto up = stream_.ReadU8();
    if (!right || !up) return false;
    x_ += *right;
    row_ += *up;
    return true;
  }

  PictureStream& stream_;
  const BmpState& state_;
  RowSink& sink_;
  bool fourBits_;
  std::int64_t x_ = 0;
  std::int64_t row_ = 0;
};

// The rows of a BMP file, or of an icon file's bitmap entry.
class BmpDecoder final : public Decoder {
 public:
  explicit BmpDecoder(PictureStream& stream) { state.stream = &stream; }

  DecodeResult Rows(RowSink& sink) override {
    if (state.iconEntry) return DecodeIconRows(state, sink);
    if (IsRunLength(state)) {
      // Run-length pictures hold no alpha.
      if (!RunLengthDecoder(state, sink).Decode()) return {LoadProblem::damagedData};
      return {LoadProblem::none, 24};
    }
    return DecodeUncompressed(state, sink);
  }

  BmpState state;
};

std::unique_ptr<BmpDecoder> MakeBmpDecoder(PictureStream& stream) {
  return std::unique_ptr<BmpDecoder>(new (std::nothrow) BmpDecoder(stream));
}

}  // namespace

bool IsBmp(PictureStream& stream) {
  if (stream.Size() < kSmallestBmp) return false;
  const std::optional<std::vector<std::byte>> head = stream.BlockAt(0, kFileHeaderSize);
  if (!head) return false;
  const std::optional<BmpFileHeader> fileHeader = ReadFileHeader(*head);
  return fileHeader && IsBmpSignature(*fileHeader);
}

ProbeOutcome OpenBmp(PictureStream& stream) {
  const std::optional<std::vector<std::byte>> head = stream.BlockAt(0, kHeadSize);
  const std::optional<BmpFileHeader> fileHeader = head ? ReadFileHeader(*head) : std::nullopt;
  if (!fileHeader) return Damaged();
  std::unique_ptr<BmpDecoder> decoder = MakeBmpDecoder(stream);
  if (decoder == nullptr) return Damaged(LoadProblem::tooLarge);
  if (!ReadHeaders(*head, *fileHeader, stream.Size(), decoder->state)) return Damaged();
  BmpState& state = decoder->state;
  ReadPalette(stream, state);
  const std::int64_t width = state.info.width;
  const std::int64_t height = state.height;
  // Pixels of fewer than 32 bits carry no alpha, and such rows come from
  // the top down, once each; run-length codes place pixels one by one.
  const bool opaqueRows = !IsRunLength(state) && state.info.bitCount < 32;
  ProbeOutcome accepted = Accepted(std::move(decoder), width, height, kBytesPerPixel);
  if (opaqueRows) {
    accepted.rowOrder = RowOrder::topDownOnce;
    accepted.alphaUnused = true;
  }
  return accepted;
}

ProbeOutcome OpenIconBitmap(PictureStream& stream, std::uint64_t offset, std::uint64_t size) {
  const std::optional<std::vector<std::byte>> head = stream.BlockAt(offset, std::min<std::uint64_t>(size, kHeadSize));
  if (!head || head->size() < kInfoHeaderSize) return Damaged();
  const std::optional<BmpInfoHeader> info = ReadBmpInfoHeader(ByteReader(*head));
  // The height counts the colour rows and the mask rows together.
  const std::int64_t height = info ? info->height / 2 : 0;
  if (!info || info->size < kInfoHeaderSize || info->size > size || info->width <= 0 || height <= 0 ||
      info->compression != static_cast<std::uint32_t>(Compression::rgb) || !IsValidBitCount(info->bitCount)) {
    return Damaged();
  }
  std::unique_ptr<BmpDecoder> decoder = MakeBmpDecoder(stream);
  if (decoder == nullptr) return Damaged(LoadProblem::tooLarge);
  BmpState& state = decoder->state;
  state.infoOffset = offset;
  state.info = *info;
  state.height = height;
  state.iconEntry = true;
  state.entryEnd = offset + size;
  ReadPalette(stream, state);
  state.pixelOffset = offset + info->size + state.paletteEntries * 4;
  // The colour rows must lie inside the entry; the mask rows are looked at
  // only when the colours carry no alpha of their own. A side beyond the
  // limit is refused by the loader without a look at the rows.
  const std::uint64_t stride = BitmapRowStride(info->width, info->bitCount);
  const bool sideTooLong = info->width > kLargestSide || height > kLargestSide;
  const bool rowsFit = state.pixelOffset <= state.entryEnd &&
                       static_cast<std::uint64_t>(height) <= (state.entryEnd - state.pixelOffset) / stride;
  if (!sideTooLong && !rowsFit) return Damaged();
  if (rowsFit) state.maskOffset = state.pixelOffset + static_cast<std::uint64_t>(height) * stride;
  const std::int64_t width = info->width;
  return Accepted(std::move(decoder), width, height, kBytesPerPixel);
}

}  // namespace huestrip
