#pragma once

// BMP files, read by the decoder itself.

#include "image/decoder.h"

namespace huestrip {

ProbeOutcome ProbeBmp(PictureStream& stream);
DecodeResult DecodeBmp(DecoderState& state, RowSink& sink);
// The bitmap entry of an icon file: its info header at `offset`, the entry
// `size` bytes long and inside the stream. DecodeBmp and ReleaseBmp serve it
// like a file; its alpha comes from its mask, or from a 32-bit entry's
// fourth bytes when any of them is not 0.
ProbeOutcome ProbeIconBitmap(PictureStream& stream, std::uint64_t offset, std::uint64_t size);
void ReleaseBmp(DecoderState* state);

}  // namespace huestrip
