// huestrip.exe: a program of the graphical subsystem without a main window.
// Its only windows are the open-file dialog and the report boxes. A picture
// dropped on it (Explorer passes it as the argument) or named on its command
// line is exported without the dialog.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/desktop_run.h"
#include "platform/dialogs.h"
#include "platform/process_frame.h"
#include "system/absolute_path.h"
#include "system/disk_file_system.h"

namespace huestrip {
namespace {

// The control classes the open-file dialog may need: tabs, hot keys, dates,
// extended combo boxes and internet addresses.
constexpr DWORD kControlClasses =
    ICC_TAB_CLASSES | ICC_HOTKEY_CLASS | ICC_DATE_CLASSES | ICC_USEREX_CLASSES | ICC_INTERNET_CLASSES;
static_assert(kControlClasses == 0xB48);

void StartDialogServices() {
  INITCOMMONCONTROLSEX controls{};
  static_assert(sizeof controls == 8);
  controls.dwSize = sizeof controls;
  controls.dwICC = kControlClasses;
  InitCommonControlsEx(&controls);
  // The dialog's folder view is made of COM objects and wants a
  // single-threaded apartment. The end of the process releases it.
  CoInitialize(nullptr);
}

Text TextOf(const std::wstring& units) { return Text(units.begin(), units.end()); }

// The system's own words for an error code.
Text SystemErrorText(DWORD error) {
  wchar_t* words = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(words, length) : L"error " + std::to_wstring(error);
  LocalFree(words);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return TextOf(text);
}

// This program's own file, whatever the length of its path.
std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class WindowsDesktop final : public DesktopPlatform {
 public:
  Text ChoosePicture() override {
    return ChooseInputFile(kDialogTitle, Text(), DialogFilter(), kInitialFilterPosition);
  }

  Text AbsolutePath(const Text& path) override { return AbsolutePathOf(path); }

  ReportAnswer ShowReport(const DesktopReport& report) override { return ShowDesktopReport(report); }

  // The studio is installed beside this program, in both packages.
  Text StartStudio(const Text& picture) override {
    std::wstring studio = ProgramPath();
    const std::size_t separator = studio.rfind(L'\\');
    if (separator == std::wstring::npos) return u"the folder of huestrip.exe could not be found";
    studio.resize(separator + 1);
    studio += L"huestrip-studio.exe";
    // A Windows name holds no quote, so quotes alone keep each part whole.
    std::wstring command = L"\"" + studio + L"\" \"" + std::wstring(picture.begin(), picture.end()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(studio.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
      return TextOf(studio) + u": " + SystemErrorText(GetLastError());
    // The studio outlives this program, which ends when its report is gone.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }
};

std::vector<Text> Arguments() {
  std::vector<Text> arguments;
  int count = 0;
  LPWSTR* units = CommandLineToArgvW(GetCommandLineW(), &count);
  if (units == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(TextOf(units[i]));
  LocalFree(units);
  return arguments;
}

}  // namespace
}  // namespace huestrip

// The show mode is not looked at: the program has no window of its own.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  huestrip::StartUp();
  huestrip::StartDialogServices();
  huestrip::ExportOptions options;
  options.pathRules = huestrip::PathRules::windows;
  huestrip::WindowsDesktop platform;
  huestrip::DiskFileSystem files;
  const int status = huestrip::RunDesktop(huestrip::Arguments(), options, platform, files);
  ExitProcess(static_cast<UINT>(status));
}
