// The open-file dialog and the message box of Windows.

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/win32/dialog_request.h"
#include "platform/win32/modal_windows.h"

namespace huestrip {
namespace {

// The older, shorter form of the request, without the fields that later
// versions of the dialog added at its end.
constexpr DWORD kRequestSize = offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(OPENFILENAMEW::lpTemplateName);
static_assert(kRequestSize == 136);

// Explorer style; a typed path's folder must exist; the process's current
// folder is left as it was; no read-only check box. A typed name of a file
// that does not exist is accepted, and no extension is added to it.
constexpr DWORD kOpenFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
static_assert(kOpenFlags == 0x8080C);

std::wstring SystemText(const Text& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

Text ChooseInputFile(const Text& title, const Text& defaultFile, const Text& filter, std::int32_t filterPosition) {
  std::vector<wchar_t> pathBuffer;
  std::vector<wchar_t> filterUnits;
  DialogPreset preset;
  std::wstring titleUnits;
  try {
    pathBuffer.assign(kChosenPathUnits, L'\0');
    filterUnits = DialogFilterUnits(filter);
    preset = PresetFromDefaultFile(defaultFile);
    titleUnits = SystemText(title);
  } catch (const std::exception&) {
    return {};
  }
  preset.name.copy(pathBuffer.data(), kPathBufferUnits - 1);

  OPENFILENAMEW request{};
  request.lStructSize = kRequestSize;
  request.hwndOwner = FindOwnerWindow();
  request.lpstrFilter = filterUnits.data();
  // The dialog counts its filter pairs from 1.
  request.nFilterIndex = static_cast<DWORD>(filterPosition) + 1;
  request.lpstrFile = pathBuffer.data();
  request.nMaxFile = static_cast<DWORD>(kChosenPathUnits);
  request.lpstrInitialDir = preset.initialFolder ? preset.initialFolder->c_str() : nullptr;
  request.lpstrTitle = title.empty() ? nullptr : titleUnits.c_str();
  request.Flags = kOpenFlags;

  BeginModal();
  // Non-zero only when the user chose a file; a cancel gives zero, and so
  // would a path beyond the buffer, which holds the longest Windows allows.
  const BOOL chosen = GetOpenFileNameW(&request);
  EndModal();
  // Code that the dialog loads, shell extensions among them, shares the C
  // runtime and may switch its numeric conventions to the user's; numbers
  // must keep their full stop.
  std::setlocale(LC_NUMERIC, "C");

  if (!chosen) return {};
  Text path;
  for (const wchar_t unit : pathBuffer) {
    if (unit == L'\0') break;
    path.push_back(static_cast<char16_t>(unit));
  }
  return path;
}

bool DialogsAvailable() { return true; }

std::int32_t ShowMessage(const Text& caption, const Text& text, MessageIcon icon) {
  const HWND owner = FindOwnerWindow();
  std::wstring shown;
  std::wstring captionUnits;
  try {
    shown = MessageTextShown(text);
    captionUnits = SystemText(caption);
  } catch (const std::exception&) {
    return 0;
  }
  BeginModal();
  const int answer =
      MessageBoxW(owner, shown.c_str(), captionUnits.c_str(), MB_OK | static_cast<UINT>(icon));
  EndModal();
  return answer;
}

void ShowReport(const Text& caption, const Text& text, MessageIcon icon) {
  ShowMessage(caption, text, icon);
}

namespace {

// The id of the studio's button; OK keeps IDOK.
constexpr int kOpenStudioButtonId = 100;

// A task dialog breaks lines at CR LF; the report ends its lines in CR
// alone, as a message box takes them.
std::wstring TaskDialogText(const std::wstring& text) {
  std::wstring shown;
  shown.reserve(text.size() + text.size() / 16);
  for (std::size_t at = 0; at < text.size(); ++at) {
    shown.push_back(text[at]);
    if (text[at] == L'\r' && (at + 1 == text.size() || text[at + 1] != L'\n')) shown.push_back(L'\n');
  }
  return shown;
}

}  // namespace

ReportAnswer ShowDesktopReport(const DesktopReport& report) {
  // A message box has no button of our own; a task dialog does.
  if (!report.offerStudio) {
    ShowMessage(report.caption, report.text, report.icon);
    return ReportAnswer::closed;
  }
  std::wstring caption;
  std::wstring text;
  std::wstring studioButton;
  try {
    caption = SystemText(report.caption);
    text = TaskDialogText(MessageTextShown(report.text));
    studioButton = SystemText(kOpenInStudioButton);
  } catch (const std::exception&) {
    return ReportAnswer::closed;
  }
  const TASKDIALOG_BUTTON buttons[] = {{kOpenStudioButtonId, studioButton.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = FindOwnerWindow();
  // Escape closes the box as OK does.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = caption.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = caption.c_str();
  config.pszContent = text.c_str();
  config.cButtons = static_cast<UINT>(std::size(buttons));
  config.pButtons = buttons;
  config.nDefaultButton = IDOK;
  int pressed = 0;
  BeginModal();
  const HRESULT shown = TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
  EndModal();
  if (FAILED(shown)) {
    // Without the common controls' task dialog the box still reports; only
    // the button is missing.
    ShowMessage(report.caption, report.text, report.icon);
    return ReportAnswer::closed;
  }
  return pressed == kOpenStudioButtonId ? ReportAnswer::openStudio : ReportAnswer::closed;
}

}  // namespace huestrip
