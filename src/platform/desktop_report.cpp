// The desktop programs' report, from what an export did; see dialog_rules.h.

#include "app/outcome_lines.h"
#include "platform/dialog_rules.h"

namespace huestrip {
namespace {

// A message box shows names as they are.
Text AsItIs(const Text& name) { return name; }

}  // namespace

DesktopReport DesktopReportOf(const ExportOutcome& outcome, const Text& picture, const Text& exportReport) {
  const FilesWritten& written = outcome.written;
  const bool complete = written.arrayFile && written.colourMapFile && written.sceneFile;
  DesktopReport report{complete ? Text(kReportCaption) : Text(kIncompleteReportCaption), exportReport,
                       complete ? MessageIcon::none : MessageIcon::warning};
  std::vector<Text> lines = ProblemLines(outcome, picture, &AsItIs);
  if (outcome.pictureRead && outcome.lineContent != LineContent::ramp)
    lines.push_back(u"warning: " + outcome.names.fileName + u": " + LineContentText(ExportOptions{}, outcome));
  for (Text& line : PovRayWarningLines(outcome, &AsItIs)) lines.push_back(std::move(line));
  if (!lines.empty()) report.text += u"\r";
  for (const Text& line : lines) report.text += line + u"\r";
  report.text += u"\rfolder    :  " + outcome.names.directory + u"\r";
  return report;
}

}  // namespace huestrip
