#pragma once

// Everything the studio asks of the export core, in one place: decoding a
// picture whole or one line of it, the colour-map plan and its written
// lines, the export itself and the wording of its problems. The studio's
// other files call only these.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/export_options.h"
#include "app/outcome_messages.h"
#include "app/output_files.h"
#include "app/written_map.h"
#include "image/load_problem.h"
#include "image/sample_choice.h"
#include "image/sample_points.h"
#include "image/sampled_line.h"
#include "system/file_system.h"
#include "studio/studio_picture.h"
#include "text/text.h"

namespace huestrip {

// What a background load reports and obeys: the share of rows decoded so
// far (0 to 1) and a request to give up.
struct LoadControl {
  std::atomic<double> progress{0.0};
  std::atomic<bool> cancelled{false};
};

struct PictureLoad {
  PictureProblem problem;
  bool cancelled = false;
  StudioPicture picture;  // when problem is none and not cancelled
  // The exact line the load was asked for, when the decoder's rows could
  // give it on the way, with the options it was read for.
  struct TakenLine {
    SampledLine line;
    ExportOptions options;
  };
  std::optional<TakenLine> line;
};

// Hears, on the decoding thread, of the line a load samples as soon as the
// rows it needs are decoded (a row alone, from a decoder of rows from the
// top): the line the load will give unless the rest of the picture changes
// what is known of it (its alpha, its profile), so that it can be fitted
// while the rest is decoded; and the picture as far as it is known then,
// its size, kind and profile, without its pixels.
using EarlyLine = std::function<void(SampledLine line, StudioPicture shape)>;

// Decodes the whole picture, or for a large one its reduced copy, through
// the same decoders the export uses; with `lineOptions`, the same decode
// samples their line as the export reads it, so that a reduced picture needs
// no second pass over its file for its first strips.
PictureLoad DecodeStudioPicture(const Text& path, FileSystem& files, LoadControl& control,
                                const PictureLimits& limits = {},
                                const std::optional<ExportOptions>& lineOptions = std::nullopt,
                                const EarlyLine& early = nullptr);

// The same pixels, size, alpha, depth, band counts and profile.
bool SameLine(const SampledLine& a, const SampledLine& b);

struct StudioLine {
  PictureProblem problem;
  SampledLine line;
};

// The exact line, decoded again from the file as the export decodes it.
StudioLine DecodeStudioLine(const Text& path, const SampleChoice& choice, FileSystem& files);
// The same with the band, the colour profile and the band's light the
// options give.
StudioLine DecodeStudioLineWith(const Text& path, const ExportOptions& options, FileSystem& files);

// One line of a picture kept whole, as the export samples it: a row left to
// right, a column from the bottom up; nothing for a reduced copy or a
// straight line.
SampledLine SampleKeptLine(const StudioPicture& picture, const SampleChoice& choice);

// The line the options name, from the pixels of a picture kept whole with
// 8-bit channels, as DecodeStudioLineWith reads it from the file: a row or a
// column, or a band or a straight line through the export's own band
// sampler, with the picture's colour profile applied where the options ask.
SampledLine SampleKeptPicture(const StudioPicture& picture, const ExportOptions& options);

// For a reduced copy, the row or column of the copy nearest the line: a
// preview with one pixel for each kept one, while the exact line is read.
SampledLine SampleReducedLine(const StudioPicture& picture, const SampleChoice& choice);

struct WrittenMap {
  ColourMapValues written;  // the colour map's entries, each number as the export writes it
  std::int64_t entries = 0;
  bool fitted = false;
  bool toleranceMet = true;
  // The program the map is for, and whether it blends in linear light.
  OutputFormat format = OutputFormat::pov;
  bool linearLight = false;
  // POV-Ray 3.8's map asks to blend as the values are stored.
  bool blendAsStored = false;
  // For a program other than POV-Ray, its whole file, one line after another.
  Text fileText;
};

// The colour map the export of the picture would write for this line and
// these options, for the first program the options name: fitted in its
// blending space and held to its limit, with the colours its file writes.
WrittenMap PlanWrittenMap(const Text& picture, const SampledLine& line, const ExportOptions& options);

// The map as its program blends it, for the strips.
WrittenColourMap BlendedColourMap(const WrittenMap& map);

// For POV-Ray, "color_map {", the entry lines and "}", one a line, for a
// scene; for another program its file's text.
Text ColourMapBlockText(const WrittenMap& map);

// The names of the files an export of the picture writes, in the order the
// report gives them: for POV-Ray colour map, array and scene.
std::vector<Text> OutputPaths(const Text& picture, const ExportOptions& options);

struct StudioExport {
  bool pictureRead = false;
  Text pictureReason;            // why the picture could not be read
  std::vector<Text> reportEntries;   // the report: one line a file, written or not
  std::vector<Text> notes;       // why a file was not written, what POV-Ray 3.7 will refuse, a flat line
};

// The export of huestrip-cli with the same options, files and all.
StudioExport RunStudioExport(const Text& picture, const ExportOptions& options, FileSystem& files);


}  // namespace huestrip
