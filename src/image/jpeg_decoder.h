#pragma once

// JPEG files, through libjpeg-turbo.

#include "image/decoder.h"

namespace huestrip {

ProbeOutcome ProbeJpeg(PictureStream& stream);
DecodeResult DecodeJpeg(DecoderState& state, RowSink& sink);
void ReleaseJpeg(DecoderState* state);

}  // namespace huestrip
