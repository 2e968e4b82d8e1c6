#pragma once

// BMP files, read by the decoder itself.

#include "image/decoder.h"

namespace huestrip {

// Whether the stream starts with a BMP file header.
bool IsBmp(PictureStream& stream);
// Reads the headers of a stream that IsBmp took.
ProbeOutcome OpenBmp(PictureStream& stream);
// The bitmap entry of an icon file: its info header at `offset`, the entry
// `size` bytes long and inside the stream. Its decoder's rows take their
// alpha from the entry's mask, or from a 32-bit entry's fourth bytes when
// any of them is not 0.
ProbeOutcome OpenIconBitmap(PictureStream& stream, std::uint64_t offset, std::uint64_t size);

}  // namespace huestrip
