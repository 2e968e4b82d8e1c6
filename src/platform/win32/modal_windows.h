#pragma once

// Guarding the calling thread's other windows while a dialog is open.

#include <windows.h>

namespace huestrip {

// The foreground window when it belongs to this process, else none.
HWND FindOwnerWindow();

// Disables the calling thread's visible top-level windows other than the
// foreground one, and takes them all out of the topmost band, remembering
// what it changed.
void BeginModal();

// Undoes what BeginModal changed on the calling thread's windows.
void EndModal();

}  // namespace huestrip
