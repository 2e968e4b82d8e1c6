#pragma once

// What the dialogs of every platform share: which names a file dialog may
// offer and how much of a text a message box shows. Implemented once, in
// dialog_rules.cpp; the dialogs themselves are each platform's (dialogs.h).

#include <cstddef>

#include "text/text.h"

namespace huestrip {

// False for an empty name or one holding a control character or any of
// " * / : < > ? \ |
bool IsValidFileName(const Text& name);

// The longest text a message box shows whole; of a longer one it shows one
// unit less than this.
inline constexpr std::size_t kLongestMessageText = 65535;

// How many of the text's first units a message box shows.
std::size_t MessageUnitsShown(const Text& text);

}  // namespace huestrip
