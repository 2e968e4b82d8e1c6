#pragma once

// huestrip-cli's command line: the options an export takes and the pictures
// it runs on, and the lines the options add to what the program prints.

#include <span>
#include <vector>

#include "app/export_options.h"
#include "app/export.h"
#include "text/text.h"

namespace huestrip {

enum class CliAction {
  exportPictures,
  showHelp,
  showVersion,
  usageProblem,  // `problem` names it
};

struct CliCommand {
  CliAction action = CliAction::exportPictures;
  ExportOptions options;  // outputFolder still as given, not yet checked
  std::vector<Text> pictures;
  Text problem;
};

// huestrip-cli [--srgb] [--alpha transmit|filter] [--row N | --column N |
// --line X0,Y0,X1,Y1] [--band W] [--decimals D] [--icc] [--output-dir DIR]
// [--tolerance T] [--entries N] [--delta-e E] [--name NAME] [--help] [--version]
// [--] PICTURE...; each value as the next argument or after "=".
CliCommand ParseCliArguments(const std::vector<Text>& arguments);

// What --help prints, the first line starting "usage:".
std::span<const Text> HelpLines();

// "huestrip-cli 0.1".
Text VersionLine();

// The absolute folder with its system's separator at the end, for names to
// follow: "/" on POSIX; "\" on Windows, where a folder that ends in one
// already ("C:\", "C:\out\") is taken as it is.
Text OutputFolderText(const Text& folder, PathRules rules);

// Whether the terminal shows letters beyond ASCII: "ΔE2000" or "dE2000".
enum class Letters { unicode, ascii };

// "sky.png: 14 of 600 entries, largest deviation 0.98/255" (or "largest
// ΔE2000 0.97", with the deviation after it where a tolerance bounds a
// channel too), and the warning for a bound that the entry count did not
// allow.
Text FitLine(const Text& picture, const ExportOptions& options, const ColourMapSummary& map,
             Letters letters = Letters::unicode);
Text FitShortfallLine(const Text& picture, const ExportOptions& options, const ColourMapSummary& map,
                      Letters letters = Letters::unicode);

// "sky.png: row 1 is one colour (1.000, 1.000, 1.000); --row, --column or
// --line picks another", or "... is fully transparent; ...", for a line
// that carries no ramp.
Text LineWithoutRampLine(const Text& picture, const ExportOptions& options, const ExportResult& result);

// "sky.png has no row 9 (41 x 9)".
Text MissingLineText(const Text& picture, const ExportOptions& options, const ExportResult& result);

// "sky.png: the picture's edge cuts --band 16: 9 lines averaged" (or "9 to
// 16" where the samples differ).
Text BandCutLine(const Text& picture, const ExportOptions& options, const ExportResult& result);

// "photo.jpg: has a colour profile (Display P3); --icc converts it", or with
// --icc, that the profile cannot be used.
Text ColourProfileLine(const Text& picture, const ExportOptions& options, const ExportResult& result);

}  // namespace huestrip
