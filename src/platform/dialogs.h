#pragma once

// The platform's own dialogs. Each platform folder (gtk/, win32/) implements
// these free functions; a desktop program asks for the picture, exports it
// and shows the report. The rules the platforms share are in dialog_rules.h.

#include <cstdint>

#include "app/export.h"
#include "platform/desktop_run.h"
#include "platform/dialog_rules.h"
#include "text/text.h"

namespace huestrip {

// Shows the platform's open-file dialog for one file and blocks until the
// user is done. `filter` holds description|pattern pairs separated by "|";
// the pair at `filterPosition` (0-based) is selected. `defaultFile`, when not
// empty, presets the folder and the name. Gives the full path, or the empty
// text on cancel or when no dialog can be shown. Afterwards the numeric
// conventions are the neutral ones again.
Text ChooseInputFile(const Text& title, const Text& defaultFile, const Text& filter, std::int32_t filterPosition);

// A modal message box with an OK button; it shows the text's first
// MessageUnitsShown units. Gives the code of the button that closed it, 0
// when none could be shown.
std::int32_t ShowMessage(const Text& caption, const Text& text, MessageIcon icon = MessageIcon::none);

// ShowMessage for a report, whose answer nobody needs.
void ShowReport(const Text& caption, const Text& text, MessageIcon icon = MessageIcon::none);

// Whether the dialogs can be shown at all: on Linux, whether a display could
// be opened; a program without one says so on standard error.
bool DialogsAvailable();

// The desktop report box: the report's caption, icon and text with an OK
// button, and with `offerStudio` a button "Open in huestrip Studio" too,
// whose press the answer tells.
ReportAnswer ShowDesktopReport(const DesktopReport& report);

}  // namespace huestrip
