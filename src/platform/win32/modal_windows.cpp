#include "platform/win32/modal_windows.h"

#include <cstdint>
#include <exception>
#include <list>

namespace huestrip {
namespace {

struct ModalWindowRecord {
  DWORD threadId = 0;
  HWND window = nullptr;
  bool wasTopmost = false;
  bool disabledHere = false;
};

// Newest record first. Each record carries its thread, so that a thread
// restores only the windows it touched itself.
std::list<ModalWindowRecord> modalWindows;

BOOL CALLBACK RecordModalWindow(HWND window, LPARAM) {
  const DWORD thread = GetCurrentThreadId();
  if (GetWindowThreadProcessId(window, nullptr) != thread || !IsWindowVisible(window)) return TRUE;
  // The record exists before the window is changed: a window that cannot be
  // recorded is left as it is rather than left disabled for good.
  try {
    modalWindows.push_front({thread, window, (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, false});
  } catch (const std::exception&) {
    return TRUE;
  }
  if (window != GetForegroundWindow() && IsWindowEnabled(window)) {
    modalWindows.front().disabledHere = true;
    EnableWindow(window, FALSE);
  }
  return TRUE;
}

}  // namespace

HWND FindOwnerWindow() {
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return nullptr;
  DWORD process = 0;
  GetWindowThreadProcessId(foreground, &process);
  return process == GetCurrentProcessId() ? foreground : nullptr;
}

void BeginModal() {
  EnumWindows(RecordModalWindow, 0);
  // A topmost window of ours would cover the dialog.
  const DWORD thread = GetCurrentThreadId();
  for (const ModalWindowRecord& record : modalWindows) {
    if (record.threadId == thread && record.wasTopmost)
      SetWindowPos(record.window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void EndModal() {
  const DWORD thread = GetCurrentThreadId();
  for (auto record = modalWindows.begin(); record != modalWindows.end();) {
    if (record->threadId != thread) {
      ++record;
      continue;
    }
    if (record->disabledHere) EnableWindow(record->window, TRUE);
    if (record->wasTopmost) SetWindowPos(record->window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    record = modalWindows.erase(record);
  }
}

}  // namespace huestrip
