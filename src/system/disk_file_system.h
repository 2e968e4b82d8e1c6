#pragma once

// The file system of the platform the program runs on: files are read,
// replaced and identified through the services that src/platform/ implements
// for it (picture_file.h, system_file.h).

#include "system/file_system.h"

namespace huestrip {

class DiskFileSystem final : public FileSystem {
 public:
  InputOpening OpenInput(const Text& path) override;
  ReplacementOpening ReplaceFile(const Text& path) override;
  std::optional<FileIdentity> Identify(const Text& path) override;
  std::optional<Text> ShortFolderPath(const Text& folder) override;
};

}  // namespace huestrip
