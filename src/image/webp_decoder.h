#pragma once

// WebP files, through libwebp.

#include "image/decoder.h"

namespace huestrip {

// Whether the stream starts with a RIFF header of a WebP file.
bool IsWebp(PictureStream& stream);
// Reads the file of a stream that IsWebp took, and its picture's header.
ProbeOutcome OpenWebp(PictureStream& stream);

}  // namespace huestrip
