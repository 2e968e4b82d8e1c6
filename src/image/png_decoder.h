#pragma once

// PNG files, through libpng.

#include "image/decoder.h"

namespace huestrip {

// Whether the stream starts with the PNG signature.
bool IsPng(PictureStream& stream);
// Reads the header of a stream that IsPng took.
ProbeOutcome OpenPng(PictureStream& stream);

}  // namespace huestrip
