#include "app/export_run.h"

#include "app/colour_map_entries.h"
#include "app/output_texts.h"
#include "app/ramp_samples.h"
#include "fileout/text_file.h"
#include "text/path_text.h"

namespace huestrip {
namespace {

constexpr std::int32_t kInitialFilterPosition = 0;
constexpr TextEncoding kEncoding = TextEncoding::systemNarrow;

void WriteLine(TextFileHandle file, const Text& line) { WriteTextLine(file, line, kEncoding); }

void WriteScene(TextFileHandle scene, const ExportNames& names, ColourSpace space) {
  const bool srgb = space == ColourSpace::srgb;
  if (srgb) {
    WriteLine(scene, SceneVersionLine());
    WriteLine(scene, AssumedGammaLine());
  }
  WriteLine(scene, BackgroundLine());
  WriteLine(scene, IncludeLine(names.colourMapPath));
  WriteLine(scene, PanelLine());
  WriteLine(scene, srgb ? SrgbPanelObjectLine(names.baseName) : PanelObjectLine(names.baseName));
  WriteLine(scene, CameraLine());
}

void WriteHeader(TextFileHandle file, const ExportNames& names) {
  WriteLine(file, HeaderLine1());
  WriteLine(file, HeaderLine2(names.baseName));
  WriteLine(file, HeaderLine3());
}

// Each sampled pixel goes into the array; those the plan keeps also into
// the colour map, with the same colour text.
void WriteEntries(const RampSamples& ramp, const ColourMapPlan& plan, const ExportOptions& options,
                  TextFileHandle arrayFile, TextFileHandle colourMapFile) {
  std::size_t nextKept = 0;
  for (std::size_t index = 0; index < ramp.pixels.size(); ++index) {
    const SampledPixel& pixel = ramp.pixels[index];
    const Text colour = ColourText(pixel.red, pixel.green, pixel.blue, pixel.alpha, options.colourSpace, options.alpha);
    WriteLine(arrayFile, ArrayEntryLine(static_cast<std::int64_t>(index), colour));
    const bool kept = plan.everyPixel ||
                      (nextKept < plan.kept.size() && plan.kept[nextKept] == static_cast<std::int64_t>(index));
    if (!kept) continue;
    WriteLine(colourMapFile, ColourMapEntryLine(pixel.position, plan.positionDecimals, colour));
    ++nextKept;
  }
}

void NotePlan(const ColourMapPlan& plan, ExportOutcome& outcome) {
  outcome.entries = plan.everyPixel ? outcome.sampled : static_cast<std::int64_t>(plan.kept.size());
  outcome.fitted = plan.fitted;
  outcome.largestDeviation = plan.largestDeviation;
  outcome.toleranceMet = plan.toleranceMet;
}

// Both include files, from their header lines to the colour map's closing
// brace.
void WriteIncludeFiles(TextFileHandle arrayFile, TextFileHandle colourMapFile, const ExportOutcome& outcome,
                       const RampSamples& ramp, const ColourMapPlan& plan, const ExportOptions& options) {
  const ExportNames& names = outcome.names;
  WriteHeader(arrayFile, names);
  WriteHeader(colourMapFile, names);
  WriteLine(arrayFile, ImageMapLine(outcome.width, outcome.height));
  WriteLine(arrayFile, Text());
  WriteLine(arrayFile, CountXLine(outcome.width));
  WriteLine(arrayFile, CountYLine(outcome.height));
  WriteLine(arrayFile, options.sample.line == SampleLine::column ? ColumnArrayDeclarationLine() : ArrayDeclarationLine());
  WriteLine(colourMapFile, ColourMapDeclarationLine(names.baseName));
  WriteLine(colourMapFile, ColourMapOpeningLine());
  WriteEntries(ramp, plan, options, arrayFile, colourMapFile);
  WriteLine(colourMapFile, ColourMapClosingLine());
}

FileOutcome OutcomeOf(bool written) { return written ? FileOutcome::created : FileOutcome::notWritten; }

// The files were left alone, for a line the picture does not have.
Text UntouchedReportText(const Text& baseName) {
  return ColourMapReportPiece(baseName, FileOutcome::untouched) + ArrayReportPiece(baseName, FileOutcome::untouched) +
         SceneReportPiece(baseName, FileOutcome::untouched);
}

Text ReportText(const ExportOutcome& outcome) {
  const Text& baseName = outcome.names.baseName;
  Text report = ColourMapReportPiece(baseName, OutcomeOf(outcome.written.colourMapFile)) +
                ArrayReportPiece(baseName, OutcomeOf(outcome.written.arrayFile)) +
                SceneReportPiece(baseName, OutcomeOf(outcome.written.sceneFile));
  if (!outcome.pictureRead) report += UnreadPictureReportPiece(outcome.names.fileName);
  return report;
}

}  // namespace

ExportNames DeriveExportNames(const Text& chosenPath, const Text& outputFolder) {
  ExportNames names;
  names.directory = DirectoryPart(chosenPath);
  names.fileName = FileNamePart(chosenPath);
  names.baseName = MidText(names.fileName, 1, TextLength(names.fileName) - 4);
  const Text& folder = outputFolder.empty() ? names.directory : outputFolder;
  names.arrayPath = folder + names.baseName + u".inc";
  names.colourMapPath = folder + names.baseName + u"_cm.inc";
  names.scenePath = folder + u"POV_" + names.baseName + u".pov";
  return names;
}

ExportOutcome ExportRun(ExportDialogs& dialogs, const ExportOptions& options) {
  ExportOutcome outcome;
  const Text chosen = dialogs.ChooseInputFile(kDialogTitle, Text(), kDialogFilter, kInitialFilterPosition);
  if (TextEquals(chosen, Text())) {
    outcome.cancelled = true;
    return outcome;
  }
  outcome.names = DeriveExportNames(chosen, options.outputFolder);
  const ExportNames& names = outcome.names;

  // The picture is read before any file is made, so that a row or column it
  // does not have leaves earlier outputs as they were.
  const ImageHandle image = LoadImageFile(kDynamicHandle, chosen, &outcome.loadProblem);
  outcome.width = ImagePixelWidth(image);
  outcome.height = ImagePixelHeight(image);
  const RampSamples ramp = SampleRamp(image, options.sample);
  ReleaseImage(image);
  if (ramp.lineOutside) {
    outcome.lineOutside = true;
    outcome.pictureRead = true;
    dialogs.ShowReport(kReportCaption, UntouchedReportText(names.baseName));
    return outcome;
  }
  // Without pixel access (no picture, an icon, no memory) there are no
  // colours to write, so no entry is written rather than made-up ones.
  outcome.pictureRead = ramp.pixelsRead;
  outcome.sampled = static_cast<std::int64_t>(ramp.pixels.size());
  const ColourMapPlan plan = ColourMapEntries(ramp, options);
  NotePlan(plan, outcome);

  FileProblems& problems = outcome.fileProblems;
  const TextFileHandle arrayFile = CreateTextFile(kDynamicHandle, names.arrayPath, &problems.arrayFile);
  const TextFileHandle colourMapFile = CreateTextFile(kDynamicHandle, names.colourMapPath, &problems.colourMapFile);
  const TextFileHandle sceneFile = CreateTextFile(kDynamicHandle, names.scenePath, &problems.sceneFile);

  WriteScene(sceneFile, names, options.colourSpace);
  outcome.written.sceneFile = CloseTextFile(sceneFile, &problems.sceneFile);

  WriteIncludeFiles(arrayFile, colourMapFile, outcome, ramp, plan, options);
  outcome.written.arrayFile = CloseTextFile(arrayFile, &problems.arrayFile);
  outcome.written.colourMapFile = CloseTextFile(colourMapFile, &problems.colourMapFile);

  dialogs.ShowReport(kReportCaption, ReportText(outcome));
  return outcome;
}

}  // namespace huestrip
