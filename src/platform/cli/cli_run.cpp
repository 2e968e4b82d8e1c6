#include "platform/cli/cli_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/export.h"
#include "app/output_texts.h"
#include "platform/cli/cli_options.h"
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
    case LoadProblem::iconFile: return u"an icon file has no pixel row to sample";
    case LoadProblem::sideTooLong: return u"a side is longer than 1,000,000 pixels";
    case LoadProblem::outsidePicture: return u"the sampled row or column lies outside the picture";
    case LoadProblem::unsupportedColours: return u"a JPEG picture in CMYK colours, which huestrip cannot read";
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

void ReportProblems(const ExportResult& result, const Text& picture, CliPlatform& platform) {
  if (result.state == ExportState::pictureUnread) {
    platform.WriteError(kProgram + Shown(picture) + u": " + ReasonOf(result.loadProblem));
    return;  // nothing else was tried
  }
  for (const OutputFile& output : kOutputFiles) {
    if (result.Written(output.kind)) continue;
    platform.WriteError(kProgram + Shown(result.names.PathOf(output.kind)) + u": could not be written" +
                        ReasonOf(result.ProblemOf(output.kind)));
  }
}

void WarnAboutPovRay37(const ExportResult& result, CliPlatform& platform) {
  const ExportNames& names = result.names;
  if (result.Written(OutputKind::colourMap) && result.colourMap.entries > kLargestBlendMap) {
    platform.WriteError(kProgram + u"warning: " + Shown(names.colourMapPath) + u": " + FormatInteger(result.colourMap.entries) +
                        u" colour-map entries; POV-Ray 3.7 allows at most 256 and stops with"
                        u" \"Blend_Map too long\" (3.8 and later accept it)");
  }
  if (!result.Written(OutputKind::scene)) return;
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

// "sky.png has no row 9 (41 x 9)".
Text MissingLineText(const Text& picture, const ExportResult& result, const ExportOptions& options) {
  const Text line = options.sample.line == SampleLine::column ? u" has no column " : u" has no row ";
  return picture + line + FormatInteger(result.lineIndex) + u" (" + FormatInteger(result.width) + u" x " +
         FormatInteger(result.height) + u")";
}

// What the options add on standard error: the line the picture lacks, and
// what a fit kept.
bool ReportOptionOutcome(const ExportResult& result, const Text& picture, const ExportOptions& options,
                         CliPlatform& platform) {
  if (result.state == ExportState::lineOutside) {
    platform.WriteError(kProgram + MissingLineText(Shown(picture), result, options));
    return false;
  }
  if (result.colourMap.fitted && result.Written(OutputKind::colourMap)) {
    platform.WriteError(kProgram + FitLine(Shown(picture), result.colourMap));
    if (!result.colourMap.toleranceMet)
      platform.WriteError(kProgram + FitShortfallLine(Shown(picture), options, result.colourMap));
  }
  return true;
}

// The report on standard output, one line each; false when some line was
// lost.
bool WriteReport(const ExportResult& result, CliPlatform& platform) {
  bool written = true;
  for (const Text& line : ReportLines(result)) written &= platform.WriteOut(line);
  return written;
}

const Text kReportLost = u"the report could not be written to standard output";

// One picture's export and all it prints; the exit code keeps the first
// unread picture unless a file could not be written.
void ExportPicture(const Text& picture, const ExportOptions& options, CliPlatform& platform, FileSystem& files,
                   CliExitCode& exitCode) {
  // An empty name names no picture.
  if (picture.empty()) {
    platform.WriteError(kProgram + u"an empty argument names no picture");
    if (exitCode == CliExitCode::success) exitCode = CliExitCode::pictureUnread;
    return;
  }
  const Text path = platform.AbsolutePath(picture);
  const ExportResult result = Export(path, options, files);
  const bool reportWritten = WriteReport(result, platform);
  if (!ReportOptionOutcome(result, picture, options, platform)) {
    if (exitCode == CliExitCode::success) exitCode = CliExitCode::pictureUnread;
  } else {
    ReportProblems(result, path, platform);
    WarnAboutPovRay37(result, platform);
    // Files left alone because the picture could not be read are no write
    // failures.
    if (result.state == ExportState::pictureUnread) {
      if (exitCode == CliExitCode::success) exitCode = CliExitCode::pictureUnread;
    } else if (!result.AllWritten()) {
      exitCode = CliExitCode::fileUnwritten;
    }
  }
  if (!reportWritten) {
    platform.WriteError(kProgram + Shown(path) + u": " + kReportLost);
    exitCode = CliExitCode::fileUnwritten;
  }
}

}  // namespace

CliExitCode RunCli(const std::vector<Text>& arguments, CliPlatform& platform, FileSystem& files, PathRules rules) {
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
  for (const Text& argument : command.pictures) {
    const std::vector<Text> pictures = platform.PicturesNamedBy(argument);
    if (pictures.empty()) {
      platform.WriteError(kProgram + Shown(argument) + u": no file matches this pattern");
      if (exitCode == CliExitCode::success) exitCode = CliExitCode::pictureUnread;
    }
    for (const Text& picture : pictures) ExportPicture(picture, options, platform, files, exitCode);
  }
  return exitCode;
}

}  // namespace huestrip
