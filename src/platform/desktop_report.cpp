// The desktop programs' report, from what an export did; see dialog_rules.h.

#include "app/outcome_messages.h"
#include "platform/dialog_rules.h"

namespace huestrip {
namespace {

// What the user can do about a map POV-Ray 3.7 will not read; nothing when
// it reads it.
std::vector<Text> PovRay37Advice(const ExportResult& result) {
  std::vector<Text> advice;
  if (!result.AllWritten()) return advice;
  if (result.colourMap.entries > kPovRay37Entries) {
    advice.push_back(u"To get a map that POV-Ray 3.7 reads, press \"" + Text(kOpenInStudioButton) +
                     u"\": the studio fits the ramp into at most 256 entries, and its Export writes the files "
                     u"again (or run huestrip-cli --entries 256 on the picture). POV-Ray 3.8 and later read this "
                     u"map as it is.");
  }
  if (result.Written(OutputKind::scene) && result.bareNameTrouble != IncludeTrouble::none) {
    advice.push_back(u"To get a scene that POV-Ray 3.7 opens, give the picture a name of ASCII letters and digits "
                     u"and export it again.");
  }
  return advice;
}

}  // namespace

DesktopReport DesktopReportOf(const ExportResult& result, const Text& exportReport) {
  const bool complete = result.AllWritten();
  const std::vector<Text> advice = PovRay37Advice(result);
  DesktopReport report{complete ? Text(kReportCaption) : Text(kIncompleteReportCaption), exportReport,
                       complete ? MessageIcon::none : MessageIcon::warning};
  if (!advice.empty()) {
    report.caption = kPovRay37ReportCaption;
    report.icon = MessageIcon::warning;
    report.offerStudio = true;
  }
  std::vector<Text> messages = ProblemMessages(result);
  if (result.state != ExportState::pictureUnread && result.lineContent != LineContent::ramp)
    messages.push_back(u"warning: " + result.names.fileName + u": " + LineContentText(ExportOptions{}, result));
  for (Text& message : PovRayWarnings(result)) messages.push_back(std::move(message));
  for (Text& message : IdentifierWarnings(result, ExportOptions{})) messages.push_back(std::move(message));
  if (!messages.empty()) report.text += u"\r";
  for (const Text& message : messages) report.text += message + u"\r";
  if (!advice.empty()) report.text += u"\r";
  for (const Text& message : advice) report.text += message + u"\r";
  report.text += u"\rfolder    :  " + result.names.directory + u"\r";
  return report;
}

}  // namespace huestrip
