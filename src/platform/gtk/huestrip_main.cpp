// huestrip, the desktop program: one export, from the open-file dialog to the
// report, then the process ends with 0 whatever happened in between. It takes
// no arguments; a file manager or a menu may still pass some, and they change
// nothing.

#include <csignal>

#include "app/export.h"
#include "platform/dialogs.h"
#include "platform/process_frame.h"
#include "system/disk_file_system.h"

int main() {
  // A file-size limit makes the write fail and the report say so, instead
  // of ending the program before the report.
  std::signal(SIGXFSZ, SIG_IGN);
  huestrip::StartUp();
  using namespace huestrip;
  const Text picture = ChooseInputFile(kDialogTitle, Text(), kDialogFilter, kInitialFilterPosition);
  if (picture.empty()) return 0;
  ExportOptions options;
  options.pathRules = PathRules::posix;
  DiskFileSystem files;
  ShowReport(kReportCaption, ReportText(Export(picture, options, files)));
  return 0;
}
