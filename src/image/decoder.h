#pragma once

// What the loader and the decoders share: the shape of a decoder. A format's
// `create` reads the picture's header and gives an object that owns
// everything the decoding needs; its `Rows` hands every row of the picture
// to a RowSink, and its destructor frees what the format's library holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/colour_profile.h"
#include "image/load_problem.h"
#include "image/picture_stream.h"
#include "image/row_sink.h"

namespace huestrip {

// What a decoder's rows came to. It has no empty form, so that every way out
// of a decoder names its problem: none once every row is decoded.
struct DecodeResult {
  DecodeResult(LoadProblem problem, int depth = 0) : problem(problem), depth(depth) {}

  LoadProblem problem;
  int depth;  // 24, or 32 when the picture has alpha
};

// One picture's decoder, made once its header is read. It reads from the
// stream it was made with, which outlives it.
class Decoder {
 public:
  virtual ~Decoder() = default;

  // Decodes every row into the sink, once; the sink's Begin has taken the
  // layout that the header gave.
  virtual DecodeResult Rows(RowSink& sink) = 0;
};

enum class ProbeResult {
  declined,  // not this decoder's format
  damaged,   // this decoder's format, but a header it cannot decode
  unsupported,  // this decoder's format, in colours it does not turn into RGB
  accepted,  // the decoder and the size are filled in
};

struct ProbeOutcome {
  ProbeResult result = ProbeResult::declined;
  std::unique_ptr<Decoder> decoder{};  // with accepted only
  std::int64_t width = 0;
  std::int64_t height = 0;
  int channels = 3;  // of the rows the decoder writes: blue, green, red and maybe alpha
  LoadProblem damage = LoadProblem::damagedData;  // what a damaged header is reported as
  int channelBytes = 1;  // 2 for 16-bit channels, in the machine's byte order
  // The ICC profile the picture carries for its colours; empty when it
  // carries none, or says its colours are sRGB.
  std::vector<std::byte> colourProfile{};
  // How the rows reach the sink, and whether a 4th channel is known to
  // hold no alpha.
  RowOrder rowOrder = RowOrder::any;
  bool alphaUnused = false;
  // Whether that profile can turn the picture's colours into sRGB, as
  // JudgeProfile tells: only a profile that fits is ever applied.
  ProfileFit profileFit = ProfileFit::none;
  // The memory the decoder holds of the picture while it hands the rows
  // over, beyond a row or two, as its header tells it: a progressive JPEG's
  // coefficients, a WebP's file and decoded pixels, a TIFF's row of tiles.
  std::int64_t workingBytes = 0;
  // The same for a sink that keeps every row (see PixelLayout), where it
  // differs.
  std::optional<std::int64_t> keptWorkingBytes{};
};

// A header this decoder's format has but cannot decode.
inline ProbeOutcome Damaged(LoadProblem problem = LoadProblem::damagedData) {
  return {.result = ProbeResult::damaged, .damage = problem};
}

// An accepted header and the decoder of its rows.
inline ProbeOutcome Accepted(std::unique_ptr<Decoder> decoder, std::int64_t width, std::int64_t height, int channels,
                             int channelBytes = 1) {
  return {.result = ProbeResult::accepted,
          .decoder = std::move(decoder),
          .width = width,
          .height = height,
          .channels = channels,
          .channelBytes = channelBytes};
}

}  // namespace huestrip
