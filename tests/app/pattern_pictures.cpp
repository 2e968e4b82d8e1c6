/*
 * Builds small test pictures in memory and saves them as PNG files through libpng's simplified
 * API. Both public writers hand their rows to one template, which packs the pixels into a single
 * buffer and throws if libpng reports a failure.
 */
#include "pattern_pictures.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace huestrip {

namespace {

template <typename Pixel>
void WritePng(const std::string& path, const std::vector<std::vector<Pixel>>& rows, png_uint_32 format) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // The first row sets the width, so every row must be equally long: a shorter one would let
  // libpng read past the packed buffer.
  image.width = static_cast<png_uint_32>(rows.empty() ? 0 : rows.front().size());
  image.height = static_cast<png_uint_32>(rows.size());
  image.format = format;
  std::vector<std::uint8_t> pixels;
  for (const auto& row : rows)
    for (const Pixel& pixel : row) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0)
    throw std::runtime_error("cannot write test picture " + path + ": " + image.message);
}

}  // namespace

void WriteRgbPng(const std::string& path, const std::vector<std::vector<Rgb>>& rows) {
  WritePng(path, rows, PNG_FORMAT_RGB);
}

void WriteRgbaPng(const std::string& path, const std::vector<std::vector<Rgba>>& rows) {
  WritePng(path, rows, PNG_FORMAT_RGBA);
}

// Channels wrap modulo 256: pixel (40, 2) gives 282 - 256 = 26, then 215 and 220.
std::vector<std::vector<Rgb>> PatternRows(int width, int height) {
  std::vector<std::vector<Rgb>> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rows[static_cast<std::size_t>(y)].push_back(Rgb{static_cast<std::uint8_t>(x * 7 + y),
                                                      static_cast<std::uint8_t>(255 - x),
                                                      static_cast<std::uint8_t>(x * 3 + y * 50)});
  return rows;
}

}  // namespace huestrip
