/*
 * Runs one export after another for the pictures on the command line, or for one chosen in a
 * dialog, and shows a report after each. RunDesktop gathers the pictures, and ExportAndReport
 * handles each one and returns its status. A single FilesOfThisRun passes through all the exports,
 * and the worst status becomes the program's.
 */
#include "platform/desktop_run.h"

#include "app/export.h"
#include "app/outcome_messages.h"
#include "platform/run_outputs.h"

namespace huestrip {
namespace {

int ExportAndReport(const Text& picture, const ExportOptions& options, DesktopPlatform& platform,
                    FileSystem& files, FilesOfThisRun& run) {
  const ExportResult result = Export(picture, options, files, nullptr, &run);
  run.Note(result, picture);
  const DesktopReport report = DesktopReportOf(result, ReportText(result.state, result.files, result.names));
  // The answer counts only if this report offered the studio. A failed start gets a report of its
  // own and leaves the exit status to the export alone.
  if (platform.ShowReport(report) == ReportAnswer::openStudio && report.offerStudio) {
    const Text problem = platform.StartStudio(picture);
    if (!problem.empty()) platform.ShowReport(DesktopReport{kStudioProblemCaption, problem, MessageIcon::warning});
  }
  return ExportExitStatus(result);
}

}  // namespace

std::vector<Text> DesktopPictures(const std::vector<Text>& arguments) {
  std::vector<Text> pictures;
  bool optionsEnded = false;
  for (const Text& argument : arguments) {
    if (argument.empty()) continue;
    if (!optionsEnded && argument == u"--") {
      // Only the first "--" is dropped; a second one is taken as a picture's name.
      optionsEnded = true;
    } else if (optionsEnded || argument.front() != u'-') {
      pictures.push_back(argument);
    }
  }
  return pictures;
}

int RunDesktop(const std::vector<Text>& arguments, const ExportOptions& options, DesktopPlatform& platform,
               FileSystem& files) {
  std::vector<Text> pictures = DesktopPictures(arguments);
  if (pictures.empty()) {
    const Text chosen = platform.ChoosePicture();
    if (chosen.empty()) return kExitSuccess;
    pictures.push_back(chosen);
  }
  // Several pictures dropped at once are one run: a later one (sky.jpg)
  // does not replace what an earlier one (sky.png) wrote.
  FilesOfThisRun run(files);
  int status = kExitSuccess;
  for (const Text& picture : pictures)
    status = WorseExitStatus(status, ExportAndReport(platform.AbsolutePath(picture), options, platform, files, run));
  return status;
}

}  // namespace huestrip
