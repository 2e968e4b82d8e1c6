// File-system services on POSIX systems. Paths reach the system as the UTF-8
// bytes of the text, with escaped bytes restored, so a file name that is not
// valid UTF-8 still names the same file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "fileout/system_file.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// A SystemFile holds the descriptor plus one, so that descriptor 0 is usable.
SystemFile FromDescriptor(int descriptor) { return static_cast<SystemFile>(descriptor) + 1; }
int ToDescriptor(SystemFile file) { return static_cast<int>(file - 1); }

// Largest count one read() call is asked for; Linux caps it near 2 GiB anyway.
constexpr std::size_t kLargestSystemRead = 0x40000000;

// Errors that say the path leads nowhere.
bool IsMissingPath(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP; }

ReadProblem ProblemOf(int error) {
  if (IsMissingPath(error)) return ReadProblem::noSuchFile;
  switch (error) {
    case EACCES:
    case EPERM:
      return ReadProblem::noPermission;
    case EISDIR:
      return ReadProblem::notAFile;
    case ENOMEM:
      return ReadProblem::tooLarge;
    default:
      return ReadProblem::readFailed;
  }
}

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

WholeFile ReadWholeSystemFile(const Text& path) {
  WholeFile whole;
  const std::string name = FileSystemBytes(path);
  const int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    whole.problem = ProblemOf(errno);
    return whole;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    whole.problem = ReadProblem::readFailed;
  } else if (!S_ISREG(status.st_mode)) {
    whole.problem = ReadProblem::notAFile;
  } else if (flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
    // Held by a writer of ours (or another program that locks the same way).
    whole.problem = ReadProblem::inUse;
  } else {
    try {
      whole.bytes.resize(static_cast<std::size_t>(status.st_size));
    } catch (const std::exception&) {
      whole.problem = ReadProblem::tooLarge;
    }
  }
  std::size_t done = 0;
  while (whole.problem == ReadProblem::none && done < whole.bytes.size()) {
    const std::size_t ask = std::min(kLargestSystemRead, whole.bytes.size() - done);
    const ssize_t got = read(descriptor, whole.bytes.data() + done, ask);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) whole.problem = got < 0 ? ProblemOf(errno) : ReadProblem::readFailed;
    else done += static_cast<std::size_t>(got);
  }
  close(descriptor);
  if (whole.problem != ReadProblem::none) whole.bytes = {};
  return whole;
}

}  // namespace huestrip
