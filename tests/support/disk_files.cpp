/*
 * Moves whole files between disk and memory in binary mode, so that line ends survive unchanged; a
 * failed write throws, while a file that cannot be opened reads as empty.
 */
#include "support/disk_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "text/utf_text.h"

namespace huestrip {

Text PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring units = path.native();
  // Native Windows paths are already UTF-16, so the units are copied one for one without decoding.
  return Text(units.begin(), units.end());
#else
  return TextFromUtf8(path.native());
#endif
}

std::string FileContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A test whose fixture was not written would test something else.
  if (!out.flush()) throw std::runtime_error("cannot write the test file " + path.string());
}

void PutFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  PutFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::u8string name = entry.path().filename().u8string();
    // u8string gives char8_t, which does not convert to std::string, so the bytes are copied
    // across.
    names.emplace_back(name.begin(), name.end());
  }
  // directory_iterator gives names in no set order; sorting lets tests compare whole listings.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace huestrip
