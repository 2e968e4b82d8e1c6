#include "app/export_run.h"

#include <new>
#include <optional>

#include "app/colour_map_entries.h"
#include "app/output_texts.h"
#include "app/ramp_samples.h"
#include "fileout/text_file.h"
#include "system/system_file.h"
#include "text/path_text.h"

namespace huestrip {
namespace {

constexpr std::int32_t kInitialFilterPosition = 0;
constexpr TextEncoding kEncoding = TextEncoding::systemNarrow;

void WriteLine(TextFileHandle file, const Text& line) { WriteTextLine(file, line, kEncoding); }

void WriteScene(TextFileHandle scene, const ExportNames& names, const DeclaredNames& declared, ColourSpace space) {
  const bool srgb = space == ColourSpace::srgb;
  if (srgb) {
    WriteLine(scene, SceneVersionLine());
    WriteLine(scene, AssumedGammaLine());
  }
  WriteLine(scene, BackgroundLine());
  WriteLine(scene, IncludeLine(names.colourMapPath));
  WriteLine(scene, PanelLine());
  WriteLine(scene, srgb ? SrgbPanelObjectLine(declared.colourMap) : PanelObjectLine(declared.colourMap));
  WriteLine(scene, CameraLine());
}

void WriteHeader(TextFileHandle file, const ExportNames& names) {
  WriteLine(file, GeneratorCommentLine());
  WriteLine(file, PictureCommentLine(names.fileName));
  WriteLine(file, SignatureCommentLine());
}

// Each sampled pixel goes into the array; those the plan keeps also into
// the colour map, with the same colour text. Two texts serve every pixel, so
// that a line costs no allocation.
void WriteEntries(const RampSamples& ramp, const ColourMapPlan& plan, const ExportOptions& options,
                  const Text& arrayName, TextFileHandle arrayFile, TextFileHandle colourMapFile) {
  Text colour;
  Text line;
  std::size_t nextKept = 0;
  for (std::size_t index = 0; index < ramp.pixels.size(); ++index) {
    const SampledPixel& pixel = ramp.pixels[index];
    colour.clear();
    AppendColourText(colour, pixel.red, pixel.green, pixel.blue, pixel.alpha, options.colourSpace, options.alpha);
    line.clear();
    AppendArrayEntryLine(line, arrayName, static_cast<std::int64_t>(index), colour);
    WriteLine(arrayFile, line);
    const bool kept = plan.everyPixel ||
                      (nextKept < plan.kept.size() && plan.kept[nextKept] == static_cast<std::int64_t>(index));
    if (!kept) continue;
    line.clear();
    AppendColourMapEntryLine(line, pixel.position, plan.positionDecimals, colour);
    WriteLine(colourMapFile, line);
    ++nextKept;
  }
}

void NotePlan(const ColourMapPlan& plan, ExportOutcome& outcome) {
  outcome.entries = plan.everyPixel ? outcome.sampled : static_cast<std::int64_t>(plan.kept.size());
  outcome.fitted = !plan.everyPixel;
  outcome.largestDeviation = plan.largestDeviation;
  outcome.toleranceMet = plan.toleranceMet;
}

// The files are left alone when the picture gave nothing to write: it could
// not be read, or it lacks the chosen line.
FileOutcome OutcomeOf(bool written, bool leftAlone) {
  if (leftAlone) return FileOutcome::leftAlone;
  return written ? FileOutcome::created : FileOutcome::notWritten;
}

Text ReportText(const ExportOutcome& outcome) {
  const Text& baseName = outcome.names.baseName;
  const bool leftAlone = !outcome.pictureRead || outcome.lineOutside;
  Text report = ColourMapReportPiece(baseName, OutcomeOf(outcome.written.colourMapFile, leftAlone)) +
                ArrayReportPiece(baseName, OutcomeOf(outcome.written.arrayFile, leftAlone)) +
                SceneReportPiece(baseName, OutcomeOf(outcome.written.sceneFile, leftAlone));
  if (!outcome.pictureRead) report += UnreadPictureReportPiece(outcome.names.fileName);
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

void WriteSceneFile(ExportOutcome& outcome, const ExportOptions& options) {
  const ExportNames& names = outcome.names;
  const TextFileCreation scene = CreateTextFile(kNewHandle, names.scenePath);
  WriteScene(scene.file, names, DeclaredNamesFor(names.baseName, options.name), options.colourSpace);
  outcome.fileProblems.sceneFile = FileProblem(scene);
  outcome.written.sceneFile = outcome.fileProblems.sceneFile == WriteProblem::none;
}

// The array file and the colour-map file, from their header lines to the
// colour map's closing brace.
void WriteIncludeFiles(const RampSamples& ramp, const ColourMapPlan& plan, const ExportOptions& options,
                       ExportOutcome& outcome) {
  const ExportNames& names = outcome.names;
  const DeclaredNames declared = DeclaredNamesFor(names.baseName, options.name);
  FileProblems& problems = outcome.fileProblems;
  const TextFileCreation arrayCreation = CreateTextFile(kNewHandle, names.arrayPath);
  const TextFileCreation colourMapCreation = CreateTextFile(kNewHandle, names.colourMapPath);
  const TextFileHandle arrayFile = arrayCreation.file;
  const TextFileHandle colourMapFile = colourMapCreation.file;

  WriteHeader(arrayFile, names);
  WriteHeader(colourMapFile, names);
  WriteLine(arrayFile, ImageMapLine(outcome.width, outcome.height));
  WriteLine(arrayFile, Text());
  WriteLine(arrayFile, CountXLine(declared, outcome.width));
  WriteLine(arrayFile, CountYLine(declared, outcome.height));
  WriteLine(arrayFile, ArrayDeclarationLine(declared, options.sample.line));
  WriteLine(colourMapFile, ColourMapDeclarationLine(declared.colourMap));
  WriteLine(colourMapFile, ColourMapOpeningLine());
  WriteEntries(ramp, plan, options, declared.array, arrayFile, colourMapFile);
  WriteLine(colourMapFile, ColourMapClosingLine());

  problems.arrayFile = FileProblem(arrayCreation);
  problems.colourMapFile = FileProblem(colourMapCreation);
  outcome.written.arrayFile = problems.arrayFile == WriteProblem::none;
  outcome.written.colourMapFile = problems.colourMapFile == WriteProblem::none;
}

// Reads the picture's sampled line and lets the picture go at once: only the
// samples are needed from here on.
RampSamples ReadPicture(const Text& chosen, const ExportOptions& options, ExportOutcome& outcome) {
  const LoadResult loaded = LoadImageFile(kNewHandle, chosen, options.sample);
  outcome.loadProblem = loaded.problem;
  outcome.width = loaded.width;
  outcome.height = loaded.height;
  const ImageHandle image = loaded.image;
  RampSamples ramp;
  try {
    ramp = SampleRamp(image, options.sample);
  } catch (const std::bad_alloc&) {
    ReleaseImage(image);
    throw;
  }
  ReleaseImage(image);
  // A picture without the chosen line was read; it just has nothing to give.
  outcome.lineOutside = loaded.problem == LoadProblem::outsidePicture;
  outcome.pictureRead = ramp.pixelsRead || outcome.lineOutside;
  outcome.sampled = static_cast<std::int64_t>(ramp.pixels.size());
  outcome.lineContent = JudgeLine(ramp, options.alpha != AlphaOutput::none);
  if (!ramp.pixels.empty()) outcome.firstSample = ramp.pixels.front();
  return ramp;
}

// Reads the picture and plans the colour map; true when the files are to be
// written. A million-pixel line can need more memory than the system gives
// for its samples or its fit: that is this picture's failure, with every
// output left as it was, and the next picture of a batch is still done.
bool ReadAndPlan(const Text& chosen, const ExportOptions& options, ExportOutcome& outcome, RampSamples& ramp,
                 ColourMapPlan& plan) {
  try {
    ramp = ReadPicture(chosen, options, outcome);
    if (!outcome.pictureRead || outcome.lineOutside || RefuseOutputsThatAreThePicture(chosen, outcome)) return false;
    plan = ColourMapEntries(ramp, options);
    NotePlan(plan, outcome);
    return true;
  } catch (const std::bad_alloc&) {
    ramp = {};
    plan = {};
    outcome.pictureRead = true;
    outcome.outOfMemory = true;
    return false;
  }
}

}  // namespace

ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules, const Text& outputFolder) {
  ExportNames names;
  const bool posix = rules == PathRules::posix;
  names.directory = posix ? PosixDirectoryPart(chosenPath) : DirectoryPart(chosenPath);
  names.fileName = posix ? PosixFileNamePart(chosenPath) : FileNamePart(chosenPath);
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
  if (chosen.empty()) {
    outcome.cancelled = true;
    return outcome;
  }
  outcome.names = DeriveExportNames(chosen, options.pathRules, options.outputFolder);

  // The picture first: one that cannot be read (a typo, a folder, damaged
  // data, an icon without pixels, a row it lacks) must not cost the user
  // earlier outputs.
  RampSamples ramp;
  ColourMapPlan plan;
  if (ReadAndPlan(chosen, options, outcome, ramp, plan)) {
    WriteSceneFile(outcome, options);
    WriteIncludeFiles(ramp, plan, options, outcome);
  }

  dialogs.ShowReport(kReportCaption, ReportText(outcome));
  return outcome;
}

}  // namespace huestrip
