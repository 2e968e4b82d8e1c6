// huestrip-setup-path.exe add|remove user|machine FOLDER: what the installer
// and the uninstaller run to put the folder on PATH and to take it away. The
// installer's own strings end at 1,024 characters, and a PATH is often
// longer; here it is read and written whole. The program travels inside the
// installer and the uninstaller and is not installed.
//
// Exit status: 0 when PATH was changed, 1 when there was nothing to change
// (already there, or not there), 2 when it could not be read or written, 64
// for a wrong command line.

#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/win32/path_list.h"

namespace {

using huestrip::Text;

// A PATH longer than this is not one Windows builds an environment from;
// the program reads no more.
constexpr DWORD kLongestPathBytes = 1 << 20;

constexpr wchar_t kUserKey[] = L"Environment";
constexpr wchar_t kMachineKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

enum Status { changed = 0, unchanged = 1, failed = 2, usage = 64 };

struct PathValue {
  Text text;
  DWORD type = REG_EXPAND_SZ;  // the type a new value gets: it may hold %VARIABLES%
  bool present = false;
};

bool ReadPath(HKEY key, PathValue& value) {
  DWORD type = 0;
  DWORD bytes = 0;
  LONG result = RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &bytes);
  if (result == ERROR_FILE_NOT_FOUND) return true;
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || bytes > kLongestPathBytes) return false;
  std::wstring units(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(units.size() * sizeof(wchar_t));
  result = RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(units.data()), &bytes);
  if (result != ERROR_SUCCESS) return false;
  units.resize(bytes / sizeof(wchar_t));
  while (!units.empty() && units.back() == L'\0') units.pop_back();
  value.text.assign(units.begin(), units.end());
  value.type = type;
  value.present = true;
  return true;
}

bool WritePath(HKEY key, const PathValue& value) {
  const std::wstring units(value.text.begin(), value.text.end());
  return RegSetValueExW(key, L"Path", 0, value.type, reinterpret_cast<const BYTE*>(units.c_str()),
                        static_cast<DWORD>((units.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return usage;
  const std::wstring action = argv[1], scope = argv[2];
  const Text folder(argv[3], argv[3] + std::wcslen(argv[3]));
  if ((action != L"add" && action != L"remove") || (scope != L"user" && scope != L"machine") || folder.empty())
    return usage;
  const bool machine = scope == L"machine";
  HKEY key = nullptr;
  if (RegCreateKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, machine ? kMachineKey : kUserKey, 0, nullptr,
                      0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return failed;
  PathValue value;
  int status = failed;
  if (ReadPath(key, value)) {
    PathValue updated = value;
    updated.text = action == L"add" ? huestrip::PathWithFolder(value.text, folder)
                                    : huestrip::PathWithoutFolder(value.text, folder);
    if (updated.text == value.text) {
      status = unchanged;
    } else if (updated.text.empty() && !machine) {
      // The user's PATH held only this folder: it goes as it came.
      status = RegDeleteValueW(key, L"Path") == ERROR_SUCCESS ? changed : failed;
    } else {
      status = WritePath(key, updated) ? changed : failed;
    }
  }
  RegCloseKey(key);
  if (status == changed) {
    // Explorer, and so every program started from it, takes the new PATH.
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                        SMTO_ABORTIFHUNG, 5000, &answer);
  }
  return status;
}
