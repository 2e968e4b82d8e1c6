// huestrip-cli on POSIX systems: arguments and the current folder are bytes of
// the file system, output goes out in the locale's encoding.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cli/cli_run.h"
#include "platform/process_frame.h"
#include "system/absolute_path.h"
#include "system/disk_file_system.h"
#include "system/system_text.h"
#include "text/utf_text.h"

namespace {

using huestrip::Text;

// Standard error on a terminal: pieces of a line go out as they are.
class PosixTerminal final : public huestrip::ProgressScreen {
 public:
  void WritePiece(const Text& text) override {
    const std::string bytes = huestrip::NarrowSystemText(text).value_or(huestrip::FileSystemBytes(text));
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
  }
  std::int64_t Milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

class PosixCliPlatform final : public huestrip::CliPlatform {
 public:
  huestrip::ProgressScreen* ErrorTerminal() override { return isatty(STDERR_FILENO) ? &terminal_ : nullptr; }

  bool WriteOut(const Text& text) override { return Write(stdout, text); }
  void WriteError(const Text& text) override { Write(stderr, text); }

  Text AbsolutePath(const Text& path) override { return huestrip::AbsolutePathOf(path); }

  bool IsFolder(const Text& path) override {
    struct stat status {};
    return stat(huestrip::FileSystemBytes(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
  }

  // The shell has expanded the wildcards already; what is left is a name.
  std::vector<Text> PicturesNamedBy(const Text& argument) override { return {argument}; }

 private:
  // Gives false when the stream did not take the whole line (a full disk,
  // /dev/full, a closed pipe).
  static bool Write(std::FILE* stream, const Text& text) {
    const std::string bytes = huestrip::NarrowSystemText(text).value_or(huestrip::FileSystemBytes(text)) + '\n';
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    return std::fflush(stream) == 0 && written && std::ferror(stream) == 0;
  }

  PosixTerminal terminal_;
};

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) the write must fail and be reported,
  // not end the program before it can say which file is cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader that goes away (huestrip-cli a.png b.png | head -c1) makes the
  // report fail, to be said on standard error, instead of ending the batch.
  std::signal(SIGPIPE, SIG_IGN);
  huestrip::StartUp();
  std::vector<Text> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(huestrip::TextFromUtf8(argv[i]));
  PosixCliPlatform platform;
  huestrip::DiskFileSystem files;
  const huestrip::CliExitCode exitCode = huestrip::RunCli(arguments, platform, files, huestrip::PathRules::posix);
  return static_cast<int>(exitCode);
}
