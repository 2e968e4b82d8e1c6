#include "picture_files.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "image/line_sink.h"

// Pictures too large for memory must fail as a load, also under
// AddressSanitizer, whose allocator would otherwise stop the program. Options
// given in ASAN_OPTIONS still come on top of this.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace huestrip::pictures {

namespace fs = std::filesystem;

fs::path TestData() { return HUESTRIP_TEST_PICTURES; }
fs::path ThirdPartySuites() { return HUESTRIP_TESTDATA; }

std::vector<std::byte> ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::byte> data(bytes.size());
  std::transform(bytes.begin(), bytes.end(), data.begin(), [](char c) { return static_cast<std::byte>(c); });
  return data;
}

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == extension) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string NameOf(const fs::path& path) {
  std::string name = path.stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (const int value : values) bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

namespace {

void PutBigEndian(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>(value >> shift));
}

}  // namespace

std::vector<std::byte> PngChunkBytes(const PngChunk& chunk) {
  std::vector<std::byte> out;
  PutBigEndian(out, static_cast<std::uint32_t>(chunk.data.size()));
  for (const char c : chunk.type) out.push_back(static_cast<std::byte>(c));
  out.insert(out.end(), chunk.data.begin(), chunk.data.end());
  const auto* typeAndData = reinterpret_cast<const Bytef*>(out.data() + 4);
  PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, typeAndData, static_cast<uInt>(4 + chunk.data.size()))));
  return out;
}

std::vector<std::byte> IhdrData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                                int interlace) {
  std::vector<std::byte> data;
  PutBigEndian(data, width);
  PutBigEndian(data, height);
  data.push_back(static_cast<std::byte>(bitDepth));
  data.push_back(static_cast<std::byte>(colourType));
  data.push_back(std::byte{0});
  data.push_back(std::byte{0});
  data.push_back(static_cast<std::byte>(interlace));
  return data;
}

std::vector<std::byte> MakePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                               const std::vector<std::vector<std::byte>>& rows,
                               const std::vector<PngChunk>& extraChunks) {
  std::vector<std::byte> raw;
  for (const auto& row : rows) {
    raw.push_back(std::byte{0});
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::byte> compressed(compressedSize);
  compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  compressed.resize(compressedSize);

  std::vector<std::byte> file = Bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  auto append = [&file](const PngChunk& chunk) {
    const std::vector<std::byte> bytes = PngChunkBytes(chunk);
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  append({"IHDR", IhdrData(width, height, bitDepth, colourType)});
  for (const PngChunk& chunk : extraChunks) append(chunk);
  append({"IDAT", compressed});
  append({"IEND", {}});
  return file;
}

void PutLittleEndian(std::vector<std::byte>& out, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(i < 4 ? static_cast<std::byte>(value >> (8 * i)) : std::byte{0});
}

std::vector<std::byte> MakeBmp(const BmpContent& content) {
  const std::uint32_t pixelOffset =
      static_cast<std::uint32_t>(14 + 40 + content.masks.size() * 4 + content.palette.size() * 4);
  std::vector<std::byte> out = Bytes({'B', 'M'});
  PutLittleEndian(out, static_cast<std::uint32_t>(pixelOffset + content.pixelData.size()), 4);
  PutLittleEndian(out, 0, 4);
  PutLittleEndian(out, pixelOffset, 4);
  PutLittleEndian(out, 40, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.width), 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.height), 4);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, content.bitCount, 2);
  PutLittleEndian(out, content.compression, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.pixelData.size()), 4);
  PutLittleEndian(out, 2835, 4);
  PutLittleEndian(out, 2835, 4);
  PutLittleEndian(out, static_cast<std::uint32_t>(content.palette.size()), 4);
  PutLittleEndian(out, 0, 4);
  for (const std::uint32_t mask : content.masks) PutLittleEndian(out, mask, 4);
  for (const std::uint32_t colour : content.palette) PutLittleEndian(out, colour, 4);
  out.insert(out.end(), content.pixelData.begin(), content.pixelData.end());
  // The decoder wants at least a whole file header and info header.
  while (out.size() < 54) out.push_back(std::byte{0});
  return out;
}

std::vector<std::byte> MakeIcon(const std::vector<IconEntrySpec>& entries, std::uint16_t type) {
  std::vector<std::vector<std::byte>> resources;
  for (const IconEntrySpec& entry : entries) {
    if (entry.png) {
      const std::vector<std::vector<std::byte>> rows(entry.height, std::vector<std::byte>(entry.width * 4));
      resources.push_back(MakePng(entry.width, entry.height, 8, 6, rows));
      continue;
    }
    std::vector<std::byte> resource;
    PutLittleEndian(resource, 40, 4);
    PutLittleEndian(resource, entry.width, 4);
    PutLittleEndian(resource, entry.height * 2, 4);  // colour and mask rows
    PutLittleEndian(resource, 1, 2);
    PutLittleEndian(resource, entry.bitCount, 2);
    resource.resize(40);
    if (entry.bitCount <= 8) {
      for (std::uint32_t index = 0; index < (1u << entry.bitCount); ++index) PutLittleEndian(resource, index * 0x010203, 4);
    }
    const std::size_t colourRow = (entry.width * entry.bitCount + 31) / 32 * 4;
    const std::size_t maskRow = (entry.width + 31) / 32 * 4;
    for (std::size_t i = 0; i < entry.height * colourRow; ++i) resource.push_back(static_cast<std::byte>(i * 7));
    resource.resize(resource.size() + entry.height * maskRow);
    resources.push_back(std::move(resource));
  }
  std::vector<std::byte> out;
  PutLittleEndian(out, 0, 2);
  PutLittleEndian(out, type, 2);
  PutLittleEndian(out, static_cast<std::uint32_t>(entries.size()), 2);
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutLittleEndian(out, entries[i].width & 0xFF, 1);
    PutLittleEndian(out, entries[i].height & 0xFF, 1);
    PutLittleEndian(out, 0, 2);  // colour count, reserved
    PutLittleEndian(out, 1, 2);  // planes
    PutLittleEndian(out, entries[i].png ? 32 : entries[i].bitCount, 2);
    PutLittleEndian(out, static_cast<std::uint32_t>(resources[i].size()), 4);
    PutLittleEndian(out, offset, 4);
    offset += static_cast<std::uint32_t>(resources[i].size());
  }
  for (const auto& resource : resources) out.insert(out.end(), resource.begin(), resource.end());
  return out;
}

KeptLine LoadLine(std::span<const std::byte> data, const SampleChoice& sample) {
  KeptLine kept;
  LineSink sink(sample);
  kept.load = DecodePicture(data, sink);
  if (kept.load.problem != LoadProblem::none) return kept;
  const SampledLine line = sink.TakeLine(kept.load.hasAlpha);
  kept.depth = line.hasAlpha ? 32 : 24;
  // The line runs from the bottom up for a column; the tests read it down.
  const bool column = line.line == SampleLine::column;
  for (std::size_t step = 0; step < line.pixels.size(); ++step) {
    const LinePixel& pixel = line.pixels[column ? line.pixels.size() - 1 - step : step];
    for (const std::uint16_t channel : {pixel.blue, pixel.green, pixel.red})
      kept.bytes.push_back(static_cast<std::uint8_t>(channel));
    if (line.hasAlpha) kept.bytes.push_back(static_cast<std::uint8_t>(pixel.alpha));
  }
  return kept;
}

SampleChoice Row(std::int64_t y) { return {SampleLine::row, y}; }
SampleChoice Column(std::int64_t x) { return {SampleLine::column, x}; }

}  // namespace huestrip::pictures
