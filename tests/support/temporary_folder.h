#pragma once

#include <filesystem>
#include <string>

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

 private:
  std::filesystem::path path_;
};

}  // namespace huestrip
