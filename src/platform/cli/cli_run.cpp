#include "platform/cli/cli_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/export_run.h"
#include "app/outcome_lines.h"
#include "app/output_texts.h"
#include "app/ramp_samples.h"
#include "platform/cli/cli_options.h"
#include "system/system_file.h"
#include "system/system_text.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

const Text kProgram = u"huestrip-cli: ";


// The report breaks its pieces with CR; a terminal wants one line each.
// False when standard output did not take them all.
bool WriteReport(const Text& text, CliPlatform& platform) {
  bool written = true;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\r', start)) != Text::npos; start = end + 1)
    written &= platform.WriteOut(text.substr(start, end - start));
  if (start < text.size()) written &= platform.WriteOut(text.substr(start));
  return written;
}

// Answers the export run's dialogs without asking anyone: the picture is the
// one named on the command line, and the report goes to standard output.
class CommandLineDialogs final : public ExportDialogs {
 public:
  CommandLineDialogs(const Text& picture, CliPlatform& platform, ProgressLine& progress)
      : picture_(picture), platform_(platform), progress_(progress) {}

  Text ChooseInputFile(const Text&, const Text&, const Text&, std::int32_t) override { return picture_; }

  // The report may go to the terminal that shows the progress line.
  void ShowReport(const Text&, const Text& text) override {
    progress_.Clear();
    reportLost_ |= !WriteReport(text, platform_);
  }

  bool ReportLost() const { return reportLost_; }

 private:
  bool reportLost_ = false;
  Text picture_;
  CliPlatform& platform_;
  ProgressLine& progress_;
};

// Names in messages show their control characters escaped, so that a name
// cannot move the cursor, clear the screen or forge a line of its own. The
// report on standard output keeps the names as they are.
Text Shown(const Text& name) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Text shown;
  shown.reserve(name.size());
  for (const char16_t unit : name) {
    if (unit >= 0x20 && unit != 0x7F) {
      shown.push_back(unit);
    } else if (unit == u'\n') {
      shown += u"\\n";
    } else if (unit == u'\r') {
      shown += u"\\r";
    } else if (unit == u'\t') {
      shown += u"\\t";
    } else {
      shown += u"\\x";
      shown.push_back(kHex[unit >> 4]);
      shown.push_back(kHex[unit & 15]);
    }
  }
  return shown;
}

void ReportProblems(const ExportOutcome& outcome, const Text& picture, CliPlatform& platform) {
  for (const Text& line : ProblemLines(outcome, picture, &Shown)) platform.WriteError(kProgram + line);
}

void WarnAboutPovRay37(const ExportOutcome& outcome, CliPlatform& platform) {
  for (const Text& line : PovRayWarningLines(outcome, &Shown)) platform.WriteError(kProgram + line);
}

// --help: the usage on standard output; false when it did not take it.
bool WriteHelp(CliPlatform& platform) {
  bool written = true;
  for (const Text& line : HelpLines()) written &= platform.WriteOut(line);
  return written;
}

// After a problem with the command line, the usage goes with it to standard
// error.
void WriteUsageAfterProblem(CliPlatform& platform) {
  for (const Text& line : HelpLines()) platform.WriteError(line);
}

// Greek letters where the user's encoding has them: "Δ" becomes a byte
// beyond ASCII, not "?" or a best-fit "D".
Letters TerminalLetters() {
  const std::optional<std::string> delta = NarrowSystemText(u"\u0394");
  const bool shown = delta && !delta->empty() && static_cast<unsigned char>(delta->front()) >= 0x80;
  return shown ? Letters::unicode : Letters::ascii;
}

// What the options add on standard error: the line the picture lacks, a
// line without a ramp, and what a fit kept.
bool ReportOptionOutcome(const ExportOutcome& outcome, const Text& picture, const ExportOptions& options,
                         CliPlatform& platform) {
  if (outcome.lineOutside) {
    platform.WriteError(kProgram + MissingLineText(Shown(picture), options.sample, outcome.width, outcome.height));
    return false;
  }
  if (outcome.lineContent != LineContent::ramp)
    platform.WriteError(kProgram + LineWithoutRampLine(Shown(picture), options, outcome));
  if (outcome.fitted && outcome.written.colourMapFile) {
    const Letters letters = TerminalLetters();
    platform.WriteError(kProgram + FitLine(Shown(picture), options, outcome, letters));
    if (!outcome.toleranceMet)
      platform.WriteError(kProgram + FitShortfallLine(Shown(picture), options, outcome, letters));
  }
  return true;
}

const Text kReportLost = u"the report could not be written to standard output";

// The files this run has written, known by identity so that another name for
// one of them (another case, a link, a relative path) is found as well, each
// with the picture it was written for.
class FilesOfThisRun {
 public:
  // "sky.inc was already written for sky.png in this run" for the first
  // output of `names` that an earlier picture's export wrote; empty when
  // none did.
  Text Clash(const ExportNames& names) const {
    for (const Output& output : OutputsOf(names)) {
      const std::optional<FileIdentity> identity = IdentifyFile(output.path);
      if (!identity) continue;
      const auto earlier = written_.find(Key(*identity));
      if (earlier != written_.end())
        return Shown(output.fileName) + u" was already written for " + Shown(earlier->second) + u" in this run";
    }
    return Text();
  }

  void Note(const ExportOutcome& outcome, const Text& picture) {
    const FilesWritten& written = outcome.written;
    const bool writtenFiles[] = {written.arrayFile, written.colourMapFile, written.sceneFile};
    const std::array<Output, 3> outputs = OutputsOf(outcome.names);
    for (std::size_t index = 0; index < outputs.size(); ++index) {
      if (!writtenFiles[index]) continue;
      if (const std::optional<FileIdentity> identity = IdentifyFile(outputs[index].path))
        written_.emplace(Key(*identity), picture);
    }
  }

 private:
  struct Output {
    Text fileName;
    const Text& path;
  };

  static std::array<Output, 3> OutputsOf(const ExportNames& names) {
    return {Output{names.baseName + u".inc", names.arrayPath}, Output{names.baseName + u"_cm.inc", names.colourMapPath},
            Output{u"POV_" + names.baseName + u".pov", names.scenePath}};
  }

  static std::pair<std::uint64_t, std::uint64_t> Key(const FileIdentity& identity) {
    return {identity.device, identity.object};
  }

  std::map<std::pair<std::uint64_t, std::uint64_t>, Text> written_;
};

// The report of a picture that was not exported: no file was tried.
Text NotExportedReport(const ExportNames& names) {
  return ColourMapReportPiece(names.baseName, FileOutcome::leftAlone) +
         ArrayReportPiece(names.baseName, FileOutcome::leftAlone) +
         SceneReportPiece(names.baseName, FileOutcome::leftAlone);
}

// Less than success is worse: an unwritten file outweighs an unread picture.
void Worsen(CliExitCode& exitCode, CliExitCode outcome) {
  if (outcome == CliExitCode::fileUnwritten || exitCode == CliExitCode::success) exitCode = outcome;
}

// One picture's export, its report and its lines on standard error, and what
// it makes of the exit status.
void ExportPicture(const Text& picture, const ExportOptions& options, FilesOfThisRun& filesOfThisRun,
                   CliPlatform& platform, CliExitCode& exitCode) {
  // An empty name would read as a cancelled dialog; it names no picture.
  if (picture.empty()) {
    platform.WriteError(kProgram + u"an empty argument names no picture");
    Worsen(exitCode, CliExitCode::pictureUnread);
    return;
  }
  const Text path = options.workingFolder.empty() ? platform.AbsolutePath(picture) : InWorkingFolder(picture, options);
  // A later picture must not replace what an earlier one of the same run
  // wrote (sky.png, then sky.jpg): the user would lose the first export
  // without a word.
  const ExportNames names = ShownExportNames(path, options);
  if (const Text clash = filesOfThisRun.Clash(names); !clash.empty()) {
    platform.WriteError(kProgram + clash);
    if (!WriteReport(NotExportedReport(names), platform)) platform.WriteError(kProgram + Shown(path) + u": " + kReportLost);
    Worsen(exitCode, CliExitCode::fileUnwritten);
    return;
  }
  ProgressLine progress(Shown(picture), platform.ErrorTerminal());
  // With a working folder, the picture is opened by the name as given.
  CommandLineDialogs dialogs(options.workingFolder.empty() ? path : picture, platform, progress);
  const ExportOutcome outcome = ExportRun(dialogs, options, &progress);
  progress.Clear();
  filesOfThisRun.Note(outcome, picture);
  const FilesWritten& written = outcome.written;
  if (!ReportOptionOutcome(outcome, picture, options, platform)) {
    Worsen(exitCode, CliExitCode::pictureUnread);
  } else {
    ReportProblems(outcome, path, platform);
    WarnAboutPovRay37(outcome, platform);
    // Files left alone because the picture could not be read are no write
    // failures.
    if (!outcome.pictureRead) {
      Worsen(exitCode, CliExitCode::pictureUnread);
    } else if (!written.arrayFile || !written.colourMapFile || !written.sceneFile) {
      Worsen(exitCode, CliExitCode::fileUnwritten);
    }
  }
  if (dialogs.ReportLost()) {
    platform.WriteError(kProgram + Shown(path) + u": " + kReportLost);
    Worsen(exitCode, CliExitCode::fileUnwritten);
  }
}

}  // namespace

CliExitCode RunCli(const std::vector<Text>& arguments, CliPlatform& platform, PathRules rules) {
  CliCommand command = ParseCliArguments(arguments);
  switch (command.action) {
    case CliAction::showHelp:
      if (WriteHelp(platform)) return CliExitCode::success;
      platform.WriteError(kProgram + u"the usage could not be written to standard output");
      return CliExitCode::fileUnwritten;
    case CliAction::showVersion:
      if (platform.WriteOut(VersionLine())) return CliExitCode::success;
      platform.WriteError(kProgram + u"the version could not be written to standard output");
      return CliExitCode::fileUnwritten;
    case CliAction::usageProblem:
      platform.WriteError(kProgram + Shown(command.problem));
      WriteUsageAfterProblem(platform);
      return CliExitCode::usage;
    case CliAction::exportPictures: break;
  }
  if (command.pictures.empty()) {
    // Options alone, or a quote in a batch file that swallowed the picture.
    if (!arguments.empty()) platform.WriteError(kProgram + u"no picture given");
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
    const Text folder =
        OutputFolderText(relativeNames ? options.outputFolder : platform.AbsolutePath(options.outputFolder), rules);
    if (!platform.IsFolder(folder)) {
      platform.WriteError(kProgram + Shown(options.outputFolder) + u": not an existing folder");
      return CliExitCode::fileUnwritten;
    }
    options.outputFolder = folder;
  }

  CliExitCode exitCode = CliExitCode::success;
  FilesOfThisRun filesOfThisRun;
  for (const Text& argument : command.pictures) {
    const std::vector<Text> pictures = platform.PicturesNamedBy(argument);
    if (pictures.empty()) {
      platform.WriteError(kProgram + Shown(argument) + u": no file matches this pattern");
      if (exitCode == CliExitCode::success) exitCode = CliExitCode::pictureUnread;
    }
    for (const Text& picture : pictures) ExportPicture(picture, options, filesOfThisRun, platform, exitCode);
  }
  return exitCode;
}

}  // namespace huestrip
