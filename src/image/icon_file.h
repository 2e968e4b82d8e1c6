#pragma once

// Windows icon files: the entry that the file's directory chooses is decoded
// like a picture of its own, a bitmap entry by the BMP decoder and a PNG
// entry by the PNG decoder. Cursor files are not taken.

#include "image/decoder.h"

namespace huestrip {

ProbeOutcome ProbeIcon(PictureStream& stream);
DecodeResult DecodeIcon(DecoderState& state, RowSink& sink);
void ReleaseIcon(DecoderState* state);

}  // namespace huestrip
