#pragma once

// PNG files, through libpng.

#include "image/decoder.h"

namespace huestrip {

ProbeOutcome ProbePng(PictureStream& stream);
DecodeResult DecodePng(DecoderState& state, RowSink& sink);
void ReleasePng(DecoderState* state);

}  // namespace huestrip
