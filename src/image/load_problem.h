#pragma once

// Why a picture gave no pixels.

#include <cstdint>

#include "system/file_problems.h"

namespace huestrip {

enum class LoadProblem {
  none,
  fileUnreadable,     // the file could not be opened or read; PictureProblem says why
  notAPicture,        // of none of the formats the loader reads
  damagedData,        // recognised, but the picture data cannot be decoded
  tooLarge,           // not enough memory for the pixels kept
  iconDirectoryDamaged,  // an icon file whose directory is cut short or names no entry
  iconEntryOutside,      // the chosen icon entry's bytes lie outside the file or in its directory
  iconEntryDamaged,      // the chosen icon entry's bitmap or PNG data cannot be decoded
  sideTooLong,        // a side longer than kLargestSide pixels
  outsidePicture,     // the sampled row or column does not exist
  unsupportedColours, // a JPEG picture of CMYK or YCCK colours
  tooManyScans,       // a progressive JPEG picture whose scans cover more blocks than the budget
  unsupportedTiff,    // a TIFF picture of colours or a layout the TIFF decoder does not turn into RGB
  animatedWebp,       // a WebP file of an animation, not of one picture
  stopped,            // the sink's caller gave up on the picture before it was decoded
};

// What a load of a picture came to: the picture layer's reason and, for a
// file that could not be read, the file layer's reason for that, as the file
// system gave it.
struct PictureProblem {
  LoadProblem load = LoadProblem::none;
  ReadProblem file = ReadProblem::none;  // with fileUnreadable only

  constexpr PictureProblem() = default;
  // A decoder's or a sink's reason; fileUnreadable alone is a read that the
  // system failed part way.
  constexpr PictureProblem(LoadProblem problem)
      : load(problem), file(problem == LoadProblem::fileUnreadable ? ReadProblem::readFailed : ReadProblem::none) {}
  constexpr PictureProblem(ReadProblem problem)
      : load(problem == ReadProblem::none ? LoadProblem::none : LoadProblem::fileUnreadable), file(problem) {}
  bool operator==(const PictureProblem&) const = default;
};

// libpng's own default bound on the sides of a PNG picture, kept for every
// format: a few bytes of run-length data could otherwise claim a picture of
// billions of pixels.
inline constexpr std::int64_t kLargestSide = 1000000;

}  // namespace huestrip
