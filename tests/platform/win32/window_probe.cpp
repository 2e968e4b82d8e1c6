// huestrip-window-probe.exe CLASS: what a test outside Wine cannot see of a
// window of class CLASS: its title, then one line for each control, with
// its id, class, place on the screen, text, as the control itself gives
// them (WM_GETTEXT), and whether it is shown. Exit 1 when there is no such
// window.
//
//   title<TAB>TITLE
//   ID<TAB>CLASS<TAB>LEFT TOP RIGHT BOTTOM<TAB>TEXT<TAB>visible|hidden   (line breaks as \n)

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 3 + 1, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, nullptr);
  bytes.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  std::string shown;
  for (const char byte : bytes) {
    if (byte == '\r') continue;
    if (byte == '\n') shown += "\\n";
    else shown += byte;
  }
  return shown;
}

std::wstring TextOf(HWND window) {
  wchar_t text[8192] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  return text;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  wchar_t type[256] = {};
  GetClassNameW(control, type, static_cast<int>(std::size(type)));
  RECT place{};
  GetWindowRect(control, &place);
  std::printf("%d\t%s\t%ld %ld %ld %ld\t%s\t%s\n", GetDlgCtrlID(control), Utf8(type).c_str(), place.left, place.top,
              place.right, place.bottom, Utf8(TextOf(control)).c_str(), IsWindowVisible(control) ? "visible" : "hidden");
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: huestrip-window-probe CLASS\n");
    return 64;
  }
  const HWND window = FindWindowW(argv[1], nullptr);
  if (window == nullptr) return 1;
  std::printf("title\t%s\n", Utf8(TextOf(window)).c_str());
  EnumChildWindows(window, PrintControl, 0);
  return 0;
}
