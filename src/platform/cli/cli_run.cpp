#include "platform/cli/cli_run.h"

#include <algorithm>
#include <cstdint>

#include "app/export_run.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

const Text kProgram = u"huestrip-cli: ";

// POV-Ray 3.7 refuses a colour map with more entries than this; 3.8 lifted
// the limit.
constexpr std::int64_t kLargestBlendMap = 256;

const Text kUsage[] = {
    u"usage: huestrip-cli [--] PICTURE...",
    u"Writes BASE.inc, BASE_cm.inc and POV_BASE.pov beside each PICTURE (PNG, BMP or icon file),",
    u"from the colours of its pixel row 1, and prints the report of each export.",
    u"Exit status: 0 all done, 1 a picture could not be read, 2 a file could not be written, 64 usage.",
};

// Answers the export run's dialogs without asking anyone: the picture is the
// one named on the command line, and the report goes to standard output.
class CommandLineDialogs final : public ExportDialogs {
 public:
  CommandLineDialogs(const Text& picture, CliPlatform& platform) : picture_(picture), platform_(platform) {}

  Text ChooseInputFile(const Text&, const Text&, const Text&, std::int32_t) override { return picture_; }

  void ShowReport(const Text&, const Text& text) override {
    // The report breaks its pieces with CR; a terminal wants one line each.
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(u'\r', start)) != Text::npos; start = end + 1)
      platform_.WriteOut(text.substr(start, end - start));
    if (start < text.size()) platform_.WriteOut(text.substr(start));
  }

 private:
  Text picture_;
  CliPlatform& platform_;
};

Text ReasonOf(LoadProblem problem) {
  switch (problem) {
    case LoadProblem::noSuchFile: return u"no such file";
    case LoadProblem::noPermission: return u"no permission to read it";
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
    case WriteProblem::failed:
    case WriteProblem::none: return u"";
  }
  return u"";
}

void ReportProblems(const ExportOutcome& outcome, const Text& picture, CliPlatform& platform) {
  if (!outcome.pictureRead) platform.WriteError(kProgram + picture + u": " + ReasonOf(outcome.loadProblem));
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
    if (!file.written) platform.WriteError(kProgram + file.path + u": could not be written" + ReasonOf(file.problem));
}

void WarnAboutPovRay37(const ExportOutcome& outcome, CliPlatform& platform) {
  const ExportNames& names = outcome.names;
  if (outcome.entries > kLargestBlendMap) {
    platform.WriteError(kProgram + u"warning: " + names.colourMapPath + u": " + FormatInteger(outcome.entries) +
                        u" colour-map entries; POV-Ray 3.7 allows at most 256 and stops with"
                        u" \"Blend_Map too long\" (3.8 and later accept it)");
  }
  if (!IsAsciiText(names.colourMapPath)) {
    platform.WriteError(kProgram + u"warning: " + names.scenePath +
                        u": the include path holds characters beyond ASCII, which POV-Ray 3.7 turns into"
                        u" blanks, so the scene will not find its colour map");
  }
}

bool IsOption(const Text& argument) { return argument.size() > 1 && argument.front() == u'-'; }

void WriteUsage(CliPlatform& platform, bool toError) {
  for (const Text& line : kUsage) toError ? platform.WriteError(line) : platform.WriteOut(line);
}

}  // namespace

int RunCli(const std::vector<Text>& arguments, CliPlatform& platform) {
  std::vector<Text> pictures;
  bool optionsEnded = false;
  for (const Text& argument : arguments) {
    if (optionsEnded || !IsOption(argument)) {
      pictures.push_back(argument);
    } else if (argument == u"--") {
      optionsEnded = true;
    } else if (argument == u"--help" || argument == u"-h") {
      WriteUsage(platform, false);
      return kExitSuccess;
    } else {
      platform.WriteError(kProgram + u"unknown option " + argument);
      WriteUsage(platform, true);
      return kExitUsage;
    }
  }
  if (pictures.empty()) {
    WriteUsage(platform, true);
    return kExitUsage;
  }

  int exitCode = kExitSuccess;
  for (const Text& picture : pictures) {
    // An empty name would read as a cancelled dialog; it names no picture.
    if (picture.empty()) {
      platform.WriteError(kProgram + u"an empty argument names no picture");
      if (exitCode == kExitSuccess) exitCode = kExitPictureUnread;
      continue;
    }
    const Text path = platform.AbsolutePath(picture);
    CommandLineDialogs dialogs(path, platform);
    const ExportOutcome outcome = ExportRun(dialogs);
    ReportProblems(outcome, path, platform);
    WarnAboutPovRay37(outcome, platform);
    const FilesWritten& written = outcome.written;
    if (!written.arrayFile || !written.colourMapFile || !written.sceneFile) {
      exitCode = kExitFileUnwritten;
    } else if (!outcome.pictureRead && exitCode == kExitSuccess) {
      exitCode = kExitPictureUnread;
    }
  }
  return exitCode;
}

}  // namespace huestrip
