#pragma once

// What the dialogs of every platform share: which names a file dialog may
// offer and how much of a text a message box shows. Implemented once, in
// dialog_rules.cpp; the dialogs themselves are each platform's (dialogs.h).

#include <cstddef>

#include "app/export.h"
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

enum class MessageIcon : std::uint32_t { none = 0, warning = 0x30 };  // 0x30: MB_ICONWARNING

inline constexpr char16_t kIncompleteReportCaption[] = u"not all files were created";
inline constexpr char16_t kPovRay37ReportCaption[] = u"POV-Ray 3.7 will not read this colour map";
inline constexpr char16_t kOpenInStudioButton[] = u"Open in huestrip Studio";

// The desktop programs' report of an export: "files created" when all three
// files were written, otherwise a caption that says not all were, with a
// warning icon. When all were written but POV-Ray 3.7 will not read the
// colour map (more entries than it takes, or an include it opens in no
// form), the caption says so, with a warning icon, the text says what to
// do, and the box offers to open the picture in huestrip Studio. After the
// export's report come why each file was not written, as huestrip-cli
// words it, the warnings huestrip-cli gives (a colour map POV-Ray 3.7
// refuses, an include path it cannot open, a line of one colour) and the
// folder of the files.
struct DesktopReport {
  Text caption;
  Text text;
  MessageIcon icon = MessageIcon::none;
  bool offerStudio = false;
};

DesktopReport DesktopReportOf(const ExportResult& result, const Text& exportReport);

}  // namespace huestrip
