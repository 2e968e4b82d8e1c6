#pragma once

// BMP files, read by the decoder itself.

#include "image/decoder.h"

namespace huestrip {

ProbeOutcome ProbeBmp(PictureStream& stream);
DecodeResult DecodeBmp(DecoderState& state, RowSink& sink);
void ReleaseBmp(DecoderState* state);

}  // namespace huestrip
