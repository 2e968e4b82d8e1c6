#pragma once

// TIFF files, through libtiff.

#include "image/decoder.h"

namespace huestrip {

// Whether the stream starts with a TIFF or BigTIFF header, of either byte
// order.
bool IsTiff(PictureStream& stream);
// Reads the first picture's directory of a stream that IsTiff took.
ProbeOutcome OpenTiff(PictureStream& stream);

}  // namespace huestrip
