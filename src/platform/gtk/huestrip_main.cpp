// huestrip, the desktop program: one export, from the open-file dialog to the
// report, then the process ends with 0 whatever happened in between. It takes
// no arguments; a file manager or a menu may still pass some, and they change
// nothing.

#include "app/export_run.h"
#include "platform/dialogs.h"
#include "platform/process_frame.h"

int main() {
  huestrip::StartUp();
  huestrip::DesktopDialogs dialogs;
  huestrip::ExportRun(dialogs);
  huestrip::ShutDown();
  return 0;
}
