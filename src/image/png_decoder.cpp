// PNG through libpng. The functions that set a libpng error return point hold
// no locals with destructors, because libpng leaves them by longjmp.

#include "image/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "image/image_record.h"
#include "image/loader.h"

namespace huestrip {
namespace {

constexpr std::size_t kSignatureSize = 8;

// Errors go back to the return point without a word: a picture that cannot
// be decoded gives 0 and nothing else.
[[noreturn]] void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void DropWarning(png_structp, png_const_charp) {}

// Hands libpng the next bytes of the data. Asking for more than remain is a
// cut file: it fails at once instead of decoding stale bytes.
void PngReadFromMemory(png_structp png, png_bytep destination, png_size_t length) {
  auto* context = static_cast<DecodeContext*>(png_get_io_ptr(png));
  std::span<const std::byte>& unread = context->decoderPrivate.unread;
  if (length > unread.size()) png_error(png, "read past the end of the data");
  std::memcpy(destination, unread.data(), length);
  unread = unread.subspan(length);
}

void ReleasePng(DecodeContext& context) {
  DecoderPrivate& state = context.decoderPrivate;
  if (state.png != nullptr) {
    png_infop info = state.info;
    png_structp png = state.png;
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  state.png = nullptr;
  state.info = nullptr;
}

// Asks for rows of 8-bit blue, green, red and maybe alpha, whatever the file
// stores. Must come before png_read_update_info, which fixes the row layout.
void RequestTransformations(png_structp png, png_infop info) {
  // A tRNS chunk becomes a full alpha channel, so the picture gets 32 bits.
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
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
  // The high byte of each 16-bit sample, not a rounded scale.
  if (bitDepth == 16) png_set_strip_16(png);
}

// Reads the header and sets up the transformations. Gives 1 on success, 0
// when libpng rejected the header.
int ReadPngHeader(DecodeContext& context) {
  DecoderPrivate& state = context.decoderPrivate;
  png_structp png = state.png;
  if (setjmp(png_jmpbuf(png)) != 0) return 0;
  state.info = png_create_info_struct(png);
  if (state.info == nullptr) return 0;
  png_infop info = state.info;
  png_read_info(png, info);
  png_set_interlace_handling(png);
  RequestTransformations(png, info);
  png_read_update_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_get_IHDR(png, info, &width, &height, &state.bitDepth, &state.colourType, nullptr, nullptr, nullptr);
  context.width = width;
  context.height = height;
  return 1;
}

ProbeResult ProbePng(DecodeContext& context) {
  if (context.data.size() < kSignatureSize ||
      png_sig_cmp(reinterpret_cast<png_const_bytep>(context.data.data()), 0, kSignatureSize) != 0) {
    return ProbeResult::declined;
  }
  DecoderPrivate& state = context.decoderPrivate;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &SilentError, &DropWarning);
  if (state.png == nullptr) return ProbeResult::damaged;
  state.unread = context.data;
  // libpng reads and checks the signature again from the first byte.
  png_set_read_fn(state.png, &context, &PngReadFromMemory);
  const bool headerRead = ReadPngHeader(context) != 0;
  // Every transformation above ends in 8-bit RGB or RGBA; anything else
  // would not fit the rows of the pixel store.
  const bool fits = headerRead && state.bitDepth == 8 &&
                    (state.colourType == PNG_COLOR_TYPE_RGB || state.colourType == PNG_COLOR_TYPE_RGB_ALPHA);
  if (!fits) {
    ReleasePng(context);
    return ProbeResult::damaged;
  }
  context.depth = state.colourType == PNG_COLOR_TYPE_RGB ? 24 : 32;
  return ProbeResult::accepted;
}

// Writes each row straight into the store: the first row of the file, its top
// row, into the last row in memory. An interlaced file passes over every row
// seven times, each pass filling in its own pixels.
int ReadPngRows(png_structp png, std::byte* pixels, std::int64_t stride, std::int64_t height) {
  if (setjmp(png_jmpbuf(png)) != 0) return 0;
  // The pixel store holds blue first.
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::int64_t y = 0; y < height; ++y) {
      png_bytep row = reinterpret_cast<png_bytep>(pixels + (height - 1 - y) * stride);
      png_read_rows(png, &row, nullptr, 1);
    }
  }
  return 1;
}

bool DecodePng(DecodeContext& context, std::byte* pixels, std::int64_t stride) {
  return ReadPngRows(context.decoderPrivate.png, pixels, stride, context.height) != 0;
}

constexpr ImageDecoder kPngDecoder{&ProbePng, &DecodePng, &ReleasePng, kPngFormatTag};

}  // namespace

void RegisterPngDecoder() { RegisterImageDecoder(kPngDecoder); }

}  // namespace huestrip
