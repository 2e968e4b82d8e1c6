// huestrip-studio-probe OUTPUT_FOLDER PICTURE...: each picture opened in the
// studio core with nothing remembered and exported at the default choices
// (but into OUTPUT_FOLDER), as a fresh start of huestrip-studio exports it;
// prints the status line. The POV-Ray check renders what it writes.

#include <cstdio>
#include <filesystem>

#include "platform/process_frame.h"
#include "studio/studio.h"
#include "text/utf_text.h"
#include "system/disk_file_system.h"

int main(int argc, char** argv) {
  using namespace huestrip;
  StartUp();
  if (argc < 2) {
    std::fputs("usage: huestrip-studio-probe OUTPUT_FOLDER PICTURE...\n", stderr);
    return 64;
  }
  StudioSettings settings;
  settings.choices.outputFolder = TextFromUtf8(std::filesystem::absolute(argv[1]).string());
  int status = 0;
  for (int at = 2; at < argc; ++at) {
    const Text path = TextFromUtf8(std::filesystem::absolute(argv[at]).string());
    DiskFileSystem files;
    Studio studio(PathRules::posix, settings, files);
    LoadControl control;
    studio.PictureLoaded(path, DecodeStudioPicture(path, files, control));
    if (!studio.HasPicture()) {
      std::fprintf(stderr, "%s: %s\n", argv[at], Utf8FromText(studio.MessageText()).c_str());
      status = 1;
      continue;
    }
    // As the window does once the line rests: where the kept pixels cannot
    // give the line (a colour profile, a reduced picture), it is read again
    // from the file and fitted afresh.
    bool lineRead = false;
    for (;;) {
      while (std::optional<StripJob> job = studio.TakeStripJob()) studio.StripsDone(RunStripJob(*job));
      if (lineRead || !studio.LineWanted()) break;
      lineRead = true;
      if (std::optional<LineJob> job = studio.TakeLineJob()) studio.LineDone(RunLineJob(*job));
    }
    const StudioExport exported = RunStudioExport(studio.PicturePath(), studio.Options(), files);
    std::printf("%s: %s\n", argv[at], Utf8FromText(studio.StatusText()).c_str());
    if (!exported.pictureRead) status = 1;
  }
  return status;
}
