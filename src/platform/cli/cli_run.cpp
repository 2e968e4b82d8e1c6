#include "platform/cli/cli_run.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/export.h"
#include "app/outcome_messages.h"
#include "platform/cli/cli_options.h"
#include "platform/run_outputs.h"
#include "system/system_text.h"

namespace huestrip {
namespace {

const Text kProgram = u"huestrip-cli: ";

// Messages show their control characters escaped, so that a name cannot
// move the cursor, clear the screen or forge a line of its own. The report on
// standard output keeps the names as they are.
Text EscapedControls(const Text& text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Text escaped;
  escaped.reserve(text.size());
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit != 0x7F) {
      escaped.push_back(unit);
    } else if (unit == u'\n') {
      escaped += u"\\n";
    } else if (unit == u'\r') {
      escaped += u"\\r";
    } else if (unit == u'\t') {
      escaped += u"\\t";
    } else {
      escaped += u"\\x";
      escaped.push_back(kHex[unit >> 4]);
      escaped.push_back(kHex[unit & 15]);
    }
  }
  return escaped;
}

// A line on standard error after the program's name.
void WriteMessage(CliPlatform& platform, const Text& message) {
  platform.WriteError(kProgram + EscapedControls(message));
}

// --help: the usage on standard output; false when it did not take it.
bool WriteHelp(CliPlatform& platform) {
  bool written = true;
  for (const Text& text : HelpTexts()) written &= platform.WriteOut(text);
  return written;
}

// After a problem with the command line, the usage goes with it to standard
// error.
void WriteUsageAfterProblem(CliPlatform& platform) {
  for (const Text& text : HelpTexts()) platform.WriteError(text);
}

// Greek letters where the user's encoding has them: "Δ" becomes a byte
// beyond ASCII, not "?" or a best-fit "D".
Letters TerminalLetters() {
  const std::optional<std::string> delta = NarrowSystemText(u"\u0394");
  const bool shown = delta && !delta->empty() && static_cast<unsigned char>(delta->front()) >= 0x80;
  return shown ? Letters::unicode : Letters::ascii;
}


// The report on standard output, one line each; false when some line was
// lost.
bool WriteReport(const ExportResult& result, CliPlatform& platform) {
  bool written = true;
  for (const Text& entry : ReportEntries(result.state, result.files, result.names)) written &= platform.WriteOut(entry);
  return written;
}

const Text kReportLost = u"the report could not be written to standard output";

// Less than success is worse: an unwritten file outweighs an unread picture.
CliExitCode Worse(CliExitCode exitCode, CliExitCode outcome) {
  return static_cast<CliExitCode>(WorseExitStatus(static_cast<int>(exitCode), static_cast<int>(outcome)));
}

// The exit status one export asks for.
CliExitCode ExitCodeOf(const ExportResult& result) { return static_cast<CliExitCode>(ExportExitStatus(result)); }

// One picture's export, its report and its messages on standard error; gives
// the exit status it asks for.
CliExitCode ExportPicture(const Text& picture, const ExportOptions& options, FilesOfThisRun& run,
                          CliPlatform& platform, FileSystem& files) {
  // An empty name names no picture.
  if (picture.empty()) {
    WriteMessage(platform, u"an empty argument names no picture");
    return CliExitCode::pictureUnread;
  }
  TerminalProgress progress(EscapedControls(picture), platform.ErrorTerminal());
  // With a working folder, the picture is opened by the name as given;
  // Windows names are made whole first.
  Text opened = picture;
  if (options.workingFolder.empty()) opened = platform.AbsolutePath(picture);
  const ExportResult result = Export(opened, options, files, &progress, &run);
  // The report may go to the terminal that shows the progress line.
  progress.Clear();
  run.Note(result, picture);
  const bool reportWritten = WriteReport(result, platform);
  for (const Text& message : ExportMessages(result, picture, options, TerminalLetters()))
    WriteMessage(platform, message);
  if (reportWritten) return ExitCodeOf(result);
  WriteMessage(platform, result.names.picture + u": " + kReportLost);
  return Worse(ExitCodeOf(result), CliExitCode::fileUnwritten);
}

}  // namespace

CliExitCode RunCli(const std::vector<Text>& arguments, CliPlatform& platform, FileSystem& files, PathRules rules) {
  CliCommand command = ParseCliArguments(arguments);
  switch (command.action) {
    case CliAction::showHelp:
      if (WriteHelp(platform)) return CliExitCode::success;
      WriteMessage(platform, u"the usage could not be written to standard output");
      return CliExitCode::fileUnwritten;
    case CliAction::showVersion:
      if (platform.WriteOut(VersionText())) return CliExitCode::success;
      WriteMessage(platform, u"the version could not be written to standard output");
      return CliExitCode::fileUnwritten;
    case CliAction::usageProblem:
      WriteMessage(platform, command.problem);
      WriteUsageAfterProblem(platform);
      return CliExitCode::usage;
    case CliAction::exportPictures: break;
  }
  if (command.pictures.empty()) {
    // Options alone, or a quote in a batch file that swallowed the picture.
    if (!arguments.empty()) WriteMessage(platform, u"no picture given");
    WriteUsageAfterProblem(platform);
    return CliExitCode::usage;
  }
  ExportOptions& options = command.options;
  options.pathRules = rules;
  // On POSIX a relative name is opened as it is, relative to the working
  // folder, and only the texts name it from there: a working folder deeper
  // than the system takes in a whole path still works. Windows names are
  // made whole first, as its own programs do.
  const bool relativeNames = rules == PathRules::posix;
  if (relativeNames) options.workingFolder = platform.AbsolutePath(Text());
  if (!options.outputFolder.empty()) {
    const Text folder = relativeNames ? options.outputFolder : platform.AbsolutePath(options.outputFolder);
    if (!platform.IsFolder(folder)) {
      WriteMessage(platform, options.outputFolder + u": not an existing folder");
      return CliExitCode::fileUnwritten;
    }
    options.outputFolder = folder;
  }

  CliExitCode exitCode = CliExitCode::success;
  FilesOfThisRun run(files);
  for (const Text& argument : command.pictures) {
    const std::vector<Text> pictures = platform.PicturesNamedBy(argument);
    if (pictures.empty()) {
      WriteMessage(platform, argument + u": no file matches this pattern");
      if (exitCode == CliExitCode::success) exitCode = CliExitCode::pictureUnread;
    }
    for (const Text& picture : pictures)
      exitCode = Worse(exitCode, ExportPicture(picture, options, run, platform, files));
  }
  return exitCode;
}

}  // namespace huestrip
