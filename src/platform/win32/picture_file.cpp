// Picture files on Windows. Paths go to the system as their UTF-16 units,
// unchanged, so names with any characters work.

#include <windows.h>

#include <algorithm>
#include <string>

#include "image/picture_file.h"
#include "platform/win32/file_errors.h"

namespace huestrip {
namespace {

// ReadFile takes 32-bit counts; larger reads go in pieces.
constexpr std::int64_t kLargestSystemRead = 0x40000000;

PictureFile FromHandle(HANDLE handle) { return static_cast<PictureFile>(reinterpret_cast<std::intptr_t>(handle)); }
HANDLE ToHandle(PictureFile file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

PictureFileProblem ProblemOf(DWORD error, const std::wstring& path) {
  if (win32::IsMissingPath(error)) return PictureFileProblem::noSuchFile;
  switch (error) {
    case ERROR_DIRECTORY:
      return PictureFileProblem::noSuchFile;
    case ERROR_FILENAME_EXCED_RANGE:
      return PictureFileProblem::pathTooLong;
    case ERROR_ACCESS_DENIED:
      return win32::IsFolder(path) ? PictureFileProblem::notAFile : PictureFileProblem::noPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return PictureFileProblem::inUse;
    default:
      return PictureFileProblem::readFailed;
  }
}

}  // namespace

OpenedPicture OpenPictureFile(const Text& path) {
  OpenedPicture opened;
  const std::wstring name(path.begin(), path.end());
  // Only readers may share the picture: a file that another program holds
  // open for writing is refused rather than read half-written.
  const HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    opened.problem = ProblemOf(GetLastError(), name);
    return opened;
  }
  // Only files on a disk count: a name like "NUL" or a pipe opens something
  // that is no picture file.
  LARGE_INTEGER size{};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    opened.problem = PictureFileProblem::notAFile;
  } else if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
    opened.problem = PictureFileProblem::readFailed;
  }
  if (opened.problem != PictureFileProblem::none) {
    CloseHandle(handle);
    return opened;
  }
  opened.file = FromHandle(handle);
  opened.size = size.QuadPart;
  return opened;
}

PictureRead ReadPictureFile(PictureFile file, std::int64_t offset, std::byte* destination, std::int64_t count) {
  PictureRead result;
  while (result.count < count) {
    const auto ask = static_cast<DWORD>(std::min(kLargestSystemRead, count - result.count));
    const std::int64_t at = offset + result.count;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!ReadFile(ToHandle(file), destination + result.count, ask, &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      result.problem = PictureFileProblem::readFailed;
      return result;
    }
    if (got == 0) break;
    result.count += got;
  }
  return result;
}

void ClosePictureFile(PictureFile file) {
  if (file != 0) CloseHandle(ToHandle(file));
}

}  // namespace huestrip
