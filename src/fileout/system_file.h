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

// Why a file could not be created, or not written whole.
enum class WriteProblem {
  none,
  noSuchFolder,
  noPermission,
  inUse,     // held open by another opening
  notAFile,  // a folder, a device or another kind of object
  diskFull,  // no room left, or the largest file the process may write
  nameTooLong,   // a name longer than its folder allows
  pathTooLong,   // the whole path beyond the system's limit
  linkLoop,      // symbolic links that lead round in a circle
  socket,        // a socket stands at the path
  isThePicture,  // the path leads to the picture being read
  failed,
};

// Starts the replacement of the file at `path`. The bytes go to a temporary
// file beside it (beside the target of a symbolic link), which takes the
// file's place only when CloseSystemFile finds it complete, so the file at
// `path` is always either the old one or the new one. The old file keeps its
// content until then, and one that another opening holds is refused. Gives 0
// on failure, and then the reason in `problem` when given.
SystemFile CreateSystemFile(const Text& path, WriteProblem* problem = nullptr);

struct SystemWrite {
  bool succeeded = false;
  std::int64_t written = 0;  // bytes the system reports as written
  WriteProblem problem = WriteProblem::none;  // why not all of them
};

// One system write of at most 1 GiB.
SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count);

// Flushes the bytes to the disk and puts the new file in the old one's place.
// Gives whether all of that succeeded; the reason otherwise in `problem` when
// given, and then the old file is left as it was.
bool CloseSystemFile(SystemFile file, WriteProblem* problem = nullptr);

// Drops what was written; the file at the path stays as it was.
void DiscardSystemFile(SystemFile file);

// What makes two paths one file: the device and the file's number on it
// (on Windows the volume serial number and the file index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t object = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file that `path` leads to, through symbolic links;
// nothing when there is none.
std::optional<FileIdentity> IdentifyFile(const Text& path);

// The text in the narrow encoding of the user's system, with the platform's
// best-fit rules and "?" for what cannot be represented; no terminating zero.
// Gives nothing when no conversion is possible at all.
std::optional<std::string> NarrowSystemText(const Text& text);

}  // namespace huestrip
