#pragma once

// A small BMP reader of its own for the tests, written from the format
// alone, for the kinds of file every BMP reader must take: the OS/2 core
// header and the Windows headers of 40 bytes and more, 1, 4 and 8 bits with
// a palette (3-byte entries after a core header), the run-length codes of 4
// and 8 bits, 16 and 32 bits with or without bit fields, 24 bits, rows
// stored bottom-up or top-down. Pixels come out as the loader promises them:
// 8-bit blue, green, red; a channel of n < 8 bits shifted up (a 5-bit 31 is
// 248), one of more than 8 bits cut to its high byte; pixels that run-length
// data leaves undrawn, and indices past the palette, black. Only valid files
// need to come out right; anything else gives nothing.

#include <cstddef>
#include <optional>
#include <span>

#include "reference_png.h"

namespace huestrip::pictures {

std::optional<ReferencePicture> DecodeReferenceBmp(std::span<const std::byte> file);

}  // namespace huestrip::pictures
