// File-system services on POSIX systems. Paths reach the system as the UTF-8
// bytes of the text, with escaped bytes restored, so a file name that is not
// valid UTF-8 still names the same file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileout/system_file.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// A SystemFile holds the descriptor plus one, so that descriptor 0 is usable.
SystemFile FromDescriptor(int descriptor) { return static_cast<SystemFile>(descriptor) + 1; }
int ToDescriptor(SystemFile file) { return static_cast<int>(file - 1); }

// Errors that say the path leads nowhere.
bool IsMissingPath(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP; }

WriteProblem WriteProblemOf(int error) {
  if (IsMissingPath(error)) return WriteProblem::noSuchFolder;
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return WriteProblem::noPermission;
    case EWOULDBLOCK:
      return WriteProblem::inUse;
    case EISDIR:
      return WriteProblem::notAFile;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return WriteProblem::diskFull;
    default:
      return WriteProblem::failed;
  }
}

void Tell(WriteProblem* problem, WriteProblem what) {
  if (problem != nullptr) *problem = what;
}

}  // namespace

SystemFile CreateSystemFile(const Text& path, CreateMode mode, WriteProblem* problem) {
  const std::string name = FileSystemBytes(path);
  // The file is opened without emptying it, locked, and only then emptied:
  // a file that another opening holds keeps its content.
  const int flags = mode == CreateMode::replaceOrCreate ? O_RDWR | O_CREAT | O_CLOEXEC : O_WRONLY | O_CLOEXEC;
  const int descriptor = open(name.c_str(), flags, 0666);
  if (descriptor < 0) {
    Tell(problem, WriteProblemOf(errno));
    return 0;
  }
  struct stat status {};
  WriteProblem refused = WriteProblem::none;
  if (fstat(descriptor, &status) != 0) {
    refused = WriteProblemOf(errno);
  } else if (!S_ISREG(status.st_mode)) {
    refused = WriteProblem::notAFile;
  } else if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ftruncate(descriptor, 0) != 0) {
    refused = WriteProblemOf(errno);
  }
  if (refused != WriteProblem::none) {
    close(descriptor);
    Tell(problem, refused);
    return 0;
  }
  return FromDescriptor(descriptor);
}

SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count) {
  SystemWrite result;
  const int descriptor = ToDescriptor(file);
  // write() may accept less than asked; what it leaves is offered again, and
  // only an error or a write that makes no progress ends the piece early.
  while (result.written < count) {
    const ssize_t done = write(descriptor, bytes + result.written, static_cast<std::size_t>(count - result.written));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      result.problem = done < 0 ? WriteProblemOf(errno) : WriteProblem::failed;
      return result;
    }
    result.written += done;
  }
  result.succeeded = true;
  return result;
}

bool CloseSystemFile(SystemFile file, WriteProblem* problem) {
  // The bytes must be on the disk, not only in the page cache, before the
  // file counts as written: a full or failing disk may only tell us here.
  const int descriptor = ToDescriptor(file);
  const bool synced = fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS;
  const int syncError = errno;
  const bool closed = close(descriptor) == 0;
  if (!synced || !closed) Tell(problem, WriteProblemOf(synced ? errno : syncError));
  return synced && closed;
}

}  // namespace huestrip
