// File-system services on Windows. Paths go to the system as their UTF-16
// units, unchanged, so names with any characters work.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One file being written: the temporary, held with share mode 0 from its
// making until it has taken the old file's place, so that nobody else opens
// or removes it meanwhile, another run's clean-up included: it is renamed
// through its own handle.
struct Replacement {
  bool active = false;
  HANDLE temporary = INVALID_HANDLE_VALUE;
  std::wstring temporaryPath;
  std::wstring target;
  // The old file, held so that nobody else opens it while the new one is
  // written; renamed aside through this handle while a set takes its place.
  HANDLE hold = INVALID_HANDLE_VALUE;
  bool holdMayMove = false;  // opened with DELETE access: it can be renamed and removed
  DWORD oldAttributes = INVALID_FILE_ATTRIBUTES;
  // In place: exchanged (the old file aside under backupPath until settled),
  // moved (there was no old file) or replaced (the old file is gone).
  enum class Placed { no, exchanged, moved, replaced } placed = Placed::no;
  bool counted = false;  // among the placed files that hold the console's events
  std::wstring backupPath;
};

constexpr std::size_t kMostOpenReplacements = 64;
Replacement replacements[kMostOpenReplacements];

// While the files of a set take their places, a console event that ends the
// program (Ctrl+C, Ctrl+Break, the console's window closed, a log-off) would
// leave some new and some old. The handler runs on a thread of its own; it
// waits for this lock, which the placing thread holds from the first file
// placed to the last settled.
SRWLOCK placingLock = SRWLOCK_INIT;
int placedFiles = 0;

void FilePlaced() {
  if (placedFiles++ == 0) AcquireSRWLockExclusive(&placingLock);
}

void FileSettled() {
  if (placedFiles > 0 && --placedFiles == 0) ReleaseSRWLockExclusive(&placingLock);
}

// What the program leaves when a console event ends it must be the old files
// or whole sets of new ones, never our temporaries. The handler keeps the
// lock: this thread must start no other set, and the process ends as soon
// as the handlers are through.
BOOL WINAPI RemoveTemporariesAndStop(DWORD) {
  AcquireSRWLockExclusive(&placingLock);
  for (Replacement& replacement : replacements) {
    if (!replacement.active || replacement.placed != Replacement::Placed::no) continue;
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
  bool mayMove = false;  // held with DELETE access
};

// Opens the old file without changing it and shares it with nobody (only
// its removal is allowed): a file another program holds open is refused, and
// so is anything that is no file on a disk.
OldFile HoldOldFile(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {INVALID_HANDLE_VALUE, WriteProblem::notAFile};
  // With DELETE access the old file can be moved aside and back through
  // this handle; without it, it is replaced for good.
  bool mayMove = true;
  HANDLE old = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (old == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    mayMove = false;
    old = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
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
  return {old, WriteProblem::none, mayMove};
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
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
  // A console event's handler that has begun to remove our temporaries
  // holds the lock until the process ends, so that none is made after it.
  const bool locks = placedFiles == 0;
  if (locks) AcquireSRWLockExclusive(&placingLock);
  const HANDLE handle = MakeTemporary(replacement, folder, NameOf(target));
  if (handle != INVALID_HANDLE_VALUE) {
    replacement.temporary = handle;
    replacement.active = true;
  }
  if (locks) ReleaseSRWLockExclusive(&placingLock);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (old.hold != INVALID_HANDLE_VALUE) CloseHandle(old.hold);
    replacement = Replacement{};
    return {0, WriteProblemOf(error, target)};
  }
  replacement.temporary = handle;
  replacement.target = target;
  replacement.hold = old.hold;
  replacement.holdMayMove = old.mayMove;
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
  if (removeTemporary && replacement.temporary != INVALID_HANDLE_VALUE) {
    // Removed through its own handle, which nobody else shares.
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(replacement.temporary, FileDispositionInfo, &disposition, sizeof disposition)) {
      CloseAndClear(replacement.temporary);
      DeleteFileW(replacement.temporaryPath.c_str());
    }
  }
  CloseAndClear(replacement.temporary);
  CloseAndClear(replacement.hold);
  replacement = Replacement{};
}

// Renames the open file to `path`, through its handle.
bool RenameOpenFile(HANDLE handle, const std::wstring& path, bool replace) {
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (path.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> block(bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::copy(path.begin(), path.end(), rename->FileName);
  rename->FileName[path.size()] = L'\0';
  return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(bytes)) != 0;
}

// A name beside the target, of a temporary's form, that nothing has.
std::wstring BackupPath(const Replacement& replacement) {
  static std::uint64_t state = GetTickCount64() * 0xD1B54A32D192ED03ull ^ GetCurrentProcessId();
  const std::u16string prefix = TemporaryPrefix(UnitsOf(NameOf(replacement.target)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = FolderOf(replacement.target) + SystemName(TemporaryName(prefix, state));
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return path;
  }
  return {};
}

// The new file gets the old one's access rules, as a replacement keeps them.
void TakeOldSecurity(const Replacement& replacement) {
  DWORD needed = 0;
  GetKernelObjectSecurity(replacement.hold, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return;
  std::vector<std::byte> descriptor(needed);
  if (GetKernelObjectSecurity(replacement.hold, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    SetKernelObjectSecurity(replacement.temporary, DACL_SECURITY_INFORMATION, descriptor.data());
}

// Puts the new file in the old one's place. The old file is renamed aside
// through its handle and the new one to the target through its own, so
// that the old can come back; where the old file cannot be moved (no DELETE
// access), the new one replaces it for good. The old file's attributes
// (hidden, system) are given to the new one.
std::optional<Replacement::Placed> PutInPlace(Replacement& replacement) {
  if (replacement.hold == INVALID_HANDLE_VALUE) {
    if (!RenameOpenFile(replacement.temporary, replacement.target, false)) return std::nullopt;
    return Replacement::Placed::moved;
  }
  TakeOldSecurity(replacement);
  std::wstring backup = replacement.holdMayMove ? BackupPath(replacement) : std::wstring();
  if (!backup.empty() && RenameOpenFile(replacement.hold, backup, false)) {
    if (!RenameOpenFile(replacement.temporary, replacement.target, false)) {
      const DWORD error = GetLastError();
      RenameOpenFile(replacement.hold, replacement.target, false);
      SetLastError(error);
      return std::nullopt;
    }
    replacement.backupPath = backup;
  } else {
    CloseAndClear(replacement.hold);
    if (!RenameOpenFile(replacement.temporary, replacement.target, true)) return std::nullopt;
  }
  if (replacement.oldAttributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(replacement.target.c_str(), replacement.oldAttributes);
  return replacement.backupPath.empty() ? Replacement::Placed::replaced : Replacement::Placed::exchanged;
}

}  // namespace

// The handle stays open, and with it the sharing that keeps others out,
// until the file is in place; flushing again there costs nothing.
WriteProblem FinishSystemFile(SystemFile file) {
  const Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) return WriteProblem::failed;
  if (FlushFileBuffers(replacement->temporary) != 0) return WriteProblem::none;
  return WriteProblemOf(GetLastError(), {});
}

WriteProblem PlaceSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr || replacement->placed != Replacement::Placed::no) return WriteProblem::failed;
  // Flushing first lets a full disk or a lost network drive, which may only
  // speak up when the cached bytes go out, count as a failed write.
  if (FlushFileBuffers(replacement->temporary) == 0) {
    const WriteProblem problem = WriteProblemOf(GetLastError(), {});
    EndReplacement(*replacement, true);
    return problem;
  }
  FilePlaced();
  const std::optional<Replacement::Placed> placed = PutInPlace(*replacement);
  replacement->counted = placed.has_value();
  if (!placed) {
    const WriteProblem problem = WriteProblemOf(GetLastError(), replacement->target);
    EndReplacement(*replacement, true);
    FileSettled();
    return problem;
  }
  replacement->placed = *placed;
  return WriteProblem::none;
}

bool PutBackSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr || replacement->placed == Replacement::Placed::no) return false;
  bool back = false;
  switch (replacement->placed) {
    case Replacement::Placed::exchanged:
      // The new file goes back under its temporary's name, the old one to
      // its own; the temporary then goes.
      if (RenameOpenFile(replacement->temporary, replacement->temporaryPath, false)) {
        back = RenameOpenFile(replacement->hold, replacement->target, false);
        // Without the old file there, the new one is better than none.
        if (!back) RenameOpenFile(replacement->temporary, replacement->target, false);
      }
      if (back) replacement->placed = Replacement::Placed::no;
      break;
    case Replacement::Placed::moved:
      replacement->placed = Replacement::Placed::no;
      back = true;
      break;
    case Replacement::Placed::replaced:
    case Replacement::Placed::no: break;
  }
  SettleSystemFile(file);
  return back;
}

void SettleSystemFile(SystemFile file) {
  Replacement* replacement = SlotOf(file);
  if (replacement == nullptr) return;
  const bool counted = replacement->counted;
  const bool inPlace = replacement->placed != Replacement::Placed::no;
  // Exchanged, the old file aside goes now, through its handle.
  if (replacement->placed == Replacement::Placed::exchanged) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(replacement->hold, FileDispositionInfo, &disposition, sizeof disposition);
  }
  // A file put back, or never placed, goes through its handle wherever it is.
  EndReplacement(*replacement, !inPlace);
  if (counted) FileSettled();
}

WriteProblem CloseSystemFile(SystemFile file) {
  const WriteProblem problem = PlaceSystemFile(file);
  if (problem == WriteProblem::none) SettleSystemFile(file);
  return problem;
}

void DiscardSystemFile(SystemFile file) {
  if (Replacement* replacement = SlotOf(file)) {
    // A placed file stays in place.
    if (replacement->placed != Replacement::Placed::no) SettleSystemFile(file);
    else EndReplacement(*replacement, true);
  }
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
