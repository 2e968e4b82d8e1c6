#pragma once

// The image registry's records and the pixel store behind them. Shared by the
// loader, which fills records, and the pixel reading in image_store.cpp;
// tests use it to look at what a load produced.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "registry/object_registry.h"
#include "image/image_store.h"
#include "image/sample_choice.h"

namespace huestrip {

// Format tags: the letters of the format read as a little-endian number.
inline constexpr std::uint32_t kPngFormatTag = 0x00474E50;   // P, N, G, 0
inline constexpr std::uint32_t kBmpFormatTag = 0x00504D42;   // B, M, P, 0
inline constexpr std::uint32_t kJpegFormatTag = 0x4745504A;  // J, P, E, G
inline constexpr std::uint32_t kIconFormatTag = 0x004F4349;  // I, C, O, 0

struct PixelMemoryFree {
  void operator()(std::byte* pixels) const { std::free(pixels); }
};
using PixelMemory = std::unique_ptr<std::byte, PixelMemoryFree>;

// Zero-filled memory for `count` pixels of `bytesPerPixel` bytes, or nothing
// when the count is out of range or the memory cannot be had.
PixelMemory MakePixelMemory(std::int64_t count, int bytesPerPixel);

// The pixels an export samples, and only those: one row of the picture left
// to right, or one pixel of each row from the top down for a column. Each
// pixel is blue, green, red and, at 4 bytes a pixel, alpha.
struct PixelStore {
  PixelMemory pixels;
  SampleLine line = SampleLine::row;
  std::int64_t index = 0;  // the row from the top, or the column from the left
  int bytesPerPixel = 3;
};

struct ImageRecord {
  bool live = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int depth = 0;  // 24, or 32 when the picture has alpha
  std::uint32_t formatTag = 0;
  PixelStore store;

  bool IsLive() const { return live; }
};

using ImageRegistry = ObjectRegistry<ImageRecord>;

// Makes a new, empty image registry, freeing every image of the old one.
void CreateImageRegistry();
ImageRegistry& Images();

// The live record of a handle, or nullptr.
const ImageRecord* FindImage(ImageHandle image);

// How many images are loaded and not yet released.
std::int64_t LiveImageCount();

}  // namespace huestrip
