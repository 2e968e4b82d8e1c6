#pragma once

// The run of the desktop program, huestrip, apart from its windows: the
// pictures its command line names (or the open-file dialog, when it names
// none), one export and one report each, the studio when the user asks for
// it from a report, and the exit status.

#include <vector>

#include "app/export_options.h"
#include "platform/dialog_rules.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// How the user closed a report.
enum class ReportAnswer { closed, openStudio };

// What the run needs of its platform: the dialogs, the current folder and
// the studio beside the program.
class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  // The open-file dialog: the chosen picture's full path, or the empty text
  // on cancel.
  virtual Text ChoosePicture() = 0;
  // The path made absolute against the current folder, as the scene's
  // include line names the colour map by its full path.
  virtual Text AbsolutePath(const Text& path) = 0;
  // Shows the report until the user closes it; with `offerStudio`, it has a
  // button that opens the picture in huestrip Studio.
  virtual ReportAnswer ShowReport(const DesktopReport& report) = 0;
  // Starts huestrip Studio on the picture, without waiting for it: the
  // empty text, or why it could not be started.
  virtual Text StartStudio(const Text& picture) = 0;
};

inline constexpr char16_t kStudioProblemCaption[] = u"huestrip Studio could not be started";

// The pictures the arguments name: every argument after "--", and before it
// each that does not begin with "-" (a desktop or a file manager may add
// options of its own, which change nothing). Empty arguments name none.
std::vector<Text> DesktopPictures(const std::vector<Text>& arguments);

// One export a picture the arguments name, in order, each with its report;
// without any, the picture chosen in the open-file dialog (a cancel writes
// nothing). Gives the exit status: 0 when every export wrote its three
// files, or the dialog was cancelled; 1 when a picture could not be read;
// 2 when a file was not written (run_outputs.h).
int RunDesktop(const std::vector<Text>& arguments, const ExportOptions& options, DesktopPlatform& platform,
               FileSystem& files);

}  // namespace huestrip
