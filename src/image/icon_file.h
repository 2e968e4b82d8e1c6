#pragma once

// Windows icon files: the entry that the file's directory chooses is decoded
// like a picture of its own, a bitmap entry by the BMP decoder and a PNG
// entry by the PNG decoder. Cursor files are not taken.

#include "image/decoder.h"

namespace huestrip {

// Whether the stream starts with an icon file's directory header.
bool IsIcon(PictureStream& stream);
// Reads the directory and the chosen entry's header of a stream that IsIcon
// took.
ProbeOutcome OpenIcon(PictureStream& stream);

}  // namespace huestrip
