// The open-file dialog and the message box of Windows.

#include <windows.h>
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

}  // namespace huestrip
