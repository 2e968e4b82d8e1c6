// The desktop programs' report, from what an export did; see dialog_rules.h.

#include "app/outcome_messages.h"
#include "platform/dialog_rules.h"

namespace huestrip {
namespace {

// What the user can do about a map POV-Ray 3.7 will not read; nothing when
// it reads it.
std::vector<Text> PovRay37Advice(const FilesWritten& files, const ColourMapSummary& colourMap,
                                 const IncludeForm& include) {
  std::vector<Text> advice;
  // Advice is given only for a complete export, so it never competes with the messages about files
  // that failed.
  if (!files.AllWritten()) return advice;
  if (colourMap.entries > kPovRay37Entries) {
    advice.push_back(u"To get a map that POV-Ray 3.7 reads, press \"" + Text(kOpenInStudioButton) +
                     u"\": the studio fits the ramp into at most 256 entries, and its Export writes the files "
                     u"again (or run huestrip-cli --entries 256 on the picture). POV-Ray 3.8 and later read this "
                     u"map as it is.");
  }
  // Independent of the entry count, so one export can get both pieces of advice.
  if (files.Written(OutputKind::scene) && include.bareName != IncludeTrouble::none) {
    advice.push_back(u"To get a scene that POV-Ray 3.7 opens, give the picture a name of ASCII letters and digits "
                     u"and export it again.");
  }
  return advice;
}

}  // namespace

// Builds the text in sections: the export's own report, then problems and warnings, then advice,
// then the folder. Each line ends in a carriage return, and a section that has lines is set off by
// an empty one.
DesktopReport DesktopReportOf(const ExportResult& result, const Text& exportReport) {
  const FilesWritten& files = result.files;
  const bool complete = files.AllWritten();
  const std::vector<Text> advice = PovRay37Advice(files, result.maps.colourMap, result.include);
  DesktopReport report{complete ? Text(kReportCaption) : Text(kIncompleteReportCaption), exportReport,
                       complete ? MessageIcon::none : MessageIcon::warning};
  // Advice exists only when all files were written, so this replaces the plain caption and never
  // the incomplete one. The studio is offered for either kind of advice, the one about the
  // picture's name included.
  if (!advice.empty()) {
    report.caption = kPovRay37ReportCaption;
    report.icon = MessageIcon::warning;
    report.offerStudio = true;
  }
  std::vector<Text> messages = ProblemMessages(result.state, result.read.problem, files, result.names);
  // An unread picture has no line of pixels to judge, so the warning about its content is left
  // out.
  if (result.state != ExportState::pictureUnread && result.read.line.content != LineContent::ramp)
    messages.push_back(u"warning: " + result.names.fileName + u": " + LineContentText(ExportOptions{}, result.read.line));
  for (Text& message : PovRayWarnings(files, result.maps.colourMap, result.include, result.names))
    messages.push_back(std::move(message));
  // Default options stand in here, as in the line warning above, because this function is not
  // given those of the export.
  for (Text& message : IdentifierWarnings(files, result.names, ExportOptions{})) messages.push_back(std::move(message));
  if (!messages.empty()) report.text += u"\r";
  for (const Text& message : messages) report.text += message + u"\r";
  if (!advice.empty()) report.text += u"\r";
  for (const Text& message : advice) report.text += message + u"\r";
  report.text += u"\rfolder    :  " + result.names.directory + u"\r";
  return report;
}

}  // namespace huestrip
