#pragma once

// The few file-system services the core needs. The core owns this interface;
// each platform folder under src/platform/ implements it with its own system
// calls, and the programs link that implementation. Nothing here names a
// platform type.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "system/file_problems.h"
#include "text/text.h"

namespace huestrip {

// An open file of the platform; 0 is no file.
using SystemFile = std::int64_t;

struct SystemFileCreation {
  SystemFile file = 0;  // 0 when the file could not be made
  WriteProblem problem = WriteProblem::none;  // why not
};

// Starts the replacement of the file at `path`. The bytes go to a temporary
// file beside it (beside the target of a symbolic link), which takes the
// file's place only when CloseSystemFile finds it complete, so the file at
// `path` is always either the old one or the new one. The old file keeps its
// content until then, and one that another opening holds is refused.
SystemFileCreation CreateSystemFile(const Text& path);

struct SystemWrite {
  std::int64_t written = 0;  // bytes the system reports as written
  WriteProblem problem = WriteProblem::none;  // why not all of them; none once all are written
};

// One system write of at most 1 GiB.
SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count);

// Flushes the bytes to the disk; the new file is then complete and waits for
// CloseSystemFile to take the old one's place, so that several files can be
// made complete before any of them replaces its old one. Gives none or the
// reason; after a failure the file is for DiscardSystemFile.
WriteProblem FinishSystemFile(SystemFile file);

// Finishes the file if that has not been done and puts the new file in the
// old one's place. Gives none when all of that succeeded, the reason
// otherwise, and then the old file is left as it was.
WriteProblem CloseSystemFile(SystemFile file);

// The steps of CloseSystemFile, for a set of files that replace their old
// ones together. PlaceSystemFile finishes the file if that has not been done
// and puts it in the old one's place, keeping the old file aside; gives none,
// or the reason, and then the old file is left as it was and the file is
// done with. From the first file placed until the last is settled or put
// back, the signals (on Windows the console's events) that would end the
// program wait, so that an interruption leaves each set all old or all new.
WriteProblem PlaceSystemFile(SystemFile file);
// Puts the old file back in place of a placed one (where there was none,
// removes the new one) and is done with the file; true when the old one is
// back, false when it cannot be (the system kept no old file to put back).
bool PutBackSystemFile(SystemFile file);
// Keeps a placed file in place, drops the old one and is done with the file.
void SettleSystemFile(SystemFile file);

// Drops what was written; the file at the path stays as it was. A placed
// file is settled.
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

// The folder's path in 8.3 names, where the volume keeps them; nothing on a
// system without them.
std::optional<Text> ShortFolderPathOf(const Text& folder);

}  // namespace huestrip
