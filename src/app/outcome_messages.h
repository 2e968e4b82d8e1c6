#pragma once

// What went wrong in an export and what POV-Ray 3.7 will refuse of what it
// wrote, as lines for people: huestrip-cli writes them on standard error
// after its name, the desktop programs in their report. Names stand in them
// as they are; huestrip-cli escapes the control characters of each line.

#include <cstdint>
#include <vector>

#include "app/export.h"
#include "text/text.h"

namespace huestrip {

// Why a file could not be read ("no such file").
Text ReadProblemText(ReadProblem problem);

// Why a picture gave no image ("damaged picture data", or why its file could
// not be read).
Text LoadProblemText(PictureProblem problem);

// Why a file was not written, after ": ", or nothing when the system gave
// no reason ("": no such folder").
Text WriteProblemText(WriteProblem problem);

// The picture that could not be read, or each file that was not written,
// with its reason: "sky.inc: could not be written: no such folder".
std::vector<Text> ProblemMessages(ExportState state, PictureProblem problem, const FilesWritten& files,
                                  const ExportNames& names);

// "warning: ..." for a colour map POV-Ray 3.7 refuses for its length and for
// an include path it cannot open.
std::vector<Text> PovRayWarnings(const FilesWritten& files, const ColourMapSummary& colourMap,
                                 const IncludeForm& include, const ExportNames& names);

// "warning: ...": the colour map's identifier keeps nothing of a name
// beyond ASCII, so two such pictures clash in one scene; --name helps.
// Nothing when a name was chosen or the identifier says enough.
std::vector<Text> IdentifierWarnings(const FilesWritten& files, const ExportNames& names, const ExportOptions& options);

// "row 1", "column 3", "line 0,4,90,60": the sampled line, as messages name
// it.
Text SampledLineText(const ExportOptions& options, std::int64_t lineIndex);

// "pixel 50,3": the first end of a straight line that a picture of this
// size lacks.
Text MissingEndText(const SampleChoice& sample, std::int64_t width, std::int64_t height);

// "the picture's edge cuts --band 16: 9 lines averaged" (or "9 to 16" where
// the samples differ).
Text BandCutText(const ExportOptions& options, const LineRead& line);

// Whom a text is for: huestrip-cli's user, who is told its options, or a
// window's, who is told the control.
enum class Wording { commandLine, window };

// Why a profile that does not fit the picture cannot be used: "it is for
// CMYK colours"; empty for one that fits, or none.
Text ProfileFitReason(ProfileFit fit);

// "has a colour profile (Display P3); --icc converts it" for a profile that
// fits the picture, "... that --icc cannot use: it is for CMYK colours" for
// one that does not, or with --icc, that the profile cannot be used and why.
// Worded for a window, the control stands where the option does: "tick
// “Colour profile to sRGB” to apply it".
Text ColourProfileText(const ExportOptions& options, const ProfileRead& profile,
                       Wording wording = Wording::commandLine);

// What a line without a ramp holds: "row 1 is one colour (0.500, 0.500,
// 0.500)" or "... is fully transparent".
Text LineContentText(const ExportOptions& options, const LineRead& line);

// Whether the terminal shows letters beyond ASCII: "ΔE2000" or "dE2000".
enum class Letters { unicode, ascii };

// "sky.png: 14 of 600 entries, largest deviation 0.98/255" (or "largest
// ΔE2000 0.97", with the deviation after it where a tolerance bounds a
// channel too), and the warning for a bound that the entry count did not
// allow.
Text FitMessage(const Text& picture, const ExportOptions& options, const ColourMapSummary& map,
             Letters letters = Letters::unicode);
Text FitShortfallWarning(const Text& picture, const ExportOptions& options, const ColourMapSummary& map,
                      Letters letters = Letters::unicode);

// "sky.svg: 14 of 600 entries, largest deviation 0.98/255" for each file of
// another program than POV-Ray that a fit shortened, named as the picture
// is (beside it, or in the output folder);
// "sky_blender.py: Blender takes at most 32 elements; 32 of 600 entries, ..."
// where the program's limit did.
std::vector<Text> FormatFitMessages(const FilesWritten& files, const MapsFitted& maps, const Text& picture,
                                    const ExportOptions& options, Letters letters = Letters::unicode);

// "sky.png: row 1 is one colour (1.000, 1.000, 1.000); --row, --column or
// --line picks another", or "... is fully transparent; ...", for a line
// that carries no ramp.
Text LineWithoutRampMessage(const Text& picture, const ExportOptions& options, const LineRead& line);

// "sky.png has no row 9 (41 x 9)".
Text MissingLineMessage(const Text& picture, const ExportOptions& options, const PictureRead& read);

// "sky.png has no pixel 900,10 (800 x 600)": the first end of a straight
// line that a picture of this size lacks, as huestrip-cli and the studio
// word it.
Text MissingEndMessage(const Text& picture, const SampleChoice& sample, std::int64_t width, std::int64_t height);

// "sky.png: the picture's edge cuts --band 16: 9 lines averaged" (or "9 to
// 16" where the samples differ).
Text BandCutMessage(const Text& picture, const ExportOptions& options, const LineRead& line);

// "photo.jpg: has a colour profile (Display P3); --icc converts it", or with
// --icc, that the profile cannot be used.
Text ColourProfileMessage(const Text& picture, const ExportOptions& options, const ProfileRead& profile);

// Every line huestrip-cli writes on standard error after one export, in
// order: the line the picture lacks, or a line without a ramp, what a fit
// kept, what went wrong and what POV-Ray 3.7 will refuse. The options' lines
// name the picture as given, the others by its path in the result's names.
std::vector<Text> ExportMessages(const ExportResult& result, const Text& picture, const ExportOptions& options,
                                     Letters letters);

// The report, one line a file (the colour map first), and a line for a
// picture that could not be read.
std::vector<Text> ReportEntries(ExportState state, const FilesWritten& files, const ExportNames& names);

// The report as the desktop programs show it: each line ends in a blank
// and CR.
Text ReportText(ExportState state, const FilesWritten& files, const ExportNames& names);


}  // namespace huestrip
