#pragma once

// Loaded pictures and pixel reading: what the export run uses of the image
// subsystem.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/sample_choice.h"
#include "text/text.h"

namespace huestrip {

using ImageHandle = std::int64_t;

// Red in bits 0-7, green in 8-15, blue in 16-23, nothing above.
using Colour = std::int64_t;

// Why a picture gave no image.
enum class LoadProblem {
  none,
  noSuchFile,
  noPermission,
  pathTooLong,    // the path or one of its names beyond the system's limit
  linkLoop,       // its symbolic links lead round in a loop
  inUse,
  notAFile,
  notAPicture,        // neither an icon, a PNG, a BMP nor a JPEG file
  damagedData,        // recognised, but the picture data cannot be decoded
  tooLarge,           // not enough memory for the sampled pixels
  readFailed,         // the system failed to read the file
  iconDirectoryDamaged,  // an icon file whose directory is cut short or names no entry
  iconEntryOutside,      // the chosen icon entry's bytes lie outside the file or in its directory
  iconEntryDamaged,      // the chosen icon entry's bitmap or PNG data cannot be decoded
  sideTooLong,        // a side longer than kLargestSide pixels
  outsidePicture,     // the sampled row or column does not exist
  unsupportedColours, // a JPEG picture of CMYK or YCCK colours
  tooManyScans,       // a progressive JPEG picture whose scans cover more blocks than the budget
  noHandle,           // no image handle could be had for the request
};

// libpng's own default bound on the sides of a PNG picture, kept for every
// format: a few bytes of run-length data could otherwise claim a picture of
// billions of pixels.
inline constexpr std::int64_t kLargestSide = 1000000;

// Start-up: makes the image registry.
void StartImageInput();

// A load gives the new image, or 0 and the reason. The width and height are
// the picture's for a new image, an icon file and a sample outside the
// picture; 0 otherwise.
struct LoadResult {
  ImageHandle image = 0;
  LoadProblem problem = LoadProblem::none;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Reads the file as a stream and keeps only the pixels of the sampled line;
// every row is still decoded, so that damage anywhere in the picture is found.
LoadResult LoadImageFile(std::int64_t handleRequest, const Text& path, const SampleChoice& sample = {});
LoadResult LoadImageMemory(std::int64_t handleRequest, std::span<const std::byte> data,
                           const SampleChoice& sample = {});

// The picture's size in pixels; 0 for a handle that names no image.
std::int64_t ImagePixelWidth(ImageHandle image);
std::int64_t ImagePixelHeight(ImageHandle image);

struct PixelSession;

// Prepares pixel access on the image and makes it the current session at once;
// nullptr for a handle that names no image.
PixelSession* MakePixelTarget(ImageHandle image);

// Gives nonzero when pixel access has started: for every session that
// MakePixelTarget made; 0 for nullptr.
std::int64_t StartPixelSession(PixelSession* target);

// Pixel x of row y counted from the top, in the current session, for pixels
// of the sampled line; 0 for any other pixel and without a current session.
Colour ReadPixel(std::int64_t x, std::int64_t y);

// The alpha of the same pixel, 0 (clear) to 255 (opaque): 255 throughout a
// picture without alpha, 0 where ReadPixel gives 0 for want of the pixel.
int ReadAlpha(std::int64_t x, std::int64_t y);

// Ends and frees the current session; nothing without one.
void StopPixelSession();

constexpr int RedOf(Colour colour) { return static_cast<int>(colour & 255); }
constexpr int GreenOf(Colour colour) { return static_cast<int>((colour >> 8) & 255); }
constexpr int BlueOf(Colour colour) { return static_cast<int>((colour >> 16) & 255); }

// Frees one image; nothing for a handle that names none.
void ReleaseImage(ImageHandle image);
// Frees every image.
void ReleaseAllImages();

}  // namespace huestrip
