#pragma once

// A small PNG reader of its own for the tests, written from the PNG format
// alone: it inflates the image data with zlib, undoes the filters and the
// interlacing, and turns the samples into the pixels the loader promises
// (8-bit blue, green, red and, for files with alpha or tRNS, alpha; 16-bit
// samples cut to their high byte, samples below 8 bits spread over 0-255, no
// gamma). Only valid files need to come out right.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace huestrip::pictures {

struct ReferencePicture {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int depth = 0;  // 24 or 32
  // Rows from the top, depth / 8 bytes per pixel, no padding.
  std::vector<std::uint8_t> pixels;

  // For a 16-bit file, the same pixels at full depth: blue, green, red and
  // alpha (65535 without alpha), 4 values a pixel.
  std::vector<std::uint16_t> sixteen;
  const std::uint8_t* Pixel(std::int64_t x, std::int64_t y) const {
    return pixels.data() + (y * width + x) * (depth / 8);
  }
};

std::optional<ReferencePicture> DecodeReferencePng(std::span<const std::byte> file);

}  // namespace huestrip::pictures
