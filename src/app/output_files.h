#pragma once

// The files an export writes, as one table: each row is one file, with its
// name, the writer of its text and its place in the report. Everything that
// treats "the files" (naming, the check that no output is the picture, the
// writing, the report, huestrip-cli's messages) walks this table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/colour_map_plan.h"
#include "app/export_options.h"
#include "app/output_texts.h"
#include "fileout/text_file.h"
#include "image/sampled_line.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// The three POV-Ray files (for 3.7 or 3.8), then one file for each other
// program.
enum class OutputKind { array, colourMap, scene, svg, css, ggr, blender, cpt, mpl };
inline constexpr std::size_t kOutputCount = 9;

struct ExportNames {
  Text picture;  // the picture's path, as the names were derived from it
  Text directory;
  Text fileName;
  Text baseName;
  // Each output's path, in the order of kOutputFiles.
  std::array<Text, kOutputCount> paths;

  const Text& PathOf(OutputKind kind) const { return paths[static_cast<std::size_t>(kind)]; }
  Text& PathOf(OutputKind kind) { return paths[static_cast<std::size_t>(kind)]; }
  // The output's name without its folder: "sky_cm.inc".
  Text FileNameOf(OutputKind kind) const;
};

// The names beside the chosen picture, split by the given system's rules,
// or in `outputFolder` when it is given (with or without a separator at its
// end).
ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules = kSystemPathRules,
                              const Text& outputFolder = Text());

// An output folder with its system's separator at the end, for names to
// follow: "/" on POSIX; "\" on Windows, where a folder that ends in one
// already ("C:\", "C:\out\") is taken as it is.
Text OutputFolderText(const Text& folder, PathRules rules);

// Each output's path, in the order of kOutputFiles.
using OutputPathSet = std::array<Text, kOutputCount>;

// An export's names, derived once from the picture as given: the names the
// texts and the report use, a relative one named from the options' working
// folder, and each output's path as the system opens it, the name as given:
// the system takes a name relative to a working folder deeper than it
// would take as a whole path.
struct OutputNames {
  ExportNames shown;
  OutputPathSet opened;
};

OutputNames NameOutputs(const Text& picture, const ExportOptions& options);

// What the output texts are made of. `plan` is POV-Ray's; `plans`, when
// given, holds each chosen format's own.
struct ExportContent {
  const ExportNames& names;
  const SampledLine& line;
  const ColourMapPlan& plan;
  const ExportOptions& options;
  const FormatPlans* plans = nullptr;
  // The colour map's path as the scene includes it, where the rule of old
  // (its whole path, or its bare name) does not give one POV-Ray 3.7 opens:
  // the folder's short form and the name. Empty: the rule of old.
  Text shortIncludePath = {};

  const ColourMapPlan& PlanOf(OutputFormat format) const {
    return plans != nullptr ? plans->Of(format) : plan;
  }
};

// Where the lines of an output text go: a file, or a text on screen.
class TextTarget {
 public:
  virtual ~TextTarget() = default;
  virtual void Put(std::u16string_view text) = 0;
  // A line that names a file: a file writes it in the bytes the system names
  // the file with, so that it names the file whatever the locale.
  virtual void PutFileName(std::u16string_view text) { Put(text); }
};

struct OutputFile {
  OutputKind kind;
  // The formats that write this file: POV-Ray's three for 3.7 and 3.8.
  FormatSet formats;
  // The encoding of the text's lines: the POV-Ray files in the system's
  // narrow one, as ever; the others in UTF-8, as their programs read them.
  TextEncoding encoding;
  // The file's name is namePrefix + the base name + nameSuffix.
  const char16_t* namePrefix;
  const char16_t* nameSuffix;
  // The report's line for the file starts with this label.
  const char16_t* reportLabel;
  int reportRank;  // the report lists the files by this, from 0
  void (*writeText)(const ExportContent& content, TextTarget& out);
};

// In the order the files are written and huestrip-cli names them.
extern const std::array<OutputFile, kOutputCount> kOutputFiles;

const OutputFile& OutputFileOf(OutputKind kind);

// Whether the options' formats write the file.
bool IsOutputChosen(OutputKind kind, const ExportOptions& options);

// One output's text, line by line, as WriteOutputFiles writes it.
void WriteOutputText(OutputKind kind, const ExportContent& content, TextTarget& out);

// One output's text as a value: the units of every line, one after another.
struct OutputText {
  Text units;
  std::vector<std::size_t> textEnds;  // where each line's units end

  std::size_t TextCount() const { return textEnds.size(); }
  std::u16string_view TextAt(std::size_t index) const;
};

OutputText MakeOutputText(OutputKind kind, const ExportContent& content);

// The colour map's entries, each number exactly as the colour-map file
// writes it.
ColourMapValues WrittenColourMapValues(const ExportContent& content);

// Writes every output, all or nothing: the files are made, written and
// brought to the disk complete, and only then does any of them replace its
// old file, so that the scene never includes files of another export. When
// one cannot be made or finished, every old file stays as it was; that one
// gives its reason and the others keptWithTheOthers. When one cannot take
// its old file's place, the ones after it are not tried and those before it
// are put back (keptWithTheOthers); one the system cannot put back stays in
// place (none). The files are opened at `paths` (the names as given, which
// may be relative), the texts name them as `content.names` says. Gives each
// one's problem in the table's order, none when it is in place.
std::array<WriteProblem, kOutputCount> WriteOutputFiles(const ExportContent& content, const OutputPathSet& paths,
                                                        FileSystem& files);

}  // namespace huestrip
