#pragma once

// What the GTK dialogs make of the texts they are handed, kept apart from GTK
// so that it can be checked without a display.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dialog_rules.h"
#include "text/text.h"

namespace huestrip {

// One entry of the file type list: its name and the patterns it matches.
struct FilterPair {
  Text description;
  std::vector<Text> patterns;
};

// "description|pattern|description|pattern...": the list ends at the first
// empty part, as a double zero ends it for the platform dialogs that take the
// filter in this form. A pattern may hold several, separated by ";".
std::vector<FilterPair> SplitFilter(const Text& filter);

// The entry selected when the dialog opens: `filterPosition` when it names an
// entry, otherwise the first.
std::size_t SelectedFilter(std::size_t filterCount, std::int32_t filterPosition);

// A glob pattern that matches letters of either case, as a PNG picture saved
// as PICTURE.PNG has to show under "*.png".
Text CaseBlindPattern(const Text& pattern);

// Where the open-file dialog starts and which name it offers.
struct ChooserPreset {
  std::optional<Text> folder;  // absent: the dialog's own choice
  Text name;                   // empty: no name offered
};

// The default file split at its last slash into folder and name; a slash in
// first position leaves the root folder. Without a slash there is no folder
// and the whole text is the name. The name is cut to 259 units, and one that
// is not a valid file name is not offered.
ChooserPreset PresetFromDefaultFile(const Text& defaultFile);

// The text as the message box shows it: cut to MessageUnitsShown, every CR, CR LF or LF as one line break (LF), and no
// break at the end, where a label would show it as an empty line.
Text MessageTextShown(const Text& text);

}  // namespace huestrip
