#include "app/export_run.h"

#include "app/output_texts.h"
#include "fileout/text_file.h"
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
  WriteLine(file, HeaderLine1());
  WriteLine(file, HeaderLine2(names.baseName));
  WriteLine(file, HeaderLine3());
}

// A picture one row high has no row 1; its only row is sampled instead.
std::int64_t RowToSample(std::int64_t height) { return height == 1 ? 0 : kSampledRow; }

std::int64_t SampleRow(ImageHandle image, TextFileHandle arrayFile, TextFileHandle colourMapFile) {
  const std::int64_t width = ImagePixelWidth(image);
  const std::int64_t row = RowToSample(ImagePixelHeight(image));
  std::int64_t x = 0;
  for (; x <= width - 1; ++x) {
    const Colour pixel = ReadPixel(x, row);
    const Text rgb = RgbText(RedOf(pixel), GreenOf(pixel), BlueOf(pixel));
    WriteLine(arrayFile, ArrayEntryLine(x, rgb));
    WriteLine(colourMapFile, ColourMapEntryLine(RampPosition(x, width), rgb));
  }
  return x;
}

FileOutcome OutcomeOf(bool written) { return written ? FileOutcome::created : FileOutcome::notWritten; }

Text ReportText(const ExportOutcome& outcome) {
  const Text& baseName = outcome.names.baseName;
  Text report = ColourMapReportPiece(baseName, OutcomeOf(outcome.written.colourMapFile)) +
                ArrayReportPiece(baseName, OutcomeOf(outcome.written.arrayFile)) +
                SceneReportPiece(baseName, OutcomeOf(outcome.written.sceneFile));
  if (!outcome.pictureRead) report += UnreadPictureReportPiece(outcome.names.fileName);
  return report;
}

}  // namespace

ExportNames DeriveExportNames(const Text& chosenPath) {
  ExportNames names;
  names.directory = DirectoryPart(chosenPath);
  names.fileName = FileNamePart(chosenPath);
  names.baseName = MidText(names.fileName, 1, TextLength(names.fileName) - 4);
  names.arrayPath = names.directory + names.baseName + u".inc";
  names.colourMapPath = names.directory + names.baseName + u"_cm.inc";
  names.scenePath = names.directory + u"POV_" + names.baseName + u".pov";
  return names;
}

ExportOutcome ExportRun(ExportDialogs& dialogs) {
  ExportOutcome outcome;
  const Text chosen = dialogs.ChooseInputFile(kDialogTitle, Text(), kDialogFilter, kInitialFilterPosition);
  if (TextEquals(chosen, Text())) {
    outcome.cancelled = true;
    return outcome;
  }
  outcome.names = DeriveExportNames(chosen);
  const ExportNames& names = outcome.names;

  FileProblems& problems = outcome.fileProblems;
  const TextFileHandle arrayFile = CreateTextFile(kDynamicHandle, names.arrayPath, &problems.arrayFile);
  const TextFileHandle colourMapFile = CreateTextFile(kDynamicHandle, names.colourMapPath, &problems.colourMapFile);
  const TextFileHandle sceneFile = CreateTextFile(kDynamicHandle, names.scenePath, &problems.sceneFile);

  WriteScene(sceneFile, names);
  outcome.written.sceneFile = CloseTextFile(sceneFile, &problems.sceneFile);

  const LoadResult loaded = LoadImageFile(kDynamicHandle, chosen);
  const ImageHandle image = loaded.image;
  outcome.loadProblem = loaded.problem;

  WriteHeader(arrayFile, names);
  WriteHeader(colourMapFile, names);
  outcome.width = loaded.width;
  outcome.height = loaded.height;
  WriteLine(arrayFile, ImageMapLine(outcome.width, outcome.height));
  WriteLine(arrayFile, Text());
  WriteLine(arrayFile, CountXLine(outcome.width));
  WriteLine(arrayFile, CountYLine(outcome.height));
  WriteLine(arrayFile, ArrayDeclarationLine());
  WriteLine(colourMapFile, ColourMapDeclarationLine(names.baseName));
  WriteLine(colourMapFile, ColourMapOpeningLine());

  // Without pixel access (no picture, an icon, no memory) there are no
  // colours to write, so no entry is written rather than made-up ones.
  outcome.pictureRead = StartPixelSession(MakePixelTarget(image)) != 0;
  if (outcome.pictureRead) outcome.entries = SampleRow(image, arrayFile, colourMapFile);

  StopPixelSession();
  ReleaseImage(image);

  WriteLine(colourMapFile, ColourMapClosingLine());
  outcome.written.arrayFile = CloseTextFile(arrayFile, &problems.arrayFile);
  outcome.written.colourMapFile = CloseTextFile(colourMapFile, &problems.colourMapFile);

  dialogs.ShowReport(kReportCaption, ReportText(outcome));
  return outcome;
}

}  // namespace huestrip
