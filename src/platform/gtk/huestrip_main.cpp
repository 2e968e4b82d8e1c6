// huestrip, the desktop program: one export, from the open-file dialog to the
// report, then the process ends with 0 whatever happened in between; without
// a display it says so on standard error and ends with 1. It takes
// no arguments; a file manager or a menu may still pass some, and they change
// nothing.

#include <csignal>

#include "platform/dialogs.h"
#include "platform/process_frame.h"

int main() {
  // A file-size limit makes the write fail and the report say so, instead
  // of ending the program before the report.
  std::signal(SIGXFSZ, SIG_IGN);
  huestrip::StartUp();
  const bool shown = huestrip::DialogsAvailable();
  if (shown) {
    huestrip::ExportOptions options;
    options.pathRules = huestrip::PathRules::posix;
    huestrip::RunDesktopExport(options);
  }
  return shown ? 0 : 1;
}
