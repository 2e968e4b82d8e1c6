#pragma once

// Pictures given pixel by pixel, as PNG files written by libpng (or a plain
// BMP): the fixtures of the tests that export, sample or show them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace huestrip {

using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;

// An 8-bit RGB or RGBA PNG whose rows are given top row first.
std::vector<std::byte> RgbPng(const std::vector<std::vector<Rgb>>& rows);
std::vector<std::byte> RgbaPng(const std::vector<std::vector<Rgba>>& rows);

// An uncompressed 24-bit BMP of the same rows.
std::vector<std::byte> RgbBmp(const std::vector<std::vector<Rgb>>& rows);

// The PNG pictures as files.
void WriteRgbPng(const std::filesystem::path& path, const std::vector<std::vector<Rgb>>& rows);
void WriteRgbaPng(const std::filesystem::path& path, const std::vector<std::vector<Rgba>>& rows);

// A picture `width` wide and `height` high whose pixel (x, y) is given by
// a simple rule that differs in every channel.
std::vector<std::vector<Rgb>> PatternRows(int width, int height);

}  // namespace huestrip
