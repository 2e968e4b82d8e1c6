#include "app/output_files.h"

#include <algorithm>
#include <optional>

#include "app/output_texts.h"
#include "fileout/text_file.h"
#include "text/path_text.h"

namespace huestrip {
namespace {

constexpr TextEncoding kEncoding = TextEncoding::systemNarrow;

void WriteHeader(const ExportNames& names, LineTarget& lines) {
  lines.Line(GeneratorCommentLine());
  lines.Line(PictureCommentLine(names.fileName));
  lines.Line(SignatureCommentLine());
}

DeclaredNames DeclaredNamesOf(const ExportContent& content) {
  return DeclaredNamesFor(content.names.baseName, content.options.name);
}

// One colour text serves each pixel's line; the two texts are reused, so
// that a line costs no allocation.
class EntryTexts {
 public:
  EntryTexts(const SampledLine& sampled, const ExportOptions& options) : bitDepth_(sampled.bitDepth), options_(options) {}

  std::u16string_view Colour(const LinePixel& pixel) {
    colour_.clear();
    AppendChannelsText(colour_, {pixel.red, pixel.green, pixel.blue, pixel.alpha}, bitDepth_, options_.channelDecimals,
                       options_.colourSpace, options_.alpha);
    return colour_;
  }
  std::u16string_view Colour(const std::array<std::int32_t, 4>& thousandths) {
    colour_.clear();
    AppendThousandthsColourText(colour_, thousandths, options_.colourSpace, options_.alpha);
    return colour_;
  }
  Text& Line() {
    line_.clear();
    return line_;
  }

 private:
  int bitDepth_;
  const ExportOptions& options_;
  Text colour_;
  Text line_;
};

void WriteArrayText(const ExportContent& content, LineTarget& lines) {
  const SampledLine& sampled = content.line;
  const DeclaredNames declared = DeclaredNamesOf(content);
  WriteHeader(content.names, lines);
  lines.Line(ImageMapLine(sampled.width, sampled.height));
  lines.Line(Text());
  lines.Line(CountXLine(declared, sampled.width));
  lines.Line(CountYLine(declared, sampled.height));
  lines.Line(ArrayDeclarationLine(declared, sampled.line, static_cast<std::int64_t>(sampled.pixels.size())));
  EntryTexts texts(sampled, content.options);
  for (std::size_t index = 0; index < sampled.pixels.size(); ++index) {
    const std::u16string_view colour = texts.Colour(sampled.pixels[index]);
    Text& line = texts.Line();
    AppendArrayEntryLine(line, declared.array, static_cast<std::int64_t>(index), colour);
    lines.Line(line);
  }
}

// Every sampled pixel, or those the plan keeps, at its ramp position.
void WriteColourMapText(const ExportContent& content, LineTarget& lines) {
  const SampledLine& sampled = content.line;
  WriteHeader(content.names, lines);
  lines.Line(ColourMapDeclarationLine(DeclaredNamesOf(content).colourMap));
  lines.Line(ColourMapOpeningLine());
  EntryTexts texts(sampled, content.options);
  const auto count = static_cast<std::int64_t>(sampled.pixels.size());
  std::size_t nextKept = 0;
  for (std::int64_t index = 0; index < count; ++index) {
    if (!KeepsPixel(content.plan, index, nextKept)) continue;
    // A fitted entry takes the colour the fit chose for it.
    const std::u16string_view colour =
        content.plan.everyPixel || content.plan.keptColours.size() != content.plan.kept.size()
            ? texts.Colour(sampled.pixels[static_cast<std::size_t>(index)])
            : texts.Colour(content.plan.keptColours[nextKept - 1]);
    Text& line = texts.Line();
    AppendColourMapEntryLine(line, RampPosition(index, count), content.plan.positionDecimals, colour);
    lines.Line(line);
  }
  lines.Line(ColourMapClosingLine());
}

void WriteSceneText(const ExportContent& content, LineTarget& lines) {
  const ExportNames& names = content.names;
  const Text colourMap = DeclaredNamesOf(content).colourMap;
  const bool srgb = content.options.colourSpace == ColourSpace::srgb;
  if (srgb) {
    lines.Line(SceneVersionLine());
    lines.Line(AssumedGammaLine());
  }
  lines.Line(BackgroundLine());
  // The colour map by its whole path where POV-Ray 3.7 can open that,
  // otherwise by its bare name.
  const bool wholePath = IncludeTroubleOf(names.PathOf(OutputKind::colourMap)) == IncludeTrouble::none;
  const Text included = wholePath ? names.PathOf(OutputKind::colourMap) : names.FileNameOf(OutputKind::colourMap);
  // No name may end the include's string and put the rest of it in the
  // scene as code.
  if (IncludeTroubleOf(included) == IncludeTrouble::endsTheString) lines.Line(UnwritableIncludeLine());
  else lines.FileNameLine(IncludeLine(included));
  lines.Line(PanelLine());
  lines.Line(srgb ? SrgbPanelObjectLine(colourMap) : PanelObjectLine(colourMap));
  lines.Line(CameraLine());
}

class FileLines final : public LineTarget {
 public:
  explicit FileLines(TextFile& file) : file_(file) {}
  void Line(std::u16string_view line) override { file_.WriteTextLine(line, kEncoding); }
  void FileNameLine(std::u16string_view line) override { file_.WriteTextLine(line, TextEncoding::fileName); }

 private:
  TextFile& file_;
};

class CollectedLines final : public LineTarget {
 public:
  explicit CollectedLines(OutputText& text) : text_(text) {}
  void Line(std::u16string_view line) override {
    text_.units.append(line);
    text_.lineEnds.push_back(text_.units.size());
  }

 private:
  OutputText& text_;
};

}  // namespace

constexpr std::array<OutputFile, kOutputCount> kOutputFiles = {{
    {OutputKind::array, u"", u".inc", u"map array :  ", 1, &WriteArrayText},
    {OutputKind::colourMap, u"", u"_cm.inc", u"color map :  ", 0, &WriteColourMapText},
    {OutputKind::scene, u"POV_", u".pov", u"POV file  :   ", 2, &WriteSceneText},
}};

// A row's place is its kind's number: names, problems and the report are
// kept in the table's order.
static_assert([] {
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at)
    if (static_cast<std::size_t>(kOutputFiles[at].kind) != at) return false;
  return true;
}());

const OutputFile& OutputFileOf(OutputKind kind) { return kOutputFiles[static_cast<std::size_t>(kind)]; }

Text ExportNames::FileNameOf(OutputKind kind) const {
  const OutputFile& output = OutputFileOf(kind);
  return output.namePrefix + baseName + output.nameSuffix;
}

namespace {

// A relative path as the texts name it: in the options' working folder.
Text InWorkingFolder(const Text& path, const ExportOptions& options) {
  if (options.workingFolder.empty() || path.empty() || path.front() == u'/') return path;
  return options.workingFolder + path;
}

}  // namespace

Text OutputFolderText(const Text& folder, PathRules rules) {
  if (rules == PathRules::posix) return !folder.empty() && folder.back() == u'/' ? folder : folder + u"/";
  // A slash at the end, which Windows takes too, becomes the backslash that
  // the names are joined with.
  Text joined = folder;
  if (!joined.empty() && joined.back() == u'/') joined.pop_back();
  return !joined.empty() && joined.back() == u'\\' ? joined : joined + u'\\';
}

ExportNames ShownExportNames(const Text& chosenPath, const ExportOptions& options) {
  return DeriveExportNames(InWorkingFolder(chosenPath, options), options.pathRules,
                           InWorkingFolder(options.outputFolder, options));
}

ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules, const Text& outputFolder) {
  ExportNames names;
  names.picture = chosenPath;
  const bool posix = rules == PathRules::posix;
  names.directory = posix ? PosixDirectoryPart(chosenPath) : DirectoryPart(chosenPath);
  names.fileName = posix ? PosixFileNamePart(chosenPath) : FileNamePart(chosenPath);
  names.baseName = MidText(names.fileName, 1, TextLength(names.fileName) - 4);
  const Text folder = outputFolder.empty() ? names.directory : OutputFolderText(outputFolder, rules);
  for (const OutputFile& output : kOutputFiles)
    names.PathOf(output.kind) = folder + names.FileNameOf(output.kind);
  return names;
}

void WriteOutputText(OutputKind kind, const ExportContent& content, LineTarget& lines) {
  OutputFileOf(kind).writeText(content, lines);
}

std::u16string_view OutputText::Line(std::size_t index) const {
  const std::size_t start = index == 0 ? 0 : lineEnds[index - 1];
  return std::u16string_view(units).substr(start, lineEnds[index] - start);
}

OutputText MakeOutputText(OutputKind kind, const ExportContent& content) {
  OutputText text;
  CollectedLines lines(text);
  WriteOutputText(kind, content, lines);
  return text;
}

std::array<WriteProblem, kOutputCount> WriteOutputFiles(const ExportContent& content, const ExportNames& paths,
                                                        FileSystem& files) {
  std::array<WriteProblem, kOutputCount> problems{};
  std::array<std::optional<TextFile>, kOutputCount> made;
  bool complete = true;
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at) {
    TextFileCreation created = CreateTextFile(files, paths.PathOf(kOutputFiles[at].kind));
    problems[at] = created.problem;
    made[at] = std::move(created.file);
    complete &= made[at].has_value();
  }
  // Every file is written and finished, so that each says its own problem.
  for (std::size_t at = 0; complete && at < kOutputFiles.size(); ++at) {
    FileLines lines(*made[at]);
    kOutputFiles[at].writeText(content, lines);
  }
  for (std::size_t at = 0; complete && at < kOutputFiles.size(); ++at) problems[at] = made[at]->FinishTextFile();
  complete = complete && std::all_of(problems.begin(), problems.end(),
                                     [](WriteProblem problem) { return problem == WriteProblem::none; });
  if (!complete) {
    for (std::size_t at = 0; at < kOutputFiles.size(); ++at) {
      if (problems[at] == WriteProblem::none) problems[at] = WriteProblem::keptWithTheOthers;
      made[at].reset();  // a file not closed is dropped, and its old one stays
    }
    return problems;
  }
  // The files take their places one after another; the first that cannot
  // stops the others, and those already in place are put back where the
  // system kept their old files. One that cannot be put back stays new, and
  // its problem says so: none.
  std::size_t placed = 0;
  while (placed < kOutputFiles.size() && (problems[placed] = made[placed]->PlaceTextFile()) == WriteProblem::none)
    ++placed;
  const bool allPlaced = placed == kOutputFiles.size();
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at) {
    if (allPlaced) problems[at] = made[at]->CloseTextFile();
    else if (at < placed) problems[at] = made[at]->PutBackTextFile() ? WriteProblem::keptWithTheOthers : WriteProblem::none;
    else if (at > placed) problems[at] = WriteProblem::keptWithTheOthers;
    made[at].reset();
  }
  return problems;
}

}  // namespace huestrip
