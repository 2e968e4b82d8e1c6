#pragma once

// The loader and the decoder framework: a picture's bytes are first tested as
// an icon file, then offered to each registered decoder in turn; the first
// that accepts decodes them into a new pixel store.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_record.h"
#include "image/image_store.h"

struct png_struct_def;
struct png_info_def;

namespace huestrip {

struct DecodeContext;

enum class ProbeResult {
  declined,  // not this decoder's format
  damaged,   // this decoder's format, but a header it cannot decode
  accepted,  // width, height and depth are in the context
};

// One decoder. `probe` reads the header into the context; `decode` writes
// every row into zero-filled memory of the context's size and depth, bottom
// row first; `release` frees what `probe` set up and runs after every
// accepted probe.
struct ImageDecoder {
  ProbeResult (*probe)(DecodeContext& context);
  bool (*decode)(DecodeContext& context, std::byte* pixels, std::int64_t stride);
  void (*release)(DecodeContext& context);
  std::uint32_t formatTag;
};

// What a decoder keeps between its probe and its release. Cleared before
// each probe, so each decoder starts from nothing.
struct DecoderPrivate {
  png_struct_def* png = nullptr;
  png_info_def* info = nullptr;
  std::span<const std::byte> unread;  // the bytes not yet handed to libpng
  int colourType = 0;                 // after the transformations are set up
  int bitDepth = 0;
};

// The one load in progress.
struct DecodeContext {
  const ImageDecoder* decoder = nullptr;  // the decoder whose probe accepted
  std::span<const std::byte> data;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int depth = 0;  // 24 or 32
  DecoderPrivate decoderPrivate;
};

// Empties the decoder list.
void InitDecoders();

// Appends a decoder; a decoder already in the list, or one past the list's
// room, is not added.
void RegisterImageDecoder(const ImageDecoder& decoder);

// Offers the data to each decoder in registration order. Gives the accepting
// decoder (also left in the context), or nullptr; `problem` then tells
// whether some decoder knew the format but not the data.
const ImageDecoder* ProbeDecoders(DecodeContext& context, std::span<const std::byte> data, LoadProblem& problem);

// Makes the pixel store for the context's size and depth and runs the chosen
// decoder into it. Gives the store, or nothing with the reason.
std::optional<PixelStore> DecodeIntoBitmap(DecodeContext& context, LoadProblem& problem);

}  // namespace huestrip
