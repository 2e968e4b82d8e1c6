#pragma once

// JPEG files, through libjpeg-turbo.

#include "image/decoder.h"

namespace huestrip {

// Whether the stream starts with a JPEG start-of-image marker.
bool IsJpeg(PictureStream& stream);
// Reads the header of a stream that IsJpeg took.
ProbeOutcome OpenJpeg(PictureStream& stream);

}  // namespace huestrip
