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

// The colour map as the scene names it: by its whole path where POV-Ray 3.7
// can open that, otherwise by its bare name.
Text IncludedPath(const ExportOutcome& outcome) {
  const ExportNames& names = outcome.names;
  return outcome.includeTrouble == IncludeTrouble::none ? names.colourMapPath : ColourMapFileName(names);
}

void WriteScene(TextFileHandle scene, const ExportOutcome& outcome, const DeclaredNames& declared,
                ColourSpace space) {
  const bool srgb = space == ColourSpace::srgb;
  if (srgb) {
    WriteLine(scene, SceneVersionLine());
    WriteLine(scene, AssumedGammaLine());
  }
  WriteLine(scene, BackgroundLine());
  // The path is written in the bytes the system names the file with, so
  // that it names the file whatever the locale.
  WriteTextLine(scene, IncludeLine(IncludedPath(outcome)), TextEncoding::fileName);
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
  outcome.fitProven = plan.proven;
  outcome.largestDeltaE = plan.largestDeltaE;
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
bool RefuseOutputsThatAreThePicture(const Text& picture, const ExportNames& names, ExportOutcome& outcome) {
  const std::optional<FileIdentity> pictureIdentity = IdentifyFile(picture);
  if (!pictureIdentity) return false;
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

// The scene file's lines.
void WriteSceneLines(TextFileHandle scene, const ExportOutcome& outcome, const ExportOptions& options) {
  WriteScene(scene, outcome, DeclaredNamesFor(outcome.names.baseName, options.name), options.colourSpace);
}

// The array file and the colour-map file, from their header lines to the
// colour map's closing brace.
void WriteIncludeLines(const RampSamples& ramp, const ColourMapPlan& plan, const ExportOptions& options,
                       const ExportOutcome& outcome, TextFileHandle arrayFile, TextFileHandle colourMapFile) {
  const ExportNames& names = outcome.names;
  const DeclaredNames declared = DeclaredNamesFor(names.baseName, options.name);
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
}

// One of the three outputs on its way: the file being made and where its
// problem and its success go in the outcome.
struct OutputOnItsWay {
  TextFileCreation creation;
  WriteProblem& problem;
  bool& written;
};

// All or nothing: the three files are made and written and brought to the
// disk complete, and only then does any of them replace its old file. When
// one cannot be made or finished, every old file stays as it was, so the
// scene never includes files of another export; that one gives its reason
// and the others say they were kept with it.
void WriteOutputs(const RampSamples& ramp, const ColourMapPlan& plan, const ExportOptions& options,
                  const ExportNames& files, ExportOutcome& outcome) {
  FileProblems& problems = outcome.fileProblems;
  FilesWritten& written = outcome.written;
  OutputOnItsWay outputs[] = {
      {CreateTextFile(kNewHandle, files.scenePath), problems.sceneFile, written.sceneFile},
      {CreateTextFile(kNewHandle, files.arrayPath), problems.arrayFile, written.arrayFile},
      {CreateTextFile(kNewHandle, files.colourMapPath), problems.colourMapFile, written.colourMapFile},
  };
  OutputOnItsWay& scene = outputs[0];
  OutputOnItsWay& array = outputs[1];
  OutputOnItsWay& colourMap = outputs[2];
  bool complete = true;
  for (OutputOnItsWay& output : outputs) {
    output.problem = output.creation.problem;
    complete &= output.problem == WriteProblem::none;
  }
  if (complete) {
    WriteSceneLines(scene.creation.file, outcome, options);
    WriteIncludeLines(ramp, plan, options, outcome, array.creation.file, colourMap.creation.file);
    for (OutputOnItsWay& output : outputs) {
      output.problem = FinishTextFile(output.creation.file);
      complete &= output.problem == WriteProblem::none;
    }
  }
  for (OutputOnItsWay& output : outputs) {
    if (complete) {
      output.problem = CloseTextFile(output.creation.file);
      output.written = output.problem == WriteProblem::none;
      continue;
    }
    if (output.creation.file != 0) DiscardTextFile(output.creation.file);
    if (output.problem == WriteProblem::none) output.problem = WriteProblem::keptWithTheOthers;
  }
}

// Reads the picture's sampled line and lets the picture go at once: only the
// samples are needed from here on.
RampSamples ReadPicture(const Text& chosen, const ExportOptions& options, ExportOutcome& outcome,
                        DecodeProgress* progress) {
  const LoadResult loaded = LoadImageFile(kNewHandle, chosen, options.sample, progress);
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
bool ReadAndPlan(const Text& chosen, const ExportNames& files, const ExportOptions& options, ExportOutcome& outcome,
                 RampSamples& ramp, ColourMapPlan& plan, ExportProgress* progress) {
  try {
    ramp = ReadPicture(chosen, options, outcome, progress);
    if (!outcome.pictureRead || outcome.lineOutside || RefuseOutputsThatAreThePicture(chosen, files, outcome))
      return false;
    if (progress != nullptr && (options.fit.tolerance || options.fit.entries)) progress->Fitting();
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

Text ColourMapFileName(const ExportNames& names) { return names.baseName + u"_cm.inc"; }

ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules, const Text& outputFolder) {
  ExportNames names;
  const bool posix = rules == PathRules::posix;
  names.directory = posix ? PosixDirectoryPart(chosenPath) : DirectoryPart(chosenPath);
  names.fileName = posix ? PosixFileNamePart(chosenPath) : FileNamePart(chosenPath);
  names.baseName = MidText(names.fileName, 1, TextLength(names.fileName) - 4);
  const Text& folder = outputFolder.empty() ? names.directory : outputFolder;
  names.arrayPath = folder + names.baseName + u".inc";
  names.colourMapPath = folder + ColourMapFileName(names);
  names.scenePath = folder + u"POV_" + names.baseName + u".pov";
  return names;
}

Text InWorkingFolder(const Text& path, const ExportOptions& options) {
  if (options.workingFolder.empty() || path.empty() || path.front() == u'/') return path;
  return options.workingFolder + path;
}

ExportNames ShownExportNames(const Text& chosenPath, const ExportOptions& options) {
  return DeriveExportNames(InWorkingFolder(chosenPath, options), options.pathRules,
                           InWorkingFolder(options.outputFolder, options));
}

ExportOutcome ExportRun(ExportDialogs& dialogs, const ExportOptions& options, ExportProgress* progress) {
  ExportOutcome outcome;
  const Text chosen = dialogs.ChooseInputFile(kDialogTitle, Text(), kDialogFilter, kInitialFilterPosition);
  if (chosen.empty()) {
    outcome.cancelled = true;
    return outcome;
  }
  outcome.names = ShownExportNames(chosen, options);
  outcome.includeTrouble = IncludeTroubleOf(outcome.names.colourMapPath);
  outcome.bareNameTrouble = IncludeTroubleOf(ColourMapFileName(outcome.names));
  // The files are opened by the names as given, which may be relative: the
  // system takes a name relative to a working folder deeper than it would
  // take as a whole path.
  const ExportNames files = DeriveExportNames(chosen, options.pathRules, options.outputFolder);

  // The picture first: one that cannot be read (a typo, a folder, damaged
  // data, an icon without pixels, a row it lacks) must not cost the user
  // earlier outputs.
  RampSamples ramp;
  ColourMapPlan plan;
  if (ReadAndPlan(chosen, files, options, outcome, ramp, plan, progress))
    WriteOutputs(ramp, plan, options, files, outcome);

  dialogs.ShowReport(kReportCaption, ReportText(outcome));
  return outcome;
}

}  // namespace huestrip
