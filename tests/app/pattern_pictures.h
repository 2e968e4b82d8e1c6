#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace huestrip {

using Rgb = std::array<std::uint8_t, 3>;

// Writes an 8-bit RGB PNG whose rows are given top row first.
void WriteRgbPng(const std::string& path, const std::vector<std::vector<Rgb>>& rows);

using Rgba = std::array<std::uint8_t, 4>;

// Writes an 8-bit RGBA PNG whose rows are given top row first.
void WriteRgbaPng(const std::string& path, const std::vector<std::vector<Rgba>>& rows);

// A picture `width` wide and `height` high whose pixel (x, y) is given by
// a simple rule that differs in every channel.
std::vector<std::vector<Rgb>> PatternRows(int width, int height);

}  // namespace huestrip
