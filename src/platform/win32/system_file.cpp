// File-system services on Windows. Paths go to the system as their UTF-16
// units, unchanged, so names with any characters work.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fileout/system_file.h"

namespace huestrip {
namespace {

// WriteFile takes 32-bit counts; larger writes go in pieces.
constexpr std::int64_t kLargestSystemTransfer = 0x40000000;

SystemFile FromHandle(HANDLE handle) { return static_cast<SystemFile>(reinterpret_cast<std::intptr_t>(handle)); }
HANDLE ToHandle(SystemFile file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

std::wstring SystemPath(const Text& path) { return std::wstring(path.begin(), path.end()); }

// Only files on a disk count: a name like "CON.inc" or "NUL.inc" opens a
// device, which would swallow the output and still look like success.
bool IsDiskFile(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

// Errors that say the path leads nowhere.
bool IsMissingPath(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

// Opening a folder as a file is refused the same way as a file the user may
// not open, so an access error needs a second look.
bool IsFolder(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

WriteProblem WriteProblemOf(DWORD error, const std::wstring& path) {
  if (IsMissingPath(error)) return WriteProblem::noSuchFolder;
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return IsFolder(path) ? WriteProblem::notAFile : WriteProblem::noPermission;
    case ERROR_WRITE_PROTECT:
      return WriteProblem::noPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return WriteProblem::inUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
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
  const std::wstring name = SystemPath(path);
  // Share mode 0 is the exclusive hold: while the file is open here nobody
  // else opens it, and a file that someone else holds open is refused before
  // anything of it is emptied.
  const HANDLE handle =
      mode == CreateMode::replaceOrCreate
          ? CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr)
          : CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Tell(problem, WriteProblemOf(GetLastError(), name));
    return 0;
  }
  if (!IsDiskFile(handle)) {
    CloseHandle(handle);
    Tell(problem, WriteProblem::notAFile);
    return 0;
  }
  return FromHandle(handle);
}

SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count) {
  SystemWrite result;
  // A disk file takes the whole piece or fails; a pipe may take less, and
  // what it leaves is offered again until an error or a write without
  // progress ends the piece early.
  while (result.written < count) {
    const auto ask = static_cast<DWORD>(std::min(kLargestSystemTransfer, count - result.written));
    DWORD done = 0;
    const BOOL succeeded = WriteFile(ToHandle(file), bytes + result.written, ask, &done, nullptr);
    result.written += done;
    if (!succeeded || done == 0) {
      result.problem = succeeded ? WriteProblem::failed : WriteProblemOf(GetLastError(), {});
      return result;
    }
  }
  result.succeeded = true;
  return result;
}

bool CloseSystemFile(SystemFile file, WriteProblem* problem) {
  // Flushing first lets a full disk or a lost network drive, which may only
  // speak up when the cached bytes go out, count as a failed write.
  const HANDLE handle = ToHandle(file);
  const bool flushed = FlushFileBuffers(handle) != 0 || GetLastError() == ERROR_INVALID_FUNCTION;
  const DWORD flushError = GetLastError();
  const bool closed = CloseHandle(handle) != 0;
  if (!flushed || !closed) Tell(problem, WriteProblemOf(flushed ? GetLastError() : flushError, {}));
  return flushed && closed;
}

}  // namespace huestrip
