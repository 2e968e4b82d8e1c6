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

namespace huestrip {

// Format tags: the letters of the format read as a little-endian number.
inline constexpr std::uint32_t kPngFormatTag = 0x00474E50;   // P, N, G, 0
inline constexpr std::uint32_t kBmpFormatTag = 0x00504D42;   // B, M, P, 0
inline constexpr std::uint32_t kIconFormatTag = 0x4E4F4349;  // I, C, O, N

struct PixelMemoryFree {
  void operator()(std::byte* pixels) const { std::free(pixels); }
};
using PixelMemory = std::unique_ptr<std::byte, PixelMemoryFree>;

// A decoded picture's pixels: rows bottom-up (the last row in memory is the
// top row of the picture), each pixel blue, green, red and, at 32 bits,
// alpha; every row padded with zeros to a multiple of 4 bytes.
struct PixelStore {
  PixelMemory pixels;
  std::int64_t stride = 0;  // bytes from one row to the next
};

// Bytes per row for a width and 24 or 32 bits per pixel, or nothing when the
// width is not positive or the row would not fit in memory.
std::optional<std::int64_t> RowStride(std::int64_t width, int bitsPerPixel);

// A zero-filled store, or nothing when the sizes are out of range or the
// memory cannot be had.
std::optional<PixelStore> MakePixelStore(std::int64_t width, std::int64_t height, int bitsPerPixel);

enum class ImageKind {
  none,    // a free record
  bitmap,  // a decoded picture with its pixel store
  icon,    // an icon file: a size and depth, no pixel access
};

struct ImageRecord {
  ImageKind kind = ImageKind::none;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int depth = 0;  // 24 or 32 for a bitmap; the chosen entry's bit count for an icon
  std::uint32_t formatTag = 0;
  PixelStore store;  // empty for an icon

  bool IsLive() const { return kind != ImageKind::none; }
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
