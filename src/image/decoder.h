#pragma once

// What the loader and the decoders share: the shape of a decoder. Each
// decoder hands every row of its picture to a RowSink.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/colour_profile.h"
#include "image/load_problem.h"
#include "image/picture_stream.h"
#include "image/row_sink.h"

namespace huestrip {

// Each decoder's own state from its probe to its release, defined in the
// decoder's .cpp file.
struct DecoderState {};

enum class ProbeResult {
  declined,  // not this decoder's format
  damaged,   // this decoder's format, but a header it cannot decode
  unsupported,  // this decoder's format, in colours it does not turn into RGB
  accepted,  // the state and the size are filled in
};

struct ProbeOutcome {
  ProbeResult result = ProbeResult::declined;
  DecoderState* state = nullptr;  // given back to the decoder's release
  std::int64_t width = 0;
  std::int64_t height = 0;
  int channels = 3;  // of the rows the decoder writes: blue, green, red and maybe alpha
  LoadProblem damage = LoadProblem::damagedData;  // what a damaged header is reported as
  int channelBytes = 1;  // 2 for the 16-bit channels of a 16-bit PNG, in the machine's byte order
  // The ICC profile the picture carries for its colours; empty when it
  // carries none, or says its colours are sRGB.
  std::vector<std::byte> colourProfile{};
  // Whether that profile can turn the picture's colours into sRGB.
  ProfileFit profileFit = ProfileFit::none;
};

// What a decoder's rows came to. It has no empty form, so that every way out
// of a decoder names its problem: none once every row is decoded.
struct DecodeResult {
  DecodeResult(LoadProblem problem, int depth = 0) : problem(problem), depth(depth) {}

  LoadProblem problem;
  int depth;  // 24, or 32 when the picture has alpha
};

// One decoder. `probe` reads the header from the stream, which outlives the
// state; `decode` hands every row to the sink; `release` frees the state and
// runs after every accepted probe.
struct ImageDecoder {
  ProbeOutcome (*probe)(PictureStream& stream);
  DecodeResult (*decode)(DecoderState& state, RowSink& sink);
  void (*release)(DecoderState* state);
  std::uint32_t formatTag;
};

}  // namespace huestrip
