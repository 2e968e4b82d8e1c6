// huestrip-window-probe.exe CLASS: what a test outside Wine cannot see of a
// window of class CLASS: its title, then one line for each control, with
// its id, class, place on the screen, text, as the control itself gives
// them (WM_GETTEXT), and whether it is shown. Exit 1 when there is no such
// window.
//
//   title<TAB>TITLE
//   window<TAB>LEFT TOP RIGHT BOTTOM<TAB>LEFT TOP RIGHT BOTTOM   (with its frame, then its client area)
//   ID<TAB>CLASS<TAB>LEFT TOP RIGHT BOTTOM<TAB>TEXT<TAB>visible|hidden[<TAB>lines COUNT SHOWN]
//   tip<TAB>LEFT TOP RIGHT BOTTOM<TAB>TEXT   (for each tip the window shows)
// (line breaks as \n; the lines for a field of several lines: how many its
// text has, and how many of them it shows in full).
//
// huestrip-window-probe.exe --clipboard: the clipboard's text as UTF-8, its
// line ends as they are; exit 1 when it holds no text.
//
// huestrip-window-probe.exe --until SECONDS CLASS ID HAS [LACKS]: waits,
// looking every 10 ms, until such a window is there and the text of its
// control ID (or its title, for ID "title") holds HAS and not LACKS; exit 1
// when SECONDS pass first. A benchmark times the window by it: a probe
// started again for every look would take longer than what it times.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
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

// For a field of several lines: how many lines its text has, and how many
// of them its client area shows from its first visible one on, in full.
std::string LinesOf(HWND control, const wchar_t* type) {
  if (_wcsicmp(type, L"Edit") != 0 || (GetWindowLongW(control, GWL_STYLE) & ES_MULTILINE) == 0) return "";
  const auto count = static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
  const auto first = static_cast<int>(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0));
  const auto top = [&](int line) {
    return static_cast<short>(HIWORD(SendMessageW(control, EM_POSFROMCHAR, SendMessageW(control, EM_LINEINDEX, line, 0), 0)));
  };
  // A line is as tall as the step from one line to the next; a field of one
  // line is taken as showing it.
  int shown = count;
  if (count > 1) {
    RECT client{};
    GetClientRect(control, &client);
    const int height = top(1) - top(0);
    shown = 0;
    for (int line = first; line < count && height > 0 && top(line) + height <= client.bottom; ++line) ++shown;
  }
  return "\tlines " + std::to_string(count) + " " + std::to_string(shown);
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  wchar_t type[256] = {};
  GetClassNameW(control, type, static_cast<int>(std::size(type)));
  RECT place{};
  GetWindowRect(control, &place);
  std::printf("%d\t%s\t%ld %ld %ld %ld\t%s\t%s%s\n", GetDlgCtrlID(control), Utf8(type).c_str(), place.left, place.top,
              place.right, place.bottom, Utf8(TextOf(control)).c_str(), IsWindowVisible(control) ? "visible" : "hidden",
              LinesOf(control, type).c_str());
  return TRUE;
}

// A tip that the window shows: a tooltip window it owns, visible. A
// tooltip's text is the tip it shows.
BOOL CALLBACK PrintTip(HWND tip, LPARAM owner) {
  wchar_t type[256] = {};
  GetClassNameW(tip, type, static_cast<int>(std::size(type)));
  if (GetWindow(tip, GW_OWNER) != reinterpret_cast<HWND>(owner) || _wcsicmp(type, L"tooltips_class32") != 0 ||
      !IsWindowVisible(tip))
    return TRUE;
  RECT place{};
  GetWindowRect(tip, &place);
  std::printf("tip\t%ld %ld %ld %ld\t%s\n", place.left, place.top, place.right, place.bottom, Utf8(TextOf(tip)).c_str());
  return TRUE;
}

// Whether the window of class type is there with the text wanted.
bool Holds(const wchar_t* type, const wchar_t* id, const wchar_t* has, const wchar_t* lacks) {
  const HWND window = FindWindowW(type, nullptr);
  if (window == nullptr) return false;
  HWND control = window;
  if (std::wcscmp(id, L"title") != 0) {
    control = GetDlgItem(window, static_cast<int>(std::wcstol(id, nullptr, 10)));
    if (control == nullptr) return false;
  }
  const std::wstring text = TextOf(control);
  return text.find(has) != std::wstring::npos && (lacks == nullptr || text.find(lacks) == std::wstring::npos);
}

int WaitUntil(int argc, wchar_t** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: huestrip-window-probe --until SECONDS CLASS ID HAS [LACKS]\n");
    return 64;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::wcstod(argv[2], nullptr) * 1000);
  while (!Holds(argv[3], argv[4], argv[5], argc == 7 ? argv[6] : nullptr)) {
    if (GetTickCount64() > deadline) return 1;
    Sleep(10);
  }
  return 0;
}

int PrintClipboard() {
  if (!OpenClipboard(nullptr)) return 1;
  const HANDLE data = GetClipboardData(CF_UNICODETEXT);
  const auto* text = data != nullptr ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
  if (text == nullptr) {
    CloseClipboard();
    return 1;
  }
  const std::wstring units(text);
  GlobalUnlock(data);
  CloseClipboard();
  std::string bytes(units.size() * 3 + 1, '\0');
  const int length = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, nullptr);
  // Binary, so that the C library writes a CR as it is and adds none.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
  std::fwrite(bytes.data(), 1, length > 0 ? static_cast<std::size_t>(length) : 0, stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"--until") == 0) return WaitUntil(argc, argv);
  if (argc == 2 && std::wcscmp(argv[1], L"--clipboard") == 0) return PrintClipboard();
  if (argc != 2) {
    std::fprintf(stderr, "usage: huestrip-window-probe CLASS | --clipboard | --until SECONDS CLASS ID HAS [LACKS]\n");
    return 64;
  }
  const HWND window = FindWindowW(argv[1], nullptr);
  if (window == nullptr) return 1;
  std::printf("title\t%s\n", Utf8(TextOf(window)).c_str());
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  std::printf("window\t%ld %ld %ld %ld\t%ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom, client.left,
              client.top, client.right, client.bottom);
  EnumChildWindows(window, PrintControl, 0);
  EnumWindows(PrintTip, reinterpret_cast<LPARAM>(window));
  return 0;
}
