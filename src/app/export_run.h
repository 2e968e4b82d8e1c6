#pragma once

#include <cstdint>

#include "app/export_options.h"
#include "app/ramp_samples.h"
#include "image/image_store.h"
#include "system/file_problems.h"
#include "text/text.h"

namespace huestrip {

// The two dialogs of a run. The desktop programs show real ones; the
// command-line front end and the tests answer them themselves.
class ExportDialogs {
 public:
  virtual ~ExportDialogs() = default;
  // The full path of the chosen file, or the empty text on cancel.
  virtual Text ChooseInputFile(const Text& title, const Text& defaultFile, const Text& filter,
                               std::int32_t filterPosition) = 0;
  // Blocks until the user has closed the report.
  virtual void ShowReport(const Text& caption, const Text& text) = 0;
};

struct ExportNames {
  Text directory;
  Text fileName;
  Text baseName;
  Text arrayPath;
  Text colourMapPath;
  Text scenePath;
};

// The names beside the chosen picture, split by the given system's rules,
// or in `outputFolder` when it is given (ending in a separator).
ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules = PathRules::windows,
                              const Text& outputFolder = Text());

// Whether each file was created and every byte of it reached the disk. All
// three stay false when the picture could not be read: then none was tried.
struct FilesWritten {
  bool arrayFile = false;
  bool colourMapFile = false;
  bool sceneFile = false;
};

// Why a file was not written, where the system said.
struct FileProblems {
  WriteProblem arrayFile = WriteProblem::none;
  WriteProblem colourMapFile = WriteProblem::none;
  WriteProblem sceneFile = WriteProblem::none;
};

// What a run did, for callers that report more than the message box does.
struct ExportOutcome {
  bool cancelled = false;
  ExportNames names;
  FilesWritten written;
  FileProblems fileProblems;
  bool pictureRead = false;
  LoadProblem loadProblem = LoadProblem::none;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t entries = 0;  // entries written to the colour map
  // The options' row or column is not in the picture: no file was touched.
  bool lineOutside = false;
  std::int64_t sampled = 0;  // pixels sampled, the array file's entries
  bool fitted = false;       // the colour map is a fit of the sampled pixels
  double largestDeviation = 0.0;
  bool toleranceMet = true;
  // Whether the sampled line carries a ramp; the files are written all the
  // same. `firstSample` shows the colour of a line of one colour.
  LineContent lineContent = LineContent::ramp;
  SampledPixel firstSample;
  // Memory ran out after the picture was read, in the samples or the fit:
  // no file was touched.
  bool outOfMemory = false;
};

inline constexpr char16_t kDialogTitle[] = u" open png file for color_map ";
inline constexpr char16_t kDialogFilter[] = u"png (*.png)|*.png";
inline constexpr char16_t kReportCaption[] = u"files created";

// One export: asks for the picture, reads it, writes the scene, the array and
// the colour-map file beside it (or where the options say), and shows the
// report. A picture that cannot be read leaves every output as it was; so
// does one that an output path leads to. The default options give the plain
// export.
ExportOutcome ExportRun(ExportDialogs& dialogs, const ExportOptions& options = {});

}  // namespace huestrip
