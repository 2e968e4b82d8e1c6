#include "system/absolute_path.h"

#include <windows.h>

#include <string>

#include "text/path_text.h"

namespace huestrip {
namespace {

// "C:\..." and "\\server\share\..." name a file on their own; "\..." and
// "C:..." lean on the current drive or on that drive's current folder.
bool IsFullPath(const Text& path) {
  if (path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1])) return true;
  return path.size() >= 3 && path[1] == u':' && IsWindowsSeparator(path[2]);
}

}  // namespace

Text AbsolutePathOf(const Text& path) {
  if (IsFullPath(path)) return path;
  const std::wstring relative(path.begin(), path.end());
  std::wstring full(MAX_PATH, L'\0');
  // GetFullPathNameW tells the size it needs when the buffer is too small,
  // and the current folder may change between two calls: ask until it fits.
  for (;;) {
    const DWORD needed = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (needed == 0) return path;
    if (needed < full.size()) {
      full.resize(needed);
      return Text(full.begin(), full.end());
    }
    full.resize(needed);
  }
}

}  // namespace huestrip
