// huestrip, the desktop program: one export a picture its arguments name (a
// file manager passes those dropped on it), or of the picture chosen in the
// open-file dialog when they name none, each with its report; then the
// process ends with huestrip-cli's exit status. Without a display it says so
// on standard error and ends with 1.

#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/desktop_run.h"
#include "platform/dialogs.h"
#include "platform/process_frame.h"
#include "system/absolute_path.h"
#include "system/disk_file_system.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// The folder of this program's own file: the studio is installed beside it.
std::string ProgramFolder() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/'));
}

class GtkDesktop final : public DesktopPlatform {
 public:
  Text ChoosePicture() override {
    return ChooseInputFile(kDialogTitle, Text(), DialogFilter(), kInitialFilterPosition);
  }

  Text AbsolutePath(const Text& path) override { return AbsolutePathOf(path); }

  ReportAnswer ShowReport(const DesktopReport& report) override { return ShowDesktopReport(report); }

  Text StartStudio(const Text& picture) override {
    const std::string folder = ProgramFolder();
    if (folder.empty()) return u"the folder of huestrip could not be found";
    std::string studio = folder + "/huestrip-studio";
    std::string pictureBytes = FileSystemBytes(picture);
    char* arguments[] = {studio.data(), pictureBytes.data(), nullptr};
    GError* error = nullptr;
    // The studio outlives this program, which ends when its report is gone.
    if (g_spawn_async(nullptr, arguments, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) return {};
    Text problem = TextFromUtf8(studio) + u": " + TextFromUtf8(error->message);
    g_error_free(error);
    return problem;
  }
};

}  // namespace
}  // namespace huestrip

int main(int argc, char** argv) {
  // A file-size limit makes the write fail and the report say so, instead
  // of ending the program before the report.
  std::signal(SIGXFSZ, SIG_IGN);
  huestrip::StartUp();
  if (!huestrip::DialogsAvailable()) return 1;
  std::vector<huestrip::Text> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(huestrip::TextFromUtf8(argv[i]));
  huestrip::ExportOptions options;
  options.pathRules = huestrip::PathRules::posix;
  huestrip::GtkDesktop platform;
  huestrip::DiskFileSystem files;
  return huestrip::RunDesktop(arguments, options, platform, files);
}
