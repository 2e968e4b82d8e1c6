#include "platform/cli/cli_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/export_run.h"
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

// POV-Ray 3.7 refuses a colour map with more entries than this; 3.8 lifted
// the limit.
constexpr std::int64_t kLargestBlendMap = 256;
// POV-Ray 3.7 reads strings of at most this many bytes less one.
constexpr std::size_t kLongestPovRayString = 256;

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
  CommandLineDialogs(const Text& picture, CliPlatform& platform) : picture_(picture), platform_(platform) {}

  Text ChooseInputFile(const Text&, const Text&, const Text&, std::int32_t) override { return picture_; }

  void ShowReport(const Text&, const Text& text) override { reportLost_ |= !WriteReport(text, platform_); }

  bool ReportLost() const { return reportLost_; }

 private:
  bool reportLost_ = false;
  Text picture_;
  CliPlatform& platform_;
};

Text ReasonOf(LoadProblem problem) {
  switch (problem) {
    case LoadProblem::noSuchFile: return u"no such file";
    case LoadProblem::noPermission: return u"no permission to read it";
    case LoadProblem::pathTooLong: return u"the path, or a name in it, is longer than the system allows";
    case LoadProblem::linkLoop: return u"its symbolic links lead round in a loop";
    case LoadProblem::inUse: return u"the file is held open for writing by another program";
    case LoadProblem::notAFile: return u"not a regular file";
    case LoadProblem::notAPicture: return u"not a PNG, BMP, JPEG or icon file";
    case LoadProblem::damagedData: return u"damaged picture data";
    case LoadProblem::tooLarge: return u"the picture is too large for memory";
    case LoadProblem::readFailed: return u"the file could not be read";
    case LoadProblem::iconDirectoryDamaged: return u"damaged icon file: its directory is cut short or names no picture";
    case LoadProblem::iconEntryOutside:
      return u"damaged icon file: the chosen picture's bytes lie outside the file or inside its directory";
    case LoadProblem::iconEntryDamaged: return u"damaged icon file: the chosen picture's data cannot be decoded";
    case LoadProblem::sideTooLong: return u"a side is longer than 1,000,000 pixels";
    case LoadProblem::outsidePicture: return u"the sampled row or column lies outside the picture";
    case LoadProblem::unsupportedColours: return u"a JPEG picture in CMYK colours, which huestrip cannot read";
    case LoadProblem::tooManyScans: return u"a progressive JPEG picture of more scans than its size allows";
    case LoadProblem::noHandle: return u"no image handle was left for it";
    case LoadProblem::none: break;
  }
  return u"the picture could not be read";
}

Text ReasonOf(WriteProblem problem) {
  switch (problem) {
    case WriteProblem::noSuchFolder: return u": no such folder";
    case WriteProblem::noPermission: return u": no permission to write there";
    case WriteProblem::inUse: return u": the file is held open by another program";
    case WriteProblem::notAFile: return u": a folder or another kind of object stands there";
    case WriteProblem::diskFull: return u": the disk is full, or the file grew past the largest size allowed";
    case WriteProblem::nameTooLong: return u": the name is longer than the folder allows";
    case WriteProblem::pathTooLong: return u": the path is longer than the system allows";
    case WriteProblem::linkLoop: return u": its symbolic links lead round in a loop";
    case WriteProblem::socket: return u": a socket stands there";
    case WriteProblem::isThePicture: return u": it is the picture itself";
    case WriteProblem::failed:
    case WriteProblem::none: return u"";
  }
  return u"";
}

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
  if (!outcome.pictureRead) {
    platform.WriteError(kProgram + Shown(picture) + u": " + ReasonOf(outcome.loadProblem));
    return;  // nothing else was tried
  }
  if (outcome.outOfMemory) {
    platform.WriteError(kProgram + Shown(picture) + u": " + ReasonOf(LoadProblem::tooLarge));
    return;  // no file was tried
  }
  const ExportNames& names = outcome.names;
  const FileProblems& problems = outcome.fileProblems;
  const struct {
    bool written;
    const Text& path;
    WriteProblem problem;
  } files[] = {{outcome.written.arrayFile, names.arrayPath, problems.arrayFile},
               {outcome.written.colourMapFile, names.colourMapPath, problems.colourMapFile},
               {outcome.written.sceneFile, names.scenePath, problems.sceneFile}};
  for (const auto& file : files)
    if (!file.written) platform.WriteError(kProgram + Shown(file.path) + u": could not be written" + ReasonOf(file.problem));
}

void WarnAboutPovRay37(const ExportOutcome& outcome, CliPlatform& platform) {
  const ExportNames& names = outcome.names;
  if (outcome.written.colourMapFile && outcome.entries > kLargestBlendMap) {
    platform.WriteError(kProgram + u"warning: " + Shown(names.colourMapPath) + u": " + FormatInteger(outcome.entries) +
                        u" colour-map entries; POV-Ray 3.7 allows at most 256 and stops with"
                        u" \"Blend_Map too long\" (3.8 and later accept it)");
  }
  if (!outcome.written.sceneFile) return;
  if (!IsAsciiText(names.colourMapPath)) {
    platform.WriteError(kProgram + u"warning: " + Shown(names.scenePath) +
                        u": the include path holds characters beyond ASCII, which POV-Ray 3.7 turns into"
                        u" blanks, so the scene will not find its colour map");
  }
  const std::optional<std::string> includeBytes = NarrowSystemText(IncludePathText(names.colourMapPath));
  if (includeBytes && includeBytes->size() >= kLongestPovRayString) {
    platform.WriteError(kProgram + u"warning: " + Shown(names.scenePath) + u": the include path has " +
                        FormatInteger(static_cast<std::int64_t>(includeBytes->size())) +
                        u" bytes; POV-Ray 3.7 allows at most 255 and stops with \"String too long\"");
  }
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
    platform.WriteError(kProgram + FitLine(Shown(picture), outcome));
    if (!outcome.toleranceMet) platform.WriteError(kProgram + FitShortfallLine(Shown(picture), options, outcome));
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
  const Text path = platform.AbsolutePath(picture);
  // A later picture must not replace what an earlier one of the same run
  // wrote (sky.png, then sky.jpg): the user would lose the first export
  // without a word.
  const ExportNames names = DeriveExportNames(path, options.pathRules, options.outputFolder);
  if (const Text clash = filesOfThisRun.Clash(names); !clash.empty()) {
    platform.WriteError(kProgram + clash);
    if (!WriteReport(NotExportedReport(names), platform)) platform.WriteError(kProgram + Shown(path) + u": " + kReportLost);
    Worsen(exitCode, CliExitCode::fileUnwritten);
    return;
  }
  CommandLineDialogs dialogs(path, platform);
  const ExportOutcome outcome = ExportRun(dialogs, options);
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
  if (!options.outputFolder.empty()) {
    const Text folder = OutputFolderText(platform.AbsolutePath(options.outputFolder), rules);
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
