// The desktop programs' report, from what an export did; see dialog_rules.h.

#include "app/outcome_lines.h"
#include "platform/dialog_rules.h"

namespace huestrip {

// Every line added here ends in a lone CR, which the GTK message box later turns into LF.
DesktopReport DesktopReportOf(const ExportResult& result, const Text& exportReport) {
  const bool complete = result.AllWritten();
  DesktopReport report{complete ? Text(kReportCaption) : Text(kIncompleteReportCaption), exportReport,
                       complete ? MessageIcon::none : MessageIcon::warning};
  std::vector<Text> lines = ProblemLines(result);
  // An unread picture gets no line warning, whatever lineContent holds. In every other state,
  // anything but a ramp is warned about, even when all files were written and the icon stays none.
  if (result.state != ExportState::pictureUnread && result.lineContent != LineContent::ramp)
    lines.push_back(u"warning: " + result.names.fileName + u": " + LineContentText(ExportOptions{}, result));
  for (Text& line : PovRayWarningLines(result)) lines.push_back(std::move(line));
  if (!lines.empty()) report.text += u"\r";
  for (const Text& line : lines) report.text += line + u"\r";
  report.text += u"\rfolder    :  " + result.names.directory + u"\r";
  return report;
}

}  // namespace huestrip
