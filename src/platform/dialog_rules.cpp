/*
 * Holds the name check and the text limit that the platforms' dialogs share.
 */
#include "platform/dialog_rules.h"

#include <string_view>

namespace huestrip {

bool IsValidFileName(const Text& name) {
  constexpr std::u16string_view kForbidden = u"\"*/:<>?\\|";
  if (name.empty()) return false;
  for (const char16_t unit : name)
    if (unit < 32 || kForbidden.find(unit) != std::u16string_view::npos) return false;
  return true;
}

std::size_t MessageUnitsShown(const Text& text) {
  // 65535 units are shown whole; of 65536 only 65534 are.
  return text.size() > kLongestMessageText ? kLongestMessageText - 1 : text.size();
}
}  // namespace huestrip
