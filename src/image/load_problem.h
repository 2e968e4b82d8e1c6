#pragma once

// Why a picture gave no pixels.

#include <cstdint>

namespace huestrip {

enum class LoadProblem {
  none,
  noSuchFile,
  noPermission,
  pathTooLong,        // the path or one of its names beyond the system's limit
  linkLoop,           // its symbolic links lead round in a loop
  inUse,
  notAFile,
  notAPicture,        // neither an icon, a PNG, a BMP nor a JPEG file
  damagedData,        // recognised, but the picture data cannot be decoded
  tooLarge,           // not enough memory for the pixels kept
  readFailed,         // the system failed to read the file
  iconDirectoryDamaged,  // an icon file whose directory is cut short or names no entry
  iconEntryOutside,      // the chosen icon entry's bytes lie outside the file or in its directory
  iconEntryDamaged,      // the chosen icon entry's bitmap or PNG data cannot be decoded
  sideTooLong,        // a side longer than kLargestSide pixels
  outsidePicture,     // the sampled row or column does not exist
  unsupportedColours, // a JPEG picture of CMYK or YCCK colours
  tooManyScans,       // a progressive JPEG picture whose scans cover more blocks than the budget
  stopped,            // the sink's caller gave up on the picture before it was decoded
};

// libpng's own default bound on the sides of a PNG picture, kept for every
// format: a few bytes of run-length data could otherwise claim a picture of
// billions of pixels.
inline constexpr std::int64_t kLargestSide = 1000000;

}  // namespace huestrip
