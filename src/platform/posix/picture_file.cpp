// Picture files on POSIX systems. The open never waits: a FIFO or a device
// given as the picture is refused before anything is read from it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image/picture_file.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// A PictureFile holds the descriptor plus one, so that descriptor 0 is usable.
PictureFile FromDescriptor(int descriptor) { return static_cast<PictureFile>(descriptor) + 1; }
int ToDescriptor(PictureFile file) { return static_cast<int>(file - 1); }

// Largest count one read() call is asked for; Linux caps it near 2 GiB anyway.
constexpr std::int64_t kLargestSystemRead = 0x40000000;

PictureFileProblem ProblemOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return PictureFileProblem::noSuchFile;
    case ELOOP:
      return PictureFileProblem::linkLoop;
    case ENAMETOOLONG:
      return PictureFileProblem::pathTooLong;
    case EACCES:
    case EPERM:
      return PictureFileProblem::noPermission;
    case EISDIR:
    case ENXIO:  // a socket, or a device without its driver
      return PictureFileProblem::notAFile;
    default:
      return PictureFileProblem::readFailed;
  }
}

// A shared lock fails while one of our writers, or another program that locks
// the same way, holds the file for writing. A file system that cannot lock
// at all is read without the lock.
PictureFileProblem TakeReadLock(int descriptor) {
  if (flock(descriptor, LOCK_SH | LOCK_NB) == 0) return PictureFileProblem::none;
  if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return PictureFileProblem::none;
  return errno == EWOULDBLOCK ? PictureFileProblem::inUse : PictureFileProblem::readFailed;
}

PictureFileProblem CheckOpened(int descriptor, std::int64_t& size) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return PictureFileProblem::readFailed;
  if (!S_ISREG(status.st_mode)) return PictureFileProblem::notAFile;
  // Reads block as usual from here on; only the open had to not wait.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return PictureFileProblem::readFailed;
  size = static_cast<std::int64_t>(status.st_size);
  return TakeReadLock(descriptor);
}

}  // namespace

OpenedPicture OpenPictureFile(const Text& path) {
  OpenedPicture opened;
  const std::string name = FileSystemBytes(path);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  const int descriptor = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    opened.problem = ProblemOf(errno);
    return opened;
  }
  opened.problem = CheckOpened(descriptor, opened.size);
  if (opened.problem != PictureFileProblem::none) {
    close(descriptor);
    opened.size = 0;
    return opened;
  }
  opened.file = FromDescriptor(descriptor);
  return opened;
}

PictureRead ReadPictureFile(PictureFile file, std::int64_t offset, std::byte* destination, std::int64_t count) {
  PictureRead result;
  const int descriptor = ToDescriptor(file);
  while (result.count < count) {
    const std::int64_t ask = count - result.count < kLargestSystemRead ? count - result.count : kLargestSystemRead;
    const ssize_t got = pread(descriptor, destination + result.count, static_cast<std::size_t>(ask),
                              static_cast<off_t>(offset + result.count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.problem = PictureFileProblem::readFailed;
      return result;
    }
    if (got == 0) break;
    result.count += got;
  }
  return result;
}

void ClosePictureFile(PictureFile file) {
  if (file != 0) close(ToDescriptor(file));
}

}  // namespace huestrip
