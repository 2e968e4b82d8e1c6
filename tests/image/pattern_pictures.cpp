/*
 * Turns rows of pixels held in memory into PNG or BMP bytes, and the PNG ones into files on disk.
 * Both PNG kinds share one template that only needs to know libpng's format code, while the BMP
 * packs its own pixel rows and leaves the headers to MakeBmp. The width is taken from the first
 * row alone, so the rows have to be equally long.
 */
#include "pattern_pictures.h"

#include <png.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "picture_files.h"
#include "support/disk_files.h"

namespace huestrip {

namespace {

template <typename Pixel>
std::vector<std::byte> EncodePng(const std::vector<std::vector<Pixel>>& rows, png_uint_32 format) {
  // libpng wants the struct zeroed before the version is set. No rows at all end in the exception
  // below, since libpng refuses a picture of zero width.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(rows.empty() ? 0 : rows.front().size());
  image.height = static_cast<png_uint_32>(rows.size());
  image.format = format;
  std::vector<std::uint8_t> pixels;
  for (const auto& row : rows)
    for (const Pixel& pixel : row) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  // The first call gets no buffer and only reports the size needed. The second one writes the file
  // and sets size to the bytes really used, to which the vector is then cut. The row stride of 0
  // tells libpng that the rows lie packed without gaps.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr) == 0)
    throw std::runtime_error(std::string("cannot make a test picture: ") + image.message);
  std::vector<std::byte> png(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr) == 0)
    throw std::runtime_error(std::string("cannot make a test picture: ") + image.message);
  png.resize(size);
  return png;
}

}  // namespace

std::vector<std::byte> RgbPng(const std::vector<std::vector<Rgb>>& rows) { return EncodePng(rows, PNG_FORMAT_RGB); }

std::vector<std::byte> RgbaPng(const std::vector<std::vector<Rgba>>& rows) { return EncodePng(rows, PNG_FORMAT_RGBA); }

// Rows stored from the bottom up, blue, green, red, each padded to four
// bytes.
std::vector<std::byte> RgbBmp(const std::vector<std::vector<Rgb>>& rows) {
  const std::size_t width = rows.empty() ? 0 : rows.front().size();
  std::vector<std::byte> pixelData;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    for (const Rgb& pixel : *row)
      for (const int channel : {2, 1, 0}) pixelData.push_back(static_cast<std::byte>(pixel[channel]));
    // Rounds the row up to a multiple of four bytes: 3 pixels take 9 bytes, are rounded up to 12
    // and so get 3 zero bytes, while 4 pixels take 12 and get none.
    pixelData.resize(pixelData.size() + (width * 3 + 3) / 4 * 4 - width * 3);
  }
  return pictures::MakeBmp({.width = static_cast<std::int32_t>(width),
                            .height = static_cast<std::int32_t>(rows.size()),
                            .pixelData = pixelData});
}

void WriteRgbPng(const std::filesystem::path& path, const std::vector<std::vector<Rgb>>& rows) {
  PutFile(path, RgbPng(rows));
}

void WriteRgbaPng(const std::filesystem::path& path, const std::vector<std::vector<Rgba>>& rows) {
  PutFile(path, RgbaPng(rows));
}

// The casts keep the low eight bits, so the ramps wrap around: at x = 40, y = 0 the red value 280
// is stored as 24.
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
