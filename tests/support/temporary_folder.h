#pragma once

#include <filesystem>
#include <string>

#include "text/text.h"

namespace huestrip {

// A new empty folder under the system's temporary folder, removed with all it
// holds when the test ends, also when a test took away its permissions or
// made files in it read-only.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A name (or a relative path) in the folder, and the same path as the
  // program is given it: UTF-8 decoded on POSIX systems, the wide units on
  // Windows.
  std::filesystem::path Path(const std::filesystem::path& name) const { return path_ / name; }
  Text PathText(const std::filesystem::path& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace huestrip
