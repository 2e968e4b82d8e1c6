/*
 * Turns the caller's texts into the wide units that ChooseInputFile and ShowMessage pass to
 * Windows.
 */
#include "platform/win32/dialog_request.h"

#include <algorithm>

#include "platform/dialog_rules.h"

namespace huestrip {

std::vector<wchar_t> DialogFilterUnits(const Text& filter) {
  // The three spare units stay zero after the copy: "a|*.a" fills five of eight.
  std::vector<wchar_t> units(filter.size() + 3, L'\0');
  std::transform(filter.begin(), filter.end(), units.begin(),
                 [](char16_t unit) { return unit == u'|' ? L'\0' : static_cast<wchar_t>(unit); });
  return units;
}

DialogPreset PresetFromDefaultFile(const Text& defaultFile) {
  DialogPreset preset;
  if (defaultFile.empty()) return preset;
  const std::size_t separator = defaultFile.rfind(u'\\');
  Text name;
  if (separator == Text::npos || separator == 0) {
    // Present but empty, so the dialog gets an empty string; only an empty default file gives it
    // null.
    preset.initialFolder.emplace();
    name = defaultFile;
  } else {
    preset.initialFolder.emplace(defaultFile.begin(), defaultFile.begin() + static_cast<std::ptrdiff_t>(separator));
    name = defaultFile.substr(separator + 1);
  }
  // Cut before the check, so validity is judged on the units kept.
  name.resize(std::min(name.size(), kPathBufferUnits - 1));
  if (IsValidFileName(name)) preset.name.assign(name.begin(), name.end());
  return preset;
}

std::wstring MessageTextShown(const Text& text) {
  // Needs a count no greater than the text's size.
  return std::wstring(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(MessageUnitsShown(text)));
}

}  // namespace huestrip
