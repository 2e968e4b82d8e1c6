// huestrip-dialog-probe DEFAULT_FILE FILTER FILTER_POSITION: shows the
// open-file dialog with these arguments and prints the answer as one line of
// file-system bytes ("" on cancel).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dialogs.h"
#include "platform/process_frame.h"
#include "text/utf_text.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: huestrip-dialog-probe DEFAULT_FILE FILTER FILTER_POSITION\n", stderr);
    return 64;
  }
  huestrip::StartUp();
  const huestrip::Text chosen =
      huestrip::ChooseInputFile(u"huestrip dialog probe", huestrip::TextFromUtf8(argv[1]),
                                huestrip::TextFromUtf8(argv[2]), static_cast<std::int32_t>(std::atoi(argv[3])));
  const std::string bytes = huestrip::FileSystemBytes(chosen);
  std::printf("%s\n", bytes.c_str());
  return 0;
}
