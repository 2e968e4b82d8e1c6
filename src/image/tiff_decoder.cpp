// TIFF through libtiff, row by row from the stream: a picture in strips is
// read a scanline at a time, one in tiles a row of tiles at a time. Grey,
// RGB and palette pictures of whole unsigned samples are read, with an
// alpha channel where the extra samples say so, and the YCbCr of JPEG in
// TIFF as the RGB that libjpeg makes of it; 16-bit samples stay 16 bits.
// Only the first picture of the file is read, as stored: an orientation tag
// does not turn it.

#include "image/tiff_decoder.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace huestrip {
namespace {

// The largest block libtiff may take at once (a strip's or a tile's bytes,
// a tag's values), and the largest row of tiles kept while its rows go to
// the sink: together well within the 64 MiB an export keeps to.
constexpr tmsize_t kLargestLibraryBlock = 24 << 20;
constexpr std::uint64_t kLargestTileRow = 24 << 20;

// What the directory says of the samples, once checked.
struct TiffLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;  // a pixel's samples in the file, extra samples included
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  bool alpha = false;       // the sample after the colours is alpha
  bool associated = false;  // and the colours are multiplied by it
  bool tiled = false;
  std::uint32_t tileWidth = 0;
  std::uint32_t tileHeight = 0;
  // The palette's red, green and blue, 16 bits an entry, held by libtiff.
  std::array<const std::uint16_t*, 3> palette{};
  bool paletteOf8Bits = false;  // an old writer's palette of values up to 255

  int Channels() const { return alpha ? 4 : 3; }
  int ChannelBytes() const { return bits == 16 ? 2 : 1; }
  std::uint64_t PixelBytes() const { return std::uint64_t{samples} * (bits == 16 ? 2 : 1); }
  std::uint64_t RowBytes() const { return (std::uint64_t{width} * samples * bits + 7) / 8; }
};

// libtiff reads through these from the picture's stream. Reading stops at
// the end of the stream; a seek beyond it fails.
tmsize_t ReadFromStream(thandle_t handle, void* destination, tmsize_t size) {
  auto& stream = *static_cast<PictureStream*>(handle);
  if (size < 0 || stream.Position() > stream.Size()) return -1;
  const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), stream.Size() - stream.Position());
  if (!stream.Read(std::span(static_cast<std::byte*>(destination), static_cast<std::size_t>(count)))) return -1;
  return static_cast<tmsize_t>(count);
}

tmsize_t RefuseToWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekInStream(thandle_t handle, toff_t offset, int whence) {
  auto& stream = *static_cast<PictureStream*>(handle);
  const std::uint64_t base = whence == SEEK_CUR ? stream.Position() : whence == SEEK_END ? stream.Size() : 0;
  if (offset > stream.Size() - std::min(base, stream.Size()) || !stream.Seek(base + offset))
    return static_cast<toff_t>(-1);
  return stream.Position();
}

int CloseNothing(thandle_t) { return 0; }
toff_t StreamSize(thandle_t handle) { return static_cast<PictureStream*>(handle)->Size(); }
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

// libtiff's errors and warnings are dropped: a picture it cannot decode
// fails with its result, and the loader words that.
int DropMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenInLibtiff(PictureStream& stream) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestLibraryBlock);
  TIFFOpenOptionsSetErrorHandlerExtR(options, &DropMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &DropMessage, nullptr);
  // "m": the stream is read, never mapped.
  TIFF* tiff = TIFFClientOpenExt("picture", "rm", &stream, &ReadFromStream, &RefuseToWrite, &SeekInStream,
                                 &CloseNothing, &StreamSize, &MapNothing, &UnmapNothing, options);
  TIFFOpenOptionsFree(options);
  return tiff;
}

// Whether the photometric interpretation and the bit depth are ones this
// decoder turns into rows: colours are grey, RGB or a palette, of whole
// unsigned samples, with bits below 8 for grey and palette pictures alone.
bool KnownColours(const TiffLayout& layout, std::uint16_t sampleFormat) {
  if (sampleFormat != SAMPLEFORMAT_UINT) return false;
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return layout.samples == 1 ? (layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8 ||
                                    layout.bits == 16)
                                 : (layout.bits == 8 || layout.bits == 16);
    case PHOTOMETRIC_PALETTE:
      return layout.samples == 1 && (layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8);
    case PHOTOMETRIC_RGB: return layout.samples >= 3 && (layout.bits == 8 || layout.bits == 16);
    default: return false;
  }
}

// The first extra sample is alpha when the file says so; other extra
// samples are passed over.
void ReadAlpha(TIFF* tiff, TiffLayout& layout) {
  const int colours = layout.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  std::uint16_t count = 0;
  std::uint16_t* kinds = nullptr;
  if (layout.samples <= colours || TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 ||
      kinds == nullptr)
    return;
  layout.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
  layout.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
}

bool ReadPalette(TIFF* tiff, TiffLayout& layout) {
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue) return false;
  layout.palette = {red, green, blue};
  const std::size_t entries = std::size_t{1} << layout.bits;
  layout.paletteOf8Bits = true;
  for (std::size_t i = 0; i < entries; ++i)
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) layout.paletteOf8Bits = false;
  return true;
}

enum class DirectoryRead { read, damaged, unsupported };

DirectoryRead ReadLayout(TIFF* tiff, TiffLayout& layout) {
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) != 1 || layout.width == 0 || layout.height == 0 ||
      TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1) {
    return DirectoryRead::damaged;
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  // JPEG in TIFF stores YCbCr: libjpeg turns it into RGB as it decodes.
  if (layout.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG &&
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
    layout.photometric = PHOTOMETRIC_RGB;
  }
  if (!KnownColours(layout, sampleFormat) || TIFFIsCODECConfigured(compression) == 0) return DirectoryRead::unsupported;
  // Samples in planes of their own would be read a plane at a time: only a
  // single sample needs no planes.
  if (planar != PLANARCONFIG_CONTIG && layout.samples > 1) return DirectoryRead::unsupported;
  layout.tiled = TIFFIsTiled(tiff) != 0;
  if (layout.tiled) {
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.tileWidth) != 1 ||
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.tileHeight) != 1 || layout.tileWidth == 0 ||
        layout.tileHeight == 0) {
      return DirectoryRead::damaged;
    }
    // Tiles of packed bits would be put together bit by bit.
    if (layout.bits < 8) return DirectoryRead::unsupported;
  }
  ReadAlpha(tiff, layout);
  if (layout.photometric == PHOTOMETRIC_PALETTE && !ReadPalette(tiff, layout)) return DirectoryRead::damaged;
  return DirectoryRead::read;
}

// The profile the picture carries, and how it fits the picture's colours;
// throws bad_alloc without the memory to keep it.
ProfileFit EmbeddedProfile(TIFF* tiff, const TiffLayout& layout, std::vector<std::byte>& profile) {
  std::uint32_t length = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) != 1 || data == nullptr) return ProfileFit::none;
  if (length > kLargestColourProfile) return ProfileFit::tooLarge;
  const auto* bytes = static_cast<const std::byte*>(data);
  profile.assign(bytes, bytes + length);
  const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
  return JudgeProfile(profile, grey ? PictureColours::grey : PictureColours::rgb);
}

// Sample `s` of pixel `x` of a row as the file stores it.
std::uint32_t SampleAt(const std::byte* row, const TiffLayout& layout, std::uint32_t x, int s) {
  const std::uint64_t index = std::uint64_t{x} * layout.samples + static_cast<std::uint64_t>(s);
  if (layout.bits == 16) {
    std::uint16_t value = 0;
    std::memcpy(&value, row + index * 2, 2);  // libtiff gives them in the machine's byte order
    return value;
  }
  if (layout.bits == 8) return std::to_integer<std::uint32_t>(row[index]);
  // The leftmost pixel sits in the highest bits.
  const std::uint64_t bit = index * layout.bits;
  const unsigned byte = std::to_integer<unsigned>(row[bit / 8]);
  return (byte >> (8 - layout.bits - bit % 8)) & ((1u << layout.bits) - 1);
}

void PutChannel(std::byte* out, int channel, int channelBytes, std::uint32_t value) {
  if (channelBytes == 1) {
    out[channel] = static_cast<std::byte>(value);
  } else {
    const auto wide = static_cast<std::uint16_t>(value);
    std::memcpy(out + channel * 2, &wide, 2);
  }
}

// One row of the file as blue, green, red and maybe alpha.
void ConvertRow(const std::byte* row, const TiffLayout& layout, std::byte* out) {
  const int channelBytes = layout.ChannelBytes();
  const std::uint32_t largest = layout.bits == 16 ? 65535 : 255;
  const int alphaSample = layout.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  for (std::uint32_t x = 0; x < layout.width; ++x, out += layout.Channels() * channelBytes) {
    std::array<std::uint32_t, 3> rgb{};
    if (layout.photometric == PHOTOMETRIC_RGB) {
      rgb = {SampleAt(row, layout, x, 0), SampleAt(row, layout, x, 1), SampleAt(row, layout, x, 2)};
    } else if (layout.photometric == PHOTOMETRIC_PALETTE) {
      const std::uint32_t index = SampleAt(row, layout, x, 0);
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t entry = layout.palette[c][index];
        rgb[c] = layout.paletteOf8Bits ? entry : (entry * 255 + 32767) / 65535;
      }
    } else {
      std::uint32_t grey = SampleAt(row, layout, x, 0);
      // Samples below 8 bits are spread over 0-255 (a 2-bit 2 gives 170).
      if (layout.bits < 8) grey = grey * 255 / ((1u << layout.bits) - 1);
      if (layout.photometric == PHOTOMETRIC_MINISWHITE) grey = largest - grey;
      rgb = {grey, grey, grey};
    }
    const std::uint32_t alpha = layout.alpha ? SampleAt(row, layout, x, alphaSample) : largest;
    // Colours multiplied by their alpha are divided by it again, as the
    // rows of every other format hold them.
    if (layout.associated) {
      for (std::uint32_t& c : rgb) c = alpha == 0 ? 0 : std::min(largest, (c * largest + alpha / 2) / alpha);
    }
    PutChannel(out, 0, channelBytes, rgb[2]);
    PutChannel(out, 1, channelBytes, rgb[1]);
    PutChannel(out, 2, channelBytes, rgb[0]);
    if (layout.alpha) PutChannel(out, 3, channelBytes, alpha);
  }
}

// Room for `bytes` bytes, or none when memory runs out.
bool Reserve(std::vector<std::byte>& buffer, std::uint64_t bytes) {
  try {
    buffer.resize(static_cast<std::size_t>(bytes));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The rows of one picture; libtiff's handle goes with it.
class TiffDecoder final : public Decoder {
 public:
  ~TiffDecoder() override {
    if (tiff != nullptr) TIFFClose(tiff);
  }

  DecodeResult Rows(RowSink& sink) override {
    const DecodeResult decoded = layout.tiled ? TileRows(sink) : StripRows(sink);
    if (decoded.problem != LoadProblem::none) return decoded;
    return {LoadProblem::none, layout.alpha ? 32 : 24};
  }

  TIFF* tiff = nullptr;
  TiffLayout layout;

 private:
  DecodeResult StripRows(RowSink& sink) {
    std::vector<std::byte> row;
    const tmsize_t scanline = TIFFScanlineSize(tiff);
    if (scanline <= 0 || static_cast<std::uint64_t>(scanline) < layout.RowBytes()) return {LoadProblem::damagedData};
    if (!Reserve(row, static_cast<std::uint64_t>(scanline))) return {LoadProblem::tooLarge};
    for (std::uint32_t y = 0; y < layout.height; ++y) {
      if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return {LoadProblem::damagedData};
      ConvertRow(row.data(), layout, sink.RowBuffer(y));
      sink.RowDone(y);
      if (sink.Stopped()) return {LoadProblem::stopped};
    }
    return {LoadProblem::none};
  }

  // A row of tiles is put together into whole rows of the picture, which
  // then go to the sink.
  DecodeResult TileRows(RowSink& sink) {
    const std::uint64_t rowBytes = std::uint64_t{layout.width} * layout.PixelBytes();
    const tmsize_t tileSize = TIFFTileSize(tiff);
    const std::uint64_t tileRowBytes = std::uint64_t{layout.tileWidth} * layout.PixelBytes();
    if (tileSize <= 0 || static_cast<std::uint64_t>(tileSize) / layout.tileHeight < tileRowBytes)
      return {LoadProblem::damagedData};
    const std::uint32_t bandHeight = std::min(layout.tileHeight, layout.height);
    if (rowBytes > kLargestTileRow / bandHeight) return {LoadProblem::tooLarge};
    std::vector<std::byte> tile;
    std::vector<std::byte> band;
    if (!Reserve(tile, static_cast<std::uint64_t>(tileSize)) || !Reserve(band, rowBytes * bandHeight))
      return {LoadProblem::tooLarge};
    for (std::uint32_t top = 0; top < layout.height; top += layout.tileHeight) {
      const std::uint32_t rows = std::min(layout.tileHeight, layout.height - top);
      for (std::uint32_t left = 0; left < layout.width; left += layout.tileWidth) {
        if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) return {LoadProblem::damagedData};
        const std::uint64_t bytes = std::uint64_t{std::min(layout.tileWidth, layout.width - left)} * layout.PixelBytes();
        for (std::uint32_t r = 0; r < rows; ++r)
          std::memcpy(band.data() + r * rowBytes + left * layout.PixelBytes(), tile.data() + r * tileRowBytes, bytes);
        if (sink.Stopped()) return {LoadProblem::stopped};
      }
      for (std::uint32_t r = 0; r < rows; ++r) {
        ConvertRow(band.data() + r * rowBytes, layout, sink.RowBuffer(top + r));
        sink.RowDone(top + r);
      }
      if (sink.Stopped()) return {LoadProblem::stopped};
    }
    return {LoadProblem::none};
  }
};

}  // namespace

bool IsTiff(PictureStream& stream) {
  std::array<std::byte, 4> start{};
  if (!stream.ReadAt(0, start)) return false;
  const auto at = [&](int i) { return std::to_integer<unsigned>(start[static_cast<std::size_t>(i)]); };
  // "II" and 42 (43 for BigTIFF) little-endian, or "MM" and 42 big-endian.
  if (at(0) == 'I' && at(1) == 'I') return (at(2) == 42 || at(2) == 43) && at(3) == 0;
  if (at(0) == 'M' && at(1) == 'M') return at(2) == 0 && (at(3) == 42 || at(3) == 43);
  return false;
}

ProbeOutcome OpenTiff(PictureStream& stream) {
  auto decoder = std::unique_ptr<TiffDecoder>(new (std::nothrow) TiffDecoder);
  if (decoder == nullptr) return Damaged(LoadProblem::tooLarge);
  if (!stream.Seek(0)) return Damaged();
  decoder->tiff = OpenInLibtiff(stream);
  if (decoder->tiff == nullptr) return Damaged();
  switch (ReadLayout(decoder->tiff, decoder->layout)) {
    case DirectoryRead::damaged: return Damaged();
    case DirectoryRead::unsupported: return Damaged(LoadProblem::unsupportedTiff);
    case DirectoryRead::read: break;
  }
  const TiffLayout& layout = decoder->layout;
  std::vector<std::byte> profile;
  ProfileFit fit = ProfileFit::none;
  try {
    fit = EmbeddedProfile(decoder->tiff, layout, profile);
  } catch (const std::bad_alloc&) {
    return Damaged(LoadProblem::tooLarge);
  }
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  const int channels = layout.Channels();
  const int channelBytes = layout.ChannelBytes();
  TIFF* const tiff = decoder->tiff;
  ProbeOutcome accepted = Accepted(std::move(decoder), width, height, channels, channelBytes);
  accepted.colourProfile = std::move(profile);
  accepted.profileFit = fit;
  // Strips and rows of tiles alike give whole rows from the top, once each,
  // and a 4th channel only for alpha.
  accepted.rowOrder = RowOrder::topDownOnce;
  // A row of tiles is held whole, with one tile, while its rows go out.
  if (layout.tiled) {
    const auto pixelBytes = static_cast<std::int64_t>(layout.PixelBytes());
    accepted.workingBytes = std::max<std::int64_t>(TIFFTileSize(tiff), 0) +
                            width * pixelBytes * std::min<std::int64_t>(layout.tileHeight, height);
  }
  return accepted;
}

}  // namespace huestrip
