// huestrip-cli.exe: arguments come as UTF-16, wildcards in picture arguments
// are expanded here as the shell leaves them, relative paths are made
// absolute against the current folder, and output goes to a console as
// UTF-16 or to a file or pipe as UTF-8 with CR LF line ends.

#include <windows.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/cli/cli_run.h"
#include "platform/process_frame.h"
#include "platform/win32/wildcards.h"
#include "system/absolute_path.h"
#include "system/disk_file_system.h"
#include "text/path_text.h"
#include "text/utf_text.h"

namespace {

using huestrip::Text;

// Standard error in a console: pieces of a line go out as UTF-16.
class WindowsConsole final : public huestrip::ProgressScreen {
 public:
  void WritePiece(const Text& text) override {
    const std::wstring units(text.begin(), text.end());
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), units.data(), static_cast<DWORD>(units.size()), &written, nullptr);
  }
  std::int64_t Milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

class WindowsCliPlatform final : public huestrip::CliPlatform {
 public:
  huestrip::ProgressScreen* ErrorTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ? &console_ : nullptr;
  }

  bool WriteOut(const Text& text) override { return Write(STD_OUTPUT_HANDLE, text); }
  void WriteError(const Text& text) override { Write(STD_ERROR_HANDLE, text); }

  Text AbsolutePath(const Text& path) override { return huestrip::AbsolutePathOf(path); }

  bool IsFolder(const Text& path) override {
    const std::wstring units(path.begin(), path.end());
    const DWORD attributes = GetFileAttributesW(units.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::vector<Text> PicturesNamedBy(const Text& argument) override {
    if (!huestrip::IsFilePattern(argument)) return {argument};
    return huestrip::FilesMatching(argument);
  }

 private:
  // Gives false when the stream did not take the whole line. A program
  // started without a standard stream has nowhere to write and loses nothing.
  static bool Write(DWORD stream, const Text& text) {
    const HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
      // A console shows every character of the UTF-16 text.
      const std::wstring units = std::wstring(text.begin(), text.end()) + L"\r\n";
      DWORD written = 0;
      return WriteConsoleW(handle, units.data(), static_cast<DWORD>(units.size()), &written, nullptr) &&
             written == units.size();
    }
    const std::string bytes = huestrip::Utf8FromText(text) + "\r\n";
    DWORD written = 0;
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }

  WindowsConsole console_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  huestrip::StartUp();
  std::vector<Text> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i], argv[i] + std::wcslen(argv[i]));
  arguments = huestrip::CliArguments(arguments);
  WindowsCliPlatform platform;
  huestrip::DiskFileSystem files;
  const huestrip::CliExitCode exitCode = huestrip::RunCli(arguments, platform, files, huestrip::PathRules::windows);
  return static_cast<int>(exitCode);
}
