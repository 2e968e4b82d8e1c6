#pragma once

#include <vector>

#include "app/export_options.h"
#include "platform/cli/terminal_progress.h"
#include "platform/run_outputs.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// What the command-line front end needs of its platform.
class CliPlatform {
 public:
  virtual ~CliPlatform() = default;
  // One line of standard output; false when it could not be written.
  virtual bool WriteOut(const Text& text) = 0;
  virtual void WriteError(const Text& text) = 0;  // one line of standard error
  // The path made absolute against the current folder, as the scene file's
  // include line needs the full path.
  virtual Text AbsolutePath(const Text& path) = 0;
  // Whether an existing folder stands at the absolute path.
  virtual bool IsFolder(const Text& path) = 0;
  // The pictures a picture argument names: the argument itself where the
  // shell expands wildcards; where the program must, the files its pattern
  // matches, none when nothing does.
  virtual std::vector<Text> PicturesNamedBy(const Text& argument) = 0;
  // Standard error when it is a terminal, where a progress line may stand;
  // null when it is a file or a pipe, which get only whole lines.
  virtual ProgressScreen* ErrorTerminal() { return nullptr; }
};

// The exit status of huestrip-cli; the first three are those of every
// exporting front end (platform/run_outputs.h).
enum class CliExitCode : int {
  success = kExitSuccess,
  pictureUnread = kExitPictureUnread,
  fileUnwritten = kExitFileUnwritten,
  usage = 64,
};

// huestrip-cli [OPTION]... [--] PICTURE...: one export per picture, in
// order, each with the same options and the platform's path rules, on the
// given file system. Gives the exit code.
CliExitCode RunCli(const std::vector<Text>& arguments, CliPlatform& platform, FileSystem& files, PathRules rules);

}  // namespace huestrip
