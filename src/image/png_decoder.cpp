// PNG through libpng. The functions that set a libpng error return point hold
// no locals with destructors, because libpng leaves them by longjmp.

#include "image/png_decoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <new>
#include <vector>

namespace huestrip {
namespace {

constexpr std::size_t kSignatureSize = 8;
// The largest chunk libpng may hold in memory at once. Only the pixels and a
// colour profile are read: a palette (768 bytes) and a tRNS chunk (256) are
// the largest chunks libpng keeps itself, the image data comes in pieces of
// its own size, and the iCCP chunk is kept as it stands, its profile
// compressed, with room for the profile's name and zlib's own bytes. A
// larger ancillary chunk is passed over with a warning, not read into memory.
constexpr png_alloc_size_t kLargestChunk = kLargestColourProfile + 64 * 1024;
// Text and other chunks are never kept; libpng's store of chunks as they
// stand holds the iCCP chunk alone (libpng stops two short of its count).
constexpr png_uint_32 kKeptChunks = 3;

struct PngState {
  PictureStream* stream = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colourType = 0;  // after the transformations are set up
  int bitDepth = 0;
  bool transformed = false;  // png_read_update_info has run
  bool greyPicture = false;  // the file's own samples are grey
  bool profilePassedOver = false;  // an iCCP chunk was too large for libpng to keep
  bool profileDamaged = false;     // libpng warned of something else in an iCCP chunk
  bool outOfMemory = false;  // libpng asked for memory the system did not give
};

// Errors go back to the return point without a word: a picture that cannot
// be decoded gives 0 and nothing else.
[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings are dropped, but one while the iCCP chunk is read may mean that
// libpng passed over the chunk: beyond the limit of its memory ("chunk data
// is too large", "unknown chunk exceeds memory limits"), or damaged.
void DropWarning(png_structp png, png_const_charp message) {
  // The chunk's type is its four letters read as a big-endian number.
  constexpr png_uint_32 kProfileChunkType = 0x69434350;  // i, C, C, P
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state == nullptr || png_get_io_chunk_type(png) != kProfileChunkType) return;
  const bool size = std::strstr(message, "too large") != nullptr || std::strstr(message, "limits") != nullptr;
  (size ? state->profilePassedOver : state->profileDamaged) = true;
}

// libpng's memory comes from here, so that a failure of the system's memory
// is told from damage in the file when libpng gives up.
png_voidp AllocateForPng(png_structp png, png_alloc_size_t size) {
  png_voidp memory = std::malloc(size);
  if (memory == nullptr) static_cast<PngState*>(png_get_mem_ptr(png))->outOfMemory = true;
  return memory;
}

void FreeForPng(png_structp, png_voidp memory) { std::free(memory); }

// Hands libpng the next bytes of the picture. Asking for more than remain is
// a cut file: it fails at once instead of decoding stale bytes.
void PngReadFromStream(png_structp png, png_bytep destination, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (!state->stream->Read(std::span(reinterpret_cast<std::byte*>(destination), length))) {
    png_error(png, "read past the end of the data");
  }
}

void DestroyPng(PngState& state) {
  if (state.png != nullptr) png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
  state.png = nullptr;
  state.info = nullptr;
}

// Nothing but the rows and what says what their colours are is decoded. Text
// chunks (a few kilobytes of zTXt can inflate to megabytes each),
// backgrounds and unknown chunks are passed over unread, so no chunk costs
// memory or time beyond its bytes in the file; what remains is bounded by
// the sides, the line and the chunk limit.
void LimitWhatPngReads(png_structp png) {
  // A negative count names every ancillary chunk libpng knows except tRNS,
  // and the unknown ones with them.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // Except the two that say what the colours are, for --icc: the sRGB mark,
  // which libpng reads, and an embedded profile, kept as it stands and
  // inflated here. libpng would drop a profile that does not fit the
  // picture's colours without a word; kept whole, the export can say why it
  // is not applied.
  static constexpr png_byte kSrgbChunk[] = {'s', 'R', 'G', 'B', '\0'};
  static constexpr png_byte kProfileChunk[] = {'i', 'C', 'C', 'P', '\0'};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kSrgbChunk, 1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kProfileChunk, 1);
  png_set_chunk_cache_max(png, kKeptChunks);
  png_set_chunk_malloc_max(png, kLargestChunk);
  png_set_user_limits(png, kLargestSide, kLargestSide);
}

// Asks for rows of blue, green, red and maybe alpha, whatever the file
// stores: 8-bit channels, or 16-bit ones for a 16-bit picture. Must come before png_read_update_info, which fixes the row layout.
void RequestTransformations(png_structp png, png_infop info) {
  // A tRNS chunk becomes a full alpha channel, so the picture gets 32 bits.
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  const int bitDepth = png_get_bit_depth(png, info);
  const int colourType = png_get_color_type(png, info);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_PALETTE ||
      colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    // Samples below 8 bits are spread over 0-255 (a 2-bit 2 gives 170).
    if (bitDepth < 8) png_set_expand(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
      png_set_palette_to_rgb(png);
    } else {
      png_set_gray_to_rgb(png);
    }
  }
  // 16-bit samples stay 16 bits, in the machine's byte order: the export
  // writes their high byte, or with more decimals the whole value.
  if (bitDepth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  // The pixel store holds blue first. This does not change the row layout.
  png_set_bgr(png);
}

// A header libpng refused for a side beyond its limit, which is the side
// limit of every format: the loader words that refusal itself, so the
// picture counts as read with the sides it claims. libpng stores the sides
// of the header before it checks them.
bool RefusedForItsSides(const PngState& state) {
  if (state.info == nullptr) return false;
  const png_uint_32 width = png_get_image_width(state.png, state.info);
  const png_uint_32 height = png_get_image_height(state.png, state.info);
  return width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX && width > 0 && height > 0 &&
         (width > kLargestSide || height > kLargestSide);
}

// Reads the header and sets up the transformations. Gives 1 on success, 0
// when libpng rejected the header. A picture with a side beyond the limit
// is left without row set-up: it will not be decoded, and libpng's rows for
// it might not even fit in memory.
int ReadPngHeader(PngState& state) {
  png_structp png = state.png;
  if (setjmp(png_jmpbuf(png)) != 0) {
    if (!RefusedForItsSides(state)) return 0;
    state.width = png_get_image_width(png, state.info);
    state.height = png_get_image_height(png, state.info);
    return 1;
  }
  state.info = png_create_info_struct(png);
  if (state.info == nullptr) return 0;
  png_infop info = state.info;
  png_read_info(png, info);
  state.width = png_get_image_width(png, info);
  state.height = png_get_image_height(png, info);
  state.greyPicture = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0;
  png_set_interlace_handling(png);
  RequestTransformations(png, info);
  png_read_update_info(png, info);
  state.bitDepth = png_get_bit_depth(png, info);
  state.colourType = png_get_color_type(png, info);
  state.transformed = true;
  return 1;
}

// Reads every row of every pass through the sink: the sampled row goes
// straight into the kept pixels, and an interlaced file's passes each fill in
// their own pixels of it.
int ReadPngRows(png_structp png, std::int64_t height, RowSink& sink) {
  if (setjmp(png_jmpbuf(png)) != 0) return 0;
  const int passes = png_set_interlace_handling(png);
  sink.ExpectPasses(passes);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::int64_t y = 0; y < height; ++y) {
      png_bytep row = reinterpret_cast<png_bytep>(sink.RowBuffer(y));
      png_read_rows(png, &row, nullptr, 1);
      sink.RowDone(y);
      if (sink.Stopped()) return 0;
    }
  }
  return 1;
}

// Inflates an iCCP chunk's data: the profile's name of 1 to 79 bytes, a 0,
// compression method 0 and the zlib stream of the profile. tooLarge for a
// profile beyond kLargestColourProfile, unreadable for damaged data.
ProfileFit InflateProfile(std::span<const std::byte> chunk, std::vector<std::byte>& profile) {
  const auto nameEnd = std::find(chunk.begin(), chunk.begin() + std::min<std::size_t>(chunk.size(), 80), std::byte{0});
  const auto nameLength = static_cast<std::size_t>(nameEnd - chunk.begin());
  if (nameLength == 0 || nameLength >= 80 || chunk.size() < nameLength + 2 || chunk[nameLength + 1] != std::byte{0})
    return ProfileFit::unreadable;
  const std::span<const std::byte> packed = chunk.subspan(nameLength + 2);
  z_stream zip{};
  if (inflateInit(&zip) != Z_OK) throw std::bad_alloc();
  zip.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(packed.data()));
  zip.avail_in = static_cast<uInt>(packed.size());
  int status = Z_OK;
  std::size_t filled = 0;
  try {
    while (status == Z_OK) {
      // One byte beyond the limit tells a profile too large from one at it.
      if (filled == profile.size())
        profile.resize(std::min(std::max<std::size_t>(filled * 2, 4096), kLargestColourProfile + 1));
      if (filled == profile.size()) break;
      zip.next_out = reinterpret_cast<Bytef*>(profile.data() + filled);
      zip.avail_out = static_cast<uInt>(profile.size() - filled);
      status = inflate(&zip, Z_NO_FLUSH);
      filled = profile.size() - zip.avail_out;
    }
  } catch (...) {
    inflateEnd(&zip);
    throw;
  }
  inflateEnd(&zip);
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  if (filled > kLargestColourProfile) {
    profile.clear();
    return ProfileFit::tooLarge;
  }
  profile.resize(filled);
  if (status != Z_STREAM_END) {
    profile.clear();
    return ProfileFit::unreadable;
  }
  return ProfileFit::fits;
}

// The iCCP chunk's profile, into `profile`, and how it fits the picture;
// none when an sRGB chunk says the colours are sRGB already, which the
// format lets outweigh the profile. Only reads what libpng has checked and
// kept, so no libpng error can arise here; throws bad_alloc without memory
// for the profile.
ProfileFit ReadEmbeddedProfile(const PngState& state, std::vector<std::byte>& profile) {
  if (png_get_valid(state.png, state.info, PNG_INFO_sRGB) != 0) return ProfileFit::none;
  png_unknown_chunkp chunks = nullptr;
  const int count = png_get_unknown_chunks(state.png, state.info, &chunks);
  for (int at = 0; at < count; ++at) {
    if (std::memcmp(chunks[at].name, "iCCP", 4) != 0 || chunks[at].data == nullptr) continue;
    const std::span<const std::byte> chunk(reinterpret_cast<const std::byte*>(chunks[at].data), chunks[at].size);
    const ProfileFit inflated = InflateProfile(chunk, profile);
    if (inflated != ProfileFit::fits) return inflated;
    return JudgeProfile(profile, state.greyPicture ? PictureColours::grey : PictureColours::rgb);
  }
  // libpng passes over a chunk it had no memory for as it does one beyond
  // its limit.
  if (state.profilePassedOver && state.outOfMemory) throw std::bad_alloc();
  if (state.profilePassedOver) return ProfileFit::tooLarge;
  return state.profileDamaged ? ProfileFit::unreadable : ProfileFit::none;
}

// The rows of one picture; libpng's structures go with it.
class PngDecoder final : public Decoder {
 public:
  ~PngDecoder() override { DestroyPng(state); }

  DecodeResult Rows(RowSink& sink) override {
    if (!state.transformed || ReadPngRows(state.png, state.height, sink) == 0)
      return {state.outOfMemory ? LoadProblem::tooLarge : LoadProblem::damagedData};
    return {LoadProblem::none, state.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 32 : 24};
  }

  PngState state;
};

}  // namespace

bool IsPng(PictureStream& stream) {
  std::array<std::byte, kSignatureSize> signature{};
  return stream.ReadAt(0, signature) &&
         png_sig_cmp(reinterpret_cast<png_const_bytep>(signature.data()), 0, kSignatureSize) == 0;
}

ProbeOutcome OpenPng(PictureStream& stream) {
  auto decoder = std::unique_ptr<PngDecoder>(new (std::nothrow) PngDecoder);
  if (decoder == nullptr) return Damaged(LoadProblem::tooLarge);
  PngState& state = decoder->state;
  state.stream = &stream;
  state.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, &SilentError, &DropWarning, &state,
                                       &AllocateForPng, &FreeForPng);
  if (state.png != nullptr) LimitWhatPngReads(state.png);
  // libpng reads and checks the signature again from the first byte.
  if (state.png != nullptr && stream.Seek(0)) png_set_read_fn(state.png, &state, &PngReadFromStream);
  const bool headerRead = state.png != nullptr && ReadPngHeader(state) != 0;
  // Every transformation above ends in 8- or 16-bit RGB or RGBA; anything
  // else would not fit the rows a sink takes.
  const bool fits = headerRead && (!state.transformed || ((state.bitDepth == 8 || state.bitDepth == 16) &&
                                                          (state.colourType == PNG_COLOR_TYPE_RGB ||
                                                           state.colourType == PNG_COLOR_TYPE_RGB_ALPHA)));
  if (!fits) return Damaged(state.png == nullptr || state.outOfMemory ? LoadProblem::tooLarge : LoadProblem::damagedData);
  const int channels = state.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  std::vector<std::byte> profile;
  ProfileFit fit = ProfileFit::none;
  try {
    if (state.transformed) fit = ReadEmbeddedProfile(state, profile);
  } catch (const std::bad_alloc&) {
    return Damaged(LoadProblem::tooLarge);
  }
  const std::int64_t width = state.width;
  const std::int64_t height = state.height;
  const int channelBytes = state.bitDepth == 16 ? 2 : 1;
  // An interlaced picture's rows come once a pass.
  const bool interlaced = png_get_interlace_type(state.png, state.info) != PNG_INTERLACE_NONE;
  ProbeOutcome accepted = Accepted(std::move(decoder), width, height, channels, channelBytes);
  accepted.rowOrder = interlaced ? RowOrder::any : RowOrder::topDownOnce;
  accepted.colourProfile = std::move(profile);
  accepted.profileFit = fit;
  return accepted;
}

}  // namespace huestrip
