#pragma once

// Windows icon files: recognised before any decoder is asked, and known by
// their size and depth only.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/picture_stream.h"

namespace huestrip {

struct IconImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int depth = 0;
};

// The chosen entry of an icon file, or nothing when the bytes are not an
// icon file (a cursor file is not) or any part of it runs past the end.
std::optional<IconImage> IconFromStream(PictureStream& stream);

}  // namespace huestrip
