#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace huestrip::testing_support {

using Rgb = std::array<std::uint8_t, 3>;

// Writes an 8-bit RGB PNG whose rows are given top row first.
void WriteRgbPng(const std::string& path, const std::vector<std::vector<Rgb>>& rows);

using Rgba = std::array<std::uint8_t, 4>;

// Writes an 8-bit RGBA PNG whose rows are given top row first.
void WriteRgbaPng(const std::string& path, const std::vector<std::vector<Rgba>>& rows);

// A picture `width` wide and `height` high whose pixel (x, y) is given by
// a simple rule that differs in every channel.
std::vector<std::vector<Rgb>> PatternRows(int width, int height);

// A new empty folder under the system's temporary folder, removed with all
// it holds when the test ends.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace huestrip::testing_support
