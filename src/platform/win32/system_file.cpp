// File-system services on Windows. Paths go to the system as their UTF-16
// units, unchanged, so names with any characters work.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/file_errors.h"
#include "system/system_file.h"
#include "system/temporary_name.h"

namespace huestrip {
namespace {

using win32::IsFolder;
using win32::IsMissingPath;

// WriteFile takes 32-bit counts; larger writes go in pieces.
constexpr std::int64_t kLargestSystemTransfer = 0x40000000;

std::wstring SystemPath(const Text& path) { return std::wstring(path.begin(), path.end()); }

// Only files on a disk count: a name like "CON.inc" or "NUL.inc" opens a
// device, which would swallow the output and still look like success.
bool IsDiskFile(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }


WriteProblem WriteProblemOf(DWORD error, const std::wstring& path) {
  if (IsMissingPath(error)) return WriteProblem::noSuchFolder;
  switch (error) {
    case ERROR_FILENAME_EXCED_RANGE:
      // One error for both limits; the length of the whole path tells them apart.
      return path.size() >= MAX_PATH ? WriteProblem::pathTooLong : WriteProblem::nameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
      return WriteProblem::linkLoop;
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

}  // namespace

namespace {

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}
std::wstring NameOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}
// The temporaries' names are made of UTF-16 units, which wchar_t holds here.
std::wstring SystemName(std::u16string_view name) { return std::wstring(name.begin(), name.end()); }
std::u16string UnitsOf(std::wstring_view name) { return std::u16string(name.begin(), name.end()); }

// One file being written: the temporary, held with share mode 0 so that
// nobody else opens or removes it while we write.
struct Replacement {
  bool active = false;
  HANDLE temporary = INVALID_HANDLE_VALUE;
  std::wstring temporaryPath;
  std::wstring target;
  // The old file, held so that nobody else opens it while the new one is
  // written; let go just before the new one takes its place.
  HANDLE hold = INVALID_HANDLE_VALUE;
  DWORD oldAttributes = INVALID_FILE_ATTRIBUTES;
};

constexpr std::size_t kMostOpenReplacements = 64;
Replacement replacements[kMostOpenReplacements];

// Ctrl+C and the console's close end the program on another thread; what
// it leaves must be the old files, not our temporaries.
BOOL WINAPI RemoveTemporariesAndStop(DWORD) {
  for (Replacement& replacement : replacements) {
    if (!replacement.active) continue;
    CloseHandle(replacement.temporary);
    DeleteFileW(replacement.temporaryPath.c_str());
  }
  return FALSE;  // the default handler ends the process
}

void RemoveTemporariesOnInterrupt() {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(RemoveTemporariesAndStop, TRUE) != 0;
}

Replacement* SlotOf(SystemFile file) {
  if (file < 1 || file > static_cast<SystemFile>(kMostOpenReplacements)) return nullptr;
  Replacement& replacement = replacements[file - 1];
  return replacement.active ? &replacement : nullptr;
}

// The old file, held so that nobody else opens it while the new one is
// written.
struct OldFile {
  HANDLE hold = INVALID_HANDLE_VALUE;  // none: there is no old file, or it is refused
  WriteProblem problem = WriteProblem::none;  // why it is refused
};

// Opens the old file without changing it and shares it with nobody (only
// its removal is allowed): a file another program holds open is refused, and
// so is anything that is no file on a disk.
OldFile HoldOldFile(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {INVALID_HANDLE_VALUE, WriteProblem::notAFile};
  HANDLE old =
      CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (old == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    old = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {INVALID_HANDLE_VALUE, error == ERROR_FILE_NOT_FOUND ? WriteProblem::none : WriteProblemOf(error, name)};
  }
  if (!IsDiskFile(old)) {
    CloseHandle(old);
    return {INVALID_HANDLE_VALUE, WriteProblem::notAFile};
  }
  return {old, WriteProblem::none};
}

// The path of the file that a held old file really is: through a symbolic
// link its target, so that the new file replaces the target and the link
// stays a link. The plain name when the system cannot tell.
std::wstring FinalPathOf(HANDLE hold, const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(hold, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  if (length >= path.size()) {
    // Too small: the answer was the room needed, its end included.
    path.resize(length);
    length = GetFinalPathNameByHandleW(hold, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) return name;
  path.resize(length);
  // "\\?\C:\..." names the same file as "C:\..."; the plain form keeps the
  // rules a short name has always had.
  constexpr std::wstring_view kLongForm = L"\\\\?\\";
  if (path.starts_with(kLongForm) && path.size() < kLongForm.size() + MAX_PATH && path.size() > 6 && path[5] == L':')
    path.erase(0, kLongForm.size());
  return path;
}

// Temporaries of this file that a killed run left behind go; one that
// another run still holds open is that run's file being written, so this
// creation is refused as in use. Gives false in that case.
bool RemoveLeftTemporaries(const std::wstring& folder, const std::wstring& name) {
  const std::u16string prefix = TemporaryPrefix(UnitsOf(name));
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + SystemName(prefix) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool free = true;
  do {
    const std::wstring entry = found.cFileName;
    if (!IsTemporaryOf(UnitsOf(entry), prefix) || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (!DeleteFileW((folder + entry).c_str()) && GetLastError() == ERROR_SHARING_VIOLATION) free = false;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return free;
}

HANDLE MakeTemporary(Replacement& replacement, const std::wstring& folder, const std::wstring& name) {
  static std::uint64_t state = GetTickCount64() * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
  // A long name's prefix keeps to 211 units, so the temporary fits a folder
  // that holds names of 255 units, as NTFS does.
  const std::u16string prefix = TemporaryPrefix(UnitsOf(name));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = folder + SystemName(TemporaryName(prefix, state));
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      replacement.temporaryPath = path;
      return handle;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

SystemFileCreation CreateSystemFile(const Text& path) {
  RemoveTemporariesOnInterrupt();
  const std::wstring name = SystemPath(path);
  if (name.empty() || name.back() == L'\\' || name.back() == L'/')
    return {0, name.empty() ? WriteProblem::noSuchFolder : WriteProblem::notAFile};
  std::size_t slot = 0;
  while (slot < kMostOpenReplacements && replacements[slot].active) ++slot;
  if (slot == kMostOpenReplacements) return {0, WriteProblem::failed};
  const OldFile old = HoldOldFile(name);
  if (old.problem != WriteProblem::none) return {0, old.problem};
  const std::wstring target = old.hold != INVALID_HANDLE_VALUE ? FinalPathOf(old.hold, name) : name;
  const std::wstring folder = FolderOf(target);
  Replacement& replacement = replacements[slot];
  if (!RemoveLeftTemporaries(folder, NameOf(target))) {
    if (old.hold != INVALID_HANDLE_VALUE) CloseHandle(old.hold);
    return {0, WriteProblem::inUse};
  }
  const HANDLE handle = MakeTemporary(replacement, folder, NameOf(target));
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (old.hold != INVALID_HANDLE_VALUE) CloseHandle(old.hold);
    replacement = Replacement{};
    return {0, WriteProblemOf(error, target)};
  }
  replacement.temporary = handle;
  replacement.target = target;
  replacement.hold = old.hold;
  if (old.hold != INVALID_HANDLE_VALUE) replacement.oldAttributes = GetFileAttributesW(target.c_str());
  replacement.active = true;
  return {static_cast<SystemFile>(slot) + 1, WriteProblem::none};
}

SystemWrite WriteSystemFile(SystemFile file, const std::byte* bytes, std::int64_t count) {
  SystemWrite result;
  const Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) {
    result.problem = WriteProblem::failed;
    return result;
  }
  // A disk file takes the whole piece or fails; a pipe may take less, and
  // what it leaves is offered again until an error or a write without
  // progress ends the piece early.
  while (result.written < count) {
    const auto ask = static_cast<DWORD>(std::min(kLargestSystemTransfer, count - result.written));
    DWORD done = 0;
    const BOOL succeeded = WriteFile(replacement->temporary, bytes + result.written, ask, &done, nullptr);
    result.written += done;
    if (!succeeded || done == 0) {
      result.problem = succeeded ? WriteProblem::failed : WriteProblemOf(GetLastError(), {});
      return result;
    }
  }
  return result;
}

namespace {

void CloseAndClear(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

void EndReplacement(Replacement& replacement, bool removeTemporary) {
  CloseAndClear(replacement.temporary);
  if (removeTemporary) DeleteFileW(replacement.temporaryPath.c_str());
  CloseAndClear(replacement.hold);
  replacement = Replacement{};
}

// ReplaceFileW keeps the old file's security; where it cannot (another
// volume's rules, a file system without it) a move that replaces does,
// written through to the disk. The old file's attributes (hidden, system)
// are given to the new one either way, as not every system's ReplaceFileW
// keeps them.
bool PutInPlace(Replacement& replacement) {
  const bool replacesOldFile = replacement.hold != INVALID_HANDLE_VALUE;
  CloseAndClear(replacement.hold);
  const bool replaced = (replacesOldFile && ReplaceFileW(replacement.target.c_str(), replacement.temporaryPath.c_str(),
                                                         nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) ||
                        MoveFileExW(replacement.temporaryPath.c_str(), replacement.target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (replaced && replacement.oldAttributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(replacement.target.c_str(), replacement.oldAttributes);
  return replaced;
}

}  // namespace

// The handle stays open, and with it the sharing that keeps others out,
// until CloseSystemFile; flushing again there costs nothing.
WriteProblem FinishSystemFile(SystemFile file) {
  const Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) return WriteProblem::failed;
  if (FlushFileBuffers(replacement->temporary) != 0) return WriteProblem::none;
  return WriteProblemOf(GetLastError(), {});
}

WriteProblem CloseSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) return WriteProblem::failed;
  // Flushing first lets a full disk or a lost network drive, which may only
  // speak up when the cached bytes go out, count as a failed write.
  const bool flushed = FlushFileBuffers(replacement->temporary) != 0;
  const DWORD flushError = GetLastError();
  const bool closed = CloseHandle(replacement->temporary) != 0;
  const DWORD closeError = GetLastError();
  replacement->temporary = INVALID_HANDLE_VALUE;
  if (!flushed || !closed) {
    const WriteProblem problem = WriteProblemOf(flushed ? closeError : flushError, {});
    EndReplacement(*replacement, true);
    return problem;
  }
  if (!PutInPlace(*replacement)) {
    const WriteProblem problem = WriteProblemOf(GetLastError(), replacement->target);
    EndReplacement(*replacement, true);
    return problem;
  }
  EndReplacement(*replacement, false);
  return WriteProblem::none;
}

WriteProblem PlaceSystemFile(SystemFile file) { return CloseSystemFile(file); }

bool PutBackSystemFile(SystemFile) { return false; }

void SettleSystemFile(SystemFile) {}

void DiscardSystemFile(SystemFile file) {
  if (Replacement* replacement = SlotOf(file)) EndReplacement(*replacement, true);
}

std::optional<FileIdentity> IdentifyFile(const Text& path) {
  const std::wstring name = SystemPath(path);
  // No access asked: only the file's numbers are read, whoever holds it.
  const HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::optional<Text> ShortFolderPathOf(const Text& folder) {
  const std::wstring name(folder.begin(), folder.end());
  std::wstring shortName(MAX_PATH, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD length = GetShortPathNameW(name.c_str(), shortName.data(), static_cast<DWORD>(shortName.size()));
    if (length == 0) return std::nullopt;
    if (length < shortName.size()) {
      shortName.resize(length);
      return Text(shortName.begin(), shortName.end());
    }
    shortName.resize(length);
  }
  return std::nullopt;
}

}  // namespace huestrip
