#pragma once

// Loaded pictures and pixel reading: what the export run uses of the image
// subsystem.

#include <cstddef>
#include <cstdint>
#include <span>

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
  inUse,
  notAFile,
  notAPicture,    // neither an icon, a BMP nor a PNG file
  damagedData,    // recognised, but the picture data cannot be decoded
  tooLarge,       // not enough memory for the file or its pixels
  readFailed,
};

// Start-up: empties the decoder list, then registers BMP before PNG, and makes
// the image registry.
void StartImageInput();

// Reads the whole file and gives a new image, or 0. `problem`, when given,
// tells why a load gave 0.
ImageHandle LoadImageFile(std::int64_t handleRequest, const Text& path, LoadProblem* problem = nullptr);
ImageHandle LoadImageMemory(std::int64_t handleRequest, std::span<const std::byte> data,
                            LoadProblem* problem = nullptr);

// The picture's size in pixels; 0 for a handle that names no image.
std::int64_t ImagePixelWidth(ImageHandle image);
std::int64_t ImagePixelHeight(ImageHandle image);

struct PixelSession;

// Prepares pixel access on the image and makes it the current session at once;
// nullptr for a handle that names no image or an image without pixels (an
// icon).
PixelSession* MakePixelTarget(ImageHandle image);

// Gives nonzero when pixel access has started; 0 (and the session is freed)
// otherwise, also for nullptr.
std::int64_t StartPixelSession(PixelSession* target);

// Pixel x of row y counted from the top, in the current session. The caller
// keeps 0 <= x < width and 0 <= y < height. 0 without a current session.
Colour ReadPixel(std::int64_t x, std::int64_t y);

// The alpha of pixel x of row y, 0 (transparent) to 255; 255 for a picture
// without alpha. The same bounds as ReadPixel; 0 without a current session.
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
