// huestrip.exe: a program of the graphical subsystem without a main window.
// Its only windows are the open-file dialog and the closing message box.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "platform/dialogs.h"
#include "platform/process_frame.h"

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

}  // namespace

// The program takes no arguments: the command line and the show mode are
// not looked at.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  huestrip::StartUp();
  StartDialogServices();
  huestrip::ExportOptions options;
  options.pathRules = huestrip::PathRules::windows;
  huestrip::RunDesktopExport(options);
  ExitProcess(0);
}
