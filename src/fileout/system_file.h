#pragma once

// The few file-system services the core needs. Each platform folder under
// src/platform/ implements them with its own system calls; nothing here names
// a platform type.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "text/text.h"

namespace huestrip {

// An open file of the platform; 0 is no file.
using SystemFile = std::int64_t;

enum class CreateMode {
  // Create the file for reading and writing, or empty the one that is there.
  replaceOrCreate,
  // Open an existing file for writing only and empty it.
  truncateExisting,
};

// Why a file could not be created, or not written whole.
enum class WriteProblem {
  none,
  noSuchFolder,
  noPermission,
  inUse,     // held open by another opening
  notAFile,  // a folder, a device or another kind of object
  diskFull,  // no room left, or the largest file the process may write
  failed,
};

// Opens `path` exclusively: while the file is open here, no other creation of
// it succeeds, and a file held by another such opening is neither opened nor
// emptied. Gives 0 on failure, and then the reason in `problem` when given.
SystemFile CreateSystemFile(const Text& path, CreateMode mode, WriteProblem* problem = nullptr);

struct SystemWrite {
  bool succeeded = false;
  std::int64_t written = 0;  // bytes the system reports as written
  WriteProblem problem = WriteProblem::none;  // why not all of them
};

// One system write of at most 1 GiB.
SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count);

// Gives whether the system closed the file without reporting an error; the
// reason otherwise in `problem` when given.
bool CloseSystemFile(SystemFile file, WriteProblem* problem = nullptr);

// The text in the narrow encoding of the user's system, with the platform's
// best-fit rules and "?" for what cannot be represented; no terminating zero.
// Gives nothing when no conversion is possible at all.
std::optional<std::string> NarrowSystemText(const Text& text);

}  // namespace huestrip
