#pragma once

// The file system as the core sees it: a file read by offset, a file
// replaced whole, and what makes two paths one file. The export takes it as
// a seam, so that the same code runs on the disk of either platform and, in
// the tests, on files held in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "system/file_problems.h"
#include "system/system_file.h"  // FileIdentity
#include "text/text.h"

namespace huestrip {

// A file opened for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Bytes in the file when it was opened.
  virtual std::uint64_t Size() const = 0;
  // Fills as much of `destination` as the file holds from `offset` on; gives
  // the count, fewer than asked only at the end, or nothing when the system
  // failed to read.
  virtual std::optional<std::uint64_t> ReadAt(std::uint64_t offset, std::span<std::byte> destination) = 0;
};

// A file being replaced: the bytes go aside, and the old file keeps its
// place until Commit finds the new one complete. Destroyed without a
// successful Commit, it leaves the old file as it was.
class ReplacementFile {
 public:
  virtual ~ReplacementFile() = default;
  // Appends the bytes; none when the system took every one of them.
  virtual WriteProblem Write(std::span<const std::byte> bytes) = 0;
  // Brings the bytes to the disk, complete but not yet in the old file's
  // place, so that several files can be made complete before any of them
  // replaces its old one; none or the reason.
  virtual WriteProblem Finish() = 0;
  // Finishes the file if that has not been done and puts it in the old
  // one's place; none when it is there whole. After Place, keeps the placed
  // file and drops the old one.
  virtual WriteProblem Commit() = 0;
  // Puts the file in the old one's place as Commit does, but keeps the old
  // file aside, so that PutBack can undo it while the other files of a set
  // take their places; none or the reason (the old file then stays).
  // Placed, the file stays in place when the object goes.
  virtual WriteProblem Place() = 0;
  // Puts the old file of a placed one back; true when it is back.
  virtual bool PutBack() = 0;
};

struct InputOpening {
  std::unique_ptr<InputFile> file;  // none when it could not be opened
  ReadProblem problem = ReadProblem::none;
};

struct ReplacementOpening {
  std::unique_ptr<ReplacementFile> file;  // none when it could not be started
  WriteProblem problem = WriteProblem::none;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A regular file for reading, shared only with readers.
  virtual InputOpening OpenInput(const Text& path) = 0;
  // The replacement of the file at `path`, or of the file a symbolic link
  // there leads to.
  virtual ReplacementOpening ReplaceFile(const Text& path) = 0;
  // The file that `path` leads to, through symbolic links; nothing when
  // there is none.
  virtual std::optional<FileIdentity> Identify(const Text& path) = 0;
  // The existing folder's short form, of 8.3 names, where its volume keeps
  // them (Windows); nothing where it keeps none.
  virtual std::optional<Text> ShortFolderPath(const Text& /*folder*/) { return std::nullopt; }
};

}  // namespace huestrip
