#pragma once

// What the Windows file layers, the reading and the writing one, make of the
// system's answers alike.

#include <windows.h>

#include <string>

namespace huestrip::win32 {

// Errors that say the path leads nowhere.
inline bool IsMissingPath(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

// Opening a folder as a file is refused the same way as a file the user may
// not open, so an access error needs a second look.
inline bool IsFolder(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace huestrip::win32
