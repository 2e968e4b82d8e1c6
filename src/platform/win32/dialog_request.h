#pragma once

// The parts of the open-file dialog's request and of the message box that
// are plain units, made before any window is touched.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_rules.h"
#include "text/text.h"

namespace huestrip {

// Units of the name the dialog is preset with: a name fits in one unit less.
inline constexpr std::size_t kPathBufferUnits = 260;

// Units of the buffer the dialog writes the chosen path into: the longest
// path Windows takes (32,767 units) and its ending zero, so that no chosen
// path is too long for it and taken for a cancel.
inline constexpr std::size_t kChosenPathUnits = 32768;

// The filter in the dialog's form: every "|" becomes a zero unit and at least
// two zero units end it, so "png (*.png)|*.png" becomes the pair
// "png (*.png)" and "*.png".
std::vector<wchar_t> DialogFilterUnits(const Text& filter);

struct DialogPreset {
  // The folder the dialog opens in; none lets the system choose.
  std::optional<std::wstring> initialFolder;
  // The name shown in the name field: at most 259 units, and empty unless it
  // is a valid file name.
  std::wstring name;
};

// Splits a default file at its last backslash into the folder and the name.
// A backslash in the very first position does not count.
DialogPreset PresetFromDefaultFile(const Text& defaultFile);

// The units of `text` that a message box shows (see MessageUnitsShown).
std::wstring MessageTextShown(const Text& text);

}  // namespace huestrip
