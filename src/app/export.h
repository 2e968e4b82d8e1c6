#pragma once

// One export: a picture in, the POV-Ray files beside it (or where the
// options say), and a result that says what happened. Every front end calls
// Export; the studio calls its steps one by one (LoadSampledLine in
// image/picture_load.h, PlanColourMap in app/colour_map_plan.h, then
// WriteOutputText and WriteOutputFiles in app/output_files.h).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/export_options.h"
#include "app/export_progress.h"
#include "app/output_files.h"
#include "app/output_texts.h"
#include "image/colour_profile.h"
#include "image/load_problem.h"
#include "image/sampled_line.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

enum class ExportState {
  pictureUnread,    // the picture could not be read; no output was touched
  lineOutside,      // the picture lacks the chosen row or column; no output was touched
  outputIsPicture,  // an output leads to the picture itself; no output was touched
  outOfMemory,      // the picture was read, but its samples or its fit ran out of memory; no output was touched
  writtenEarlier,   // an output is one an earlier export of the same run wrote; no output was touched
  written,          // every output was tried; each says how it went
};

// What a sampled line holds for a ramp. A border, a margin or a cleared
// area gives none, which the user should hear of.
enum class LineContent {
  ramp,         // at least two colours, as written
  oneColour,    // every sample the same colour (and alpha, when it is written)
  transparent,  // every sample fully transparent
};

// What a fit made of the colour map; with `fitted` false, one entry a pixel.
struct ColourMapSummary {
  bool fitted = false;
  std::int64_t entries = 0;  // written to the colour map
  std::int64_t sampled = 0;  // pixels sampled, the array file's entries
  double largestDeviation = 0.0;  // in 1/255 of a channel
  bool toleranceMet = true;  // false: the entry count allowed no better
  bool proven = true;        // false: the entries may not be the fewest
  std::optional<double> largestDeltaE;  // of a fit within a CIEDE2000 bound
};

// An output an earlier export of the same run wrote, and the picture it was
// written for, as the run named it.
struct EarlierOutput {
  OutputKind kind = OutputKind::colourMap;
  Text picture;
};

struct PictureSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The sampled line as the files show it; the files are written all the
// same when it carries no ramp.
struct LineRead {
  std::int64_t index = 0;  // the row or column
  // Alpha counts only when it is written. The first sample's red, green and
  // blue, 0 to 255, name the colour of a line of one colour.
  LineContent content = LineContent::ramp;
  std::array<int, 3> firstColour{};
  // Lines a band averaged, fewest and most: fewer than the band where the
  // picture's edge cut it.
  std::int64_t fewestAveraged = 1;
  std::int64_t mostAveraged = 1;
};

// The colour profile the picture carries, and whether the export turned the
// colours into sRGB with it.
struct ProfileRead {
  std::optional<Text> description;  // none: the picture carries no profile
  ProfileFit fit = ProfileFit::none;  // whether --icc can use it, and if not why
  bool applied = false;
};

// What was read of the picture. The size and the line's index are known
// also for a picture without the line; 0 for one that could not be read.
struct PictureRead {
  PictureProblem problem;  // why the picture was not read
  PictureSize size;
  LineRead line;
  ProfileRead profile;
};

// What the fits made of the colour maps: POV-Ray's (3.7 or 3.8), and each
// chosen format's own.
struct MapsFitted {
  ColourMapSummary colourMap;
  std::array<ColourMapSummary, kFormatCount> formats{};

  const ColourMapSummary& Of(OutputFormat format) const { return formats[static_cast<std::size_t>(format)]; }
};

// How the scene includes the colour map. `wholePath` is why POV-Ray 3.7
// could not open the colour map's whole path; when it could not, the scene
// includes the file by its bare name, which opens when POV-Ray runs in the
// scene's folder, unless that name has trouble of its own (`bareName`).
// Where the whole path holds letters beyond ASCII but its folder has a
// short form of 8.3 names (Windows) and the file's name is plain,
// `shortPath` is the path the scene includes instead, which opens from any
// folder.
struct IncludeForm {
  IncludeTrouble wholePath = IncludeTrouble::none;
  IncludeTrouble bareName = IncludeTrouble::none;
  Text shortPath;
};

// What became of each output, in the order of kOutputFiles.
struct FilesWritten {
  bool tried = false;  // every chosen output was tried
  // Each output's problem; isThePicture for every one when the export was
  // refused for it.
  std::array<WriteProblem, kOutputCount> problems{};
  // Which outputs the options' formats write: POV-Ray's three unless
  // --format says otherwise.
  std::array<bool, kOutputCount> chosen{true, true, true};
  FormatSet formats;

  // Whether every output is in place; false when none was tried.
  bool AllWritten() const;
  WriteProblem ProblemOf(OutputKind kind) const { return problems[static_cast<std::size_t>(kind)]; }
  bool Chosen(OutputKind kind) const { return chosen[static_cast<std::size_t>(kind)]; }
  bool Written(OutputKind kind) const { return tried && Chosen(kind) && ProblemOf(kind) == WriteProblem::none; }
};

// The values each step of an export gives, as far as it came: `read` once
// the picture was read (its size and line index also when it lacks the
// line), `maps` and `files` (with `files.tried`) when state is written.
struct ExportResult {
  ExportState state = ExportState::pictureUnread;
  ExportNames names;
  EarlierOutput earlier;  // for writtenEarlier
  PictureRead read;
  MapsFitted maps;
  IncludeForm include;
  FilesWritten files;
};

// What the exports of one run (a batch of pictures) have written, as its
// caller keeps it, so that a later picture of the run (sky.png, then
// sky.jpg) does not replace an earlier one's files: the user would lose the
// first export without a word.
class EarlierOutputs {
 public:
  virtual ~EarlierOutputs() = default;
  // The first output of `names` that an earlier export of the run wrote.
  virtual std::optional<EarlierOutput> EarlierOf(const ExportNames& names) const = 0;
};

// Reads the picture's chosen line and, when it has one and no output is the
// picture itself, writes every output. A picture that cannot be read leaves
// every output as it was. The picture and the outputs are opened by the
// names as given; the result's names are those the texts use (in the
// options' working folder). The default options give the plain export.
// `progress`, when not null, hears how far the work has come; with `run`,
// an output an earlier export of the run wrote is left alone, and so is the
// picture.
ExportResult Export(const Text& picture, const ExportOptions& options, FileSystem& files,
                    ExportProgress* progress = nullptr, const EarlierOutputs* run = nullptr);

// Judges the line as the files will show it.
// `wholeValues`: the files write whole 16-bit values (more decimals than 3),
// not their high byte.
LineContent JudgeLine(const SampledLine& line, bool alphaWritten, bool wholeValues = false);

// The desktop programs' open-file dialog and report box.
inline constexpr char16_t kDialogTitle[] = u" open png file for color_map ";
// Every kind of picture the loader reads first, then the PNG filter of old,
// then everything (a picture's kind is told by its content, not its name):
// "Pictures|*.png;...|png (*.png)|*.png|All files|*".
Text DialogFilter();
inline constexpr std::int32_t kInitialFilterPosition = 0;
inline constexpr char16_t kReportCaption[] = u"files created";

}  // namespace huestrip
