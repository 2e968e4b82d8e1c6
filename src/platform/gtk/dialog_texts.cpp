/*
 * Turns the plain texts given to the GTK dialogs into what the widgets take: filter entries, glob
 * patterns, a starting folder and name, and message text. The functions keep no state and do not
 * call GTK.
 */
#include "platform/gtk/dialog_texts.h"

#include <algorithm>
#include <utility>

#include "platform/dialog_rules.h"

namespace huestrip {
namespace {

constexpr std::size_t kLongestPresetName = 259;

std::vector<Text> SplitAt(const Text& text, char16_t separator) {
  std::vector<Text> parts;
  std::size_t start = 0;
  // Empty parts are kept, because SplitFilter ends its list at one.
  for (std::size_t end; (end = text.find(separator, start)) != Text::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  return parts;
}

bool IsAsciiLetter(char16_t unit) { return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z'); }

// Only right for ASCII letters, whose cases differ in this one bit: 'p' is 0x70, 'P' is 0x50.
char16_t OtherCase(char16_t letter) { return static_cast<char16_t>(letter ^ 0x20); }

}  // namespace

std::vector<FilterPair> SplitFilter(const Text& filter) {
  const std::vector<Text> parts = SplitAt(filter, u'|');
  std::vector<FilterPair> pairs;
  // A last description without a pattern is dropped: "A|*.a|B" gives one pair.
  for (std::size_t at = 0; at + 1 < parts.size(); at += 2) {
    if (parts[at].empty() || parts[at + 1].empty()) break;
    FilterPair pair{parts[at], {}};
    for (Text& pattern : SplitAt(parts[at + 1], u';'))
      if (!pattern.empty()) pair.patterns.push_back(std::move(pattern));
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

std::size_t SelectedFilter(std::size_t filterCount, std::int32_t filterPosition) {
  // The sign is tested first, since a negative position would become huge in the cast.
  if (filterPosition < 0 || static_cast<std::size_t>(filterPosition) >= filterCount) return 0;
  return static_cast<std::size_t>(filterPosition);
}

Text CaseBlindPattern(const Text& pattern) {
  Text blind;
  bool inBrackets = false;
  for (const char16_t unit : pattern) {
    // A bracket expression is the pattern's own; its letters stay as written.
    if (unit == u'[') inBrackets = true;
    if (unit == u']') inBrackets = false;
    if (inBrackets || !IsAsciiLetter(unit)) {
      blind.push_back(unit);
    } else {
      // "*.png" becomes "*.[pP][nN][gG]".
      blind += {u'[', unit, OtherCase(unit), u']'};
    }
  }
  return blind;
}

ChooserPreset PresetFromDefaultFile(const Text& defaultFile) {
  ChooserPreset preset;
  Text name = defaultFile;
  if (const std::size_t slash = defaultFile.rfind(u'/'); slash != Text::npos) {
    preset.folder = slash == 0 ? Text(u"/") : defaultFile.substr(0, slash);
    name = defaultFile.substr(slash + 1);
  }
  // The minimum keeps resize from padding a short name with null units. The cut comes before the
  // check, so a forbidden character past unit 259 does not matter.
  name.resize(std::min(name.size(), kLongestPresetName));
  if (IsValidFileName(name)) preset.name = std::move(name);
  return preset;
}

Text MessageTextShown(const Text& text) {
  const std::size_t length = MessageUnitsShown(text);
  Text shown;
  shown.reserve(length);
  for (std::size_t at = 0; at < length; ++at) {
    if (text[at] == u'\r') {
      shown.push_back(u'\n');
      // Skips the LF of a CR LF, so the pair gives one break; the bound keeps the look-ahead
      // within the shown part.
      if (at + 1 < length && text[at + 1] == u'\n') ++at;
    } else {
      shown.push_back(text[at]);
    }
  }
  while (!shown.empty() && shown.back() == u'\n') shown.pop_back();
  return shown;
}

}  // namespace huestrip
