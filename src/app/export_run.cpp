#include "app/export_run.h"

#include <optional>

#include "app/output_texts.h"
#include "fileout/text_file.h"
#include "system/system_file.h"
#include "text/path_text.h"

namespace huestrip {
namespace {

constexpr std::int32_t kInitialFilterPosition = 0;
constexpr std::int64_t kSampledRow = 1;
constexpr TextEncoding kEncoding = TextEncoding::systemNarrow;

void WriteLine(TextFileHandle file, const Text& line) { WriteTextLine(file, line, kEncoding); }

void WriteScene(TextFileHandle scene, const ExportNames& names) {
  WriteLine(scene, BackgroundLine());
  WriteLine(scene, IncludeLine(names.colourMapPath));
  WriteLine(scene, PanelLine());
  WriteLine(scene, PanelObjectLine(names.baseName));
  WriteLine(scene, CameraLine());
}

void WriteHeader(TextFileHandle file, const ExportNames& names) {
  WriteLine(file, GeneratorCommentLine());
  WriteLine(file, PictureCommentLine(names.baseName));
  WriteLine(file, SignatureCommentLine());
}

// A picture one row high has no row 1; its only row is sampled instead.
std::int64_t RowToSample(std::int64_t height) { return height == 1 ? 0 : kSampledRow; }

std::int64_t SampleRow(ImageHandle image, TextFileHandle arrayFile, TextFileHandle colourMapFile) {
  const std::int64_t width = ImagePixelWidth(image);
  const std::int64_t row = RowToSample(ImagePixelHeight(image));
  // Two texts serve every pixel, so that a line costs no allocation.
  Text rgb;
  Text line;
  std::int64_t x = 0;
  for (; x < width; ++x) {
    const Colour pixel = ReadPixel(x, row);
    rgb.clear();
    AppendRgbText(rgb, RedOf(pixel), GreenOf(pixel), BlueOf(pixel));
    line.clear();
    AppendArrayEntryLine(line, x, rgb);
    WriteLine(arrayFile, line);
    line.clear();
    AppendColourMapEntryLine(line, RampPosition(x, width), rgb);
    WriteLine(colourMapFile, line);
  }
  return x;
}

FileOutcome OutcomeOf(bool written, bool pictureRead) {
  if (!pictureRead) return FileOutcome::leftAlone;
  return written ? FileOutcome::created : FileOutcome::notWritten;
}

Text ReportText(const ExportOutcome& outcome) {
  const Text& baseName = outcome.names.baseName;
  const bool read = outcome.pictureRead;
  Text report = ColourMapReportPiece(baseName, OutcomeOf(outcome.written.colourMapFile, read)) +
                ArrayReportPiece(baseName, OutcomeOf(outcome.written.arrayFile, read)) +
                SceneReportPiece(baseName, OutcomeOf(outcome.written.sceneFile, read));
  if (!read) report += UnreadPictureReportPiece(outcome.names.fileName);
  return report;
}

// An output that is the picture itself (its own name, a link to it) would
// destroy the picture; the export is refused before anything is written.
bool RefuseOutputsThatAreThePicture(const Text& picture, ExportOutcome& outcome) {
  const std::optional<FileIdentity> pictureIdentity = IdentifyFile(picture);
  if (!pictureIdentity) return false;
  const ExportNames& names = outcome.names;
  const bool clash = IdentifyFile(names.arrayPath) == pictureIdentity ||
                     IdentifyFile(names.colourMapPath) == pictureIdentity ||
                     IdentifyFile(names.scenePath) == pictureIdentity;
  if (clash) {
    outcome.fileProblems.arrayFile = WriteProblem::isThePicture;
    outcome.fileProblems.colourMapFile = WriteProblem::isThePicture;
    outcome.fileProblems.sceneFile = WriteProblem::isThePicture;
  }
  return clash;
}

// Why the file was not written whole: why it could not be made, else why its
// close failed; none when every byte is in place.
WriteProblem FileProblem(const TextFileCreation& created) {
  const WriteProblem closed = CloseTextFile(created.file);
  return created.problem != WriteProblem::none ? created.problem : closed;
}

void WriteSceneFile(ExportOutcome& outcome) {
  const ExportNames& names = outcome.names;
  const TextFileCreation scene = CreateTextFile(kNewHandle, names.scenePath);
  WriteScene(scene.file, names);
  outcome.fileProblems.sceneFile = FileProblem(scene);
  outcome.written.sceneFile = outcome.fileProblems.sceneFile == WriteProblem::none;
}

// The array file and the colour-map file, filled from the picture's row.
void WriteIncludeFiles(ImageHandle image, ExportOutcome& outcome) {
  const ExportNames& names = outcome.names;
  FileProblems& problems = outcome.fileProblems;
  const TextFileCreation arrayCreation = CreateTextFile(kNewHandle, names.arrayPath);
  const TextFileCreation colourMapCreation = CreateTextFile(kNewHandle, names.colourMapPath);
  const TextFileHandle arrayFile = arrayCreation.file;
  const TextFileHandle colourMapFile = colourMapCreation.file;

  WriteHeader(arrayFile, names);
  WriteHeader(colourMapFile, names);
  WriteLine(arrayFile, ImageMapLine(outcome.width, outcome.height));
  WriteLine(arrayFile, Text());
  WriteLine(arrayFile, CountXLine(outcome.width));
  WriteLine(arrayFile, CountYLine(outcome.height));
  WriteLine(arrayFile, ArrayDeclarationLine());
  WriteLine(colourMapFile, ColourMapDeclarationLine(names.baseName));
  WriteLine(colourMapFile, ColourMapOpeningLine());
  outcome.entries = SampleRow(image, arrayFile, colourMapFile);
  WriteLine(colourMapFile, ColourMapClosingLine());

  problems.arrayFile = FileProblem(arrayCreation);
  problems.colourMapFile = FileProblem(colourMapCreation);
  outcome.written.arrayFile = problems.arrayFile == WriteProblem::none;
  outcome.written.colourMapFile = problems.colourMapFile == WriteProblem::none;
}

}  // namespace

ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules) {
  ExportNames names;
  const bool posix = rules == PathRules::posix;
  names.directory = posix ? PosixDirectoryPart(chosenPath) : DirectoryPart(chosenPath);
  names.fileName = posix ? PosixFileNamePart(chosenPath) : FileNamePart(chosenPath);
  names.baseName = MidText(names.fileName, 1, TextLength(names.fileName) - 4);
  names.arrayPath = names.directory + names.baseName + u".inc";
  names.colourMapPath = names.directory + names.baseName + u"_cm.inc";
  names.scenePath = names.directory + u"POV_" + names.baseName + u".pov";
  return names;
}

ExportOutcome ExportRun(ExportDialogs& dialogs, const ExportOptions& options) {
  ExportOutcome outcome;
  const Text chosen = dialogs.ChooseInputFile(kDialogTitle, Text(), kDialogFilter, kInitialFilterPosition);
  if (TextEquals(chosen, Text())) {
    outcome.cancelled = true;
    return outcome;
  }
  outcome.names = DeriveExportNames(chosen, options.pathRules);

  // The picture first: one that cannot be read (a typo, a folder, damaged
  // data, an icon without pixels) must not cost the user earlier outputs.
  const ImageHandle image = LoadImageFile(kNewHandle, chosen, &outcome.loadProblem);
  outcome.width = ImagePixelWidth(image);
  outcome.height = ImagePixelHeight(image);
  outcome.pictureRead = StartPixelSession(MakePixelTarget(image)) != 0;

  if (outcome.pictureRead && !RefuseOutputsThatAreThePicture(chosen, outcome)) {
    WriteSceneFile(outcome);
    WriteIncludeFiles(image, outcome);
  }

  StopPixelSession();
  ReleaseImage(image);
  dialogs.ShowReport(kReportCaption, ReportText(outcome));
  return outcome;
}

}  // namespace huestrip
