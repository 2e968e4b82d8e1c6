#pragma once

// Helpers of the image tests: the conformance suites on disk, small PNG, BMP
// and icon files made on the spot, and a look at what a load left in the
// image registry.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image/image_record.h"
#include "image/image_store.h"

namespace huestrip::testing {

// The repository's test pictures: pngsuite/ and bmpsuite/.
std::filesystem::path TestData();
// The further third-party suites the build was configured with (icon
// samples in ico/, the BMP Suite's reference renderings), or an empty path.
std::filesystem::path ThirdPartySuites();
std::vector<std::byte> ReadWhole(const std::filesystem::path& path);
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& extension);

// A test name from a file name: letters and digits only.
std::string NameOf(const std::filesystem::path& path);

std::vector<std::byte> Bytes(std::initializer_list<int> values);

// PNG files put together chunk by chunk. `rows` are the picture's rows
// without filter bytes; each gets filter 0.
struct PngChunk {
  std::string type;
  std::vector<std::byte> data;
};

std::vector<std::byte> PngChunkBytes(const PngChunk& chunk);
std::vector<std::byte> IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                int interlace = 0);
std::vector<std::byte> MakePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                               const std::vector<std::vector<std::byte>>& rows,
                               const std::vector<PngChunk>& extraChunks = {});

// BMP files with a 14-byte file header and an info header of `headerSize`
// bytes; masks (for BI_BITFIELDS) right after a 40-byte header, then the
// palette, then the pixel data.
struct BmpSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks{};
  std::vector<std::uint32_t> palette{};  // 0x00RRGGBB
  std::vector<std::byte> pixelData{};
};

std::vector<std::byte> MakeBmp(const BmpSpec& spec);

// Icon files (type 1) and cursor files (type 2) with whole resources: a BMP
// entry has its info header, a full colour table up to 8 bits, its colour
// rows and its mask rows; a PNG entry is a PNG file of its size. A side of
// 256 is written as 0 in the directory, as icon files do.
struct IconEntrySpec {
  std::uint32_t width = 16;
  std::uint32_t height = 16;
  std::uint16_t bitCount = 8;
  bool png = false;
};

std::vector<std::byte> MakeIcon(const std::vector<IconEntrySpec>& entries, std::uint16_t type = 1);

// The image and its release at the end of a test.
class LoadedImage {
 public:
  explicit LoadedImage(std::span<const std::byte> data) : handle_(LoadImageMemory(-1, data, &problem_)) {}
  ~LoadedImage() { ReleaseImage(handle_); }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;

  ImageHandle handle() const { return handle_; }
  LoadProblem problem() const { return problem_; }
  const ImageRecord* record() const { return FindImage(handle_); }

  // Row y from the top as stored: the store's rows run bottom-up.
  const std::byte* Row(std::int64_t y) const {
    const ImageRecord* r = record();
    return r->store.pixels.get() + (r->height - 1 - y) * r->store.stride;
  }

 private:
  LoadProblem problem_ = LoadProblem::none;
  ImageHandle handle_;
};

}  // namespace huestrip::testing
