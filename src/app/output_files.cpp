#include "app/output_files.h"

#include <algorithm>
#include <optional>

#include "app/format_writers.h"
#include "app/ramp_position.h"
#include "app/output_texts.h"
#include "fileout/text_file.h"
#include "text/path_text.h"

namespace huestrip {
namespace {

// Used for every line except the scene's include line, which goes through FileNameLine in the
// encoding of file names.
constexpr TextEncoding kEncoding = TextEncoding::systemNarrow;

void WriteHeader(const ExportNames& names, TextTarget& out) {
  out.Put(GeneratorCommentText());
  out.Put(PictureCommentText(names.fileName));
  out.Put(SignatureCommentText());
}

// All three writers take their identifiers from here, so the scene refers to the colour map by the
// same name that the colour-map file declares.
DeclaredNames DeclaredNamesOf(const ExportContent& content) {
  return DeclaredNamesFor(content.names.baseName, content.options.name);
}

// One colour text serves each pixel's line; the two texts are reused, so
// that a line costs no allocation.
class EntryTexts {
 public:
  // The options are kept by reference and must outlive this object; of the sampled line only the
  // bit depth is copied.
  EntryTexts(const SampledLine& sampled, const ExportOptions& options) : bitDepth_(sampled.bitDepth), options_(options) {}

  std::u16string_view Colour(const LinePixel& pixel) {
    colour_.clear();
    AppendChannelsText(colour_, {pixel.red, pixel.green, pixel.blue, pixel.alpha}, bitDepth_, options_.channelDecimals,
                       options_.colourSpace, options_.alpha);
    return colour_;
  }
  Text& Entry() {
    entry_.clear();
    return entry_;
  }

 private:
  int bitDepth_;
  const ExportOptions& options_;
  Text colour_;
  Text entry_;
};

void WriteArrayText(const ExportContent& content, TextTarget& out) {
  const SampledLine& sampled = content.line;
  const DeclaredNames declared = DeclaredNamesOf(content);
  WriteHeader(content.names, out);
  out.Put(ImageMapText(sampled.width, sampled.height));
  out.Put(Text());
  out.Put(CountXText(declared, sampled.width));
  out.Put(CountYText(declared, sampled.height));
  out.Put(ArrayDeclarationText(declared, sampled.line, static_cast<std::int64_t>(sampled.pixels.size())));
  EntryTexts texts(sampled, content.options);
  for (std::size_t index = 0; index < sampled.pixels.size(); ++index) {
    const std::u16string_view colour = texts.Colour(sampled.pixels[index]);
    Text& entry = texts.Entry();
    AppendArrayEntryText(entry, declared.array, static_cast<std::int64_t>(index), colour);
    out.Put(entry);
  }
}

bool ForPovRay38(const ExportContent& content) { return content.options.formats.Has(OutputFormat::pov38); }

const ColourMapPlan& ColourMapPlanOf(const ExportContent& content) {
  return content.PlanOf(ForPovRay38(content) ? OutputFormat::pov38 : OutputFormat::pov);
}

ColourMapForm ColourMapFormOf(const ExportContent& content) {
  return {content.options.colourSpace, content.options.alpha, ColourMapPlanOf(content).positionDecimals,
          std::max(content.options.channelDecimals, kPlainChannelDecimals)};
}

// Every sampled pixel, or those the plan keeps, at its ramp position, each
// number in the units its text is written in: a fitted entry with the
// colour the fit chose for it, the others with their pixels' own, to three
// decimals of their 8 bits or, with more, the whole value over its range.
// The positions and those whole values are the double's exact value
// rounded half to even, as FormatFixed rounds it.
template <typename Visit>
void ForEachColourMapEntry(const ExportContent& content, Visit visit) {
  const SampledLine& sampled = content.line;
  const ColourMapPlan& plan = ColourMapPlanOf(content);
  const ColourMapForm form = ColourMapFormOf(content);
  const bool withAlpha = form.alpha != AlphaOutput::none;
  const bool chosenColours = !plan.everyPixel && plan.keptColours.size() == plan.kept.size();
  const auto top = static_cast<std::uint32_t>((1u << sampled.bitDepth) - 1);
  const bool eightBits = form.channelDecimals == kPlainChannelDecimals;
  const auto fraction = [&](std::uint32_t value) -> std::int64_t {
    return WrittenRampPosition(static_cast<double>(value) / top, form.channelDecimals);
  };
  const auto channel = [&](std::uint16_t value) -> std::int64_t {
    return eightBits ? ChannelThousandths(EightBitChannel(value, sampled.bitDepth)) : fraction(value);
  };
  const auto count = static_cast<std::int64_t>(sampled.pixels.size());
  std::size_t nextKept = 0;
  ColourMapEntry entry;
  for (std::int64_t index = 0; index < count; ++index) {
    if (!KeepsPixel(plan, index, nextKept)) continue;
    entry.position = WrittenRampPosition(RampPosition(index, count), form.positionDecimals);
    if (chosenColours) {
      const std::array<std::int32_t, 4>& kept = plan.keptColours[nextKept - 1];
      for (std::size_t at = 0; at < 4; ++at) entry.channels[at] = withAlpha || at < 3 ? std::clamp(kept[at], 0, 1000) : 0;
    } else {
      const LinePixel& pixel = sampled.pixels[static_cast<std::size_t>(index)];
      entry.channels = {channel(pixel.red), channel(pixel.green), channel(pixel.blue), 0};
      // Transmit and filter are the alpha's complement.
      if (withAlpha)
        entry.channels[3] = eightBits ? ChannelThousandths(255 - EightBitChannel(pixel.alpha, sampled.bitDepth))
                                      : fraction(top - pixel.alpha);
    }
    visit(entry);
  }
}

void WriteColourMapText(const ExportContent& content, TextTarget& out) {
  WriteHeader(content.names, out);
  out.Put(ColourMapDeclarationText(DeclaredNamesOf(content).colourMap));
  out.Put(ColourMapOpeningText());
  // POV-Ray 3.8 blends srgb entries as the picture stores them when the map
  // asks; left alone it would blend them in linear light, as 3.7 does.
  if (ForPovRay38(content) && content.options.colourSpace == ColourSpace::srgb && !content.options.linearLight)
    out.Put(BlendAsStoredText());
  const ColourMapForm form = ColourMapFormOf(content);
  Text written;
  ForEachColourMapEntry(content, [&](const ColourMapEntry& entry) {
    written.clear();
    AppendColourMapEntryText(written, form, entry);
    out.Put(written);
  });
  out.Put(ColourMapClosingText());
}

void WriteSceneText(const ExportContent& content, TextTarget& out) {
  const ExportNames& names = content.names;
  const Text colourMap = DeclaredNamesOf(content).colourMap;
  const bool pov38 = ForPovRay38(content);
  // POV-Ray 3.8's scene is gamma-correct whatever the colours: blend_gamma
  // needs assumed_gamma.
  const bool srgb = content.options.colourSpace == ColourSpace::srgb || pov38;
  if (srgb) {
    out.Put(pov38 ? SceneVersion38Text() : SceneVersionText());
    out.Put(AssumedGammaText());
  }
  out.Put(BackgroundText());
  // The colour map by its whole path where POV-Ray 3.7 can open that,
  // otherwise by its bare name.
  const bool wholePath = IncludeTroubleOf(names.PathOf(OutputKind::colourMap)) == IncludeTrouble::none;
  Text included = wholePath ? names.PathOf(OutputKind::colourMap) : names.FileNameOf(OutputKind::colourMap);
  if (!content.shortIncludePath.empty()) included = content.shortIncludePath;
  // No name may end the include's string and put the rest of it in the
  // scene as code.
  if (IncludeTroubleOf(included) == IncludeTrouble::endsTheString) out.Put(UnwritableIncludeText());
  else out.PutFileName(IncludeText(included));
  out.Put(content.options.alpha == AlphaOutput::none ? PanelText() : FlatPanelText());
  out.Put(srgb ? SrgbPanelObjectText(colourMap) : PanelObjectText(colourMap));
  out.Put(CameraText());
}

class FileTextTarget final : public TextTarget {
 public:
  FileTextTarget(TextFile& file, TextEncoding encoding) : file_(file), encoding_(encoding) {}
  void Put(std::u16string_view text) override { file_.WriteTextCrLf(text, encoding_); }
  void PutFileName(std::u16string_view text) override { file_.WriteTextCrLf(text, TextEncoding::fileName); }

 private:
  TextFile& file_;
  TextEncoding encoding_;
};

class CollectedText final : public TextTarget {
 public:
  explicit CollectedText(OutputText& text) : text_(text) {}
  void Put(std::u16string_view text) override {
    text_.units.append(text);
    text_.textEnds.push_back(text_.units.size());
  }

 private:
  OutputText& text_;
};

}  // namespace

constexpr FormatSet kPovRay = FormatSet::Of({OutputFormat::pov, OutputFormat::pov38});
constexpr TextEncoding kUtf8 = TextEncoding::utf8;

constexpr std::array<OutputFile, kOutputCount> kOutputFiles = {{
    {OutputKind::array, kPovRay, kEncoding, u"", u".inc", u"map array :  ", 1, &WriteArrayText},
    {OutputKind::colourMap, kPovRay, kEncoding, u"", u"_cm.inc", u"color map :  ", 0, &WriteColourMapText},
    {OutputKind::scene, kPovRay, kEncoding, u"POV_", u".pov", u"POV file  :   ", 2, &WriteSceneText},
    {OutputKind::svg, FormatSet::Of({OutputFormat::svg}), kUtf8, u"", u".svg", u"SVG       :  ", 3, &WriteSvgText},
    {OutputKind::css, FormatSet::Of({OutputFormat::css}), kUtf8, u"", u".css", u"CSS       :  ", 4, &WriteCssText},
    {OutputKind::ggr, FormatSet::Of({OutputFormat::ggr}), kUtf8, u"", u".ggr", u"GIMP      :  ", 5, &WriteGgrText},
    {OutputKind::blender, FormatSet::Of({OutputFormat::blender}), kUtf8, u"", u"_blender.py", u"Blender   :  ", 6,
     &WriteBlenderText},
    {OutputKind::cpt, FormatSet::Of({OutputFormat::cpt}), kUtf8, u"", u".cpt", u"GMT       :  ", 7, &WriteCptText},
    {OutputKind::mpl, FormatSet::Of({OutputFormat::mpl}), kUtf8, u"", u"_cmap.py", u"matplotlib:  ", 8, &WriteMplText},
}};

// A row's place is its kind's number: names, problems and the report are
// kept in the table's order.
static_assert([] {
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at)
    if (static_cast<std::size_t>(kOutputFiles[at].kind) != at) return false;
  return true;
}());

// The kind is used as an index without a search, which the assertion above makes valid.
const OutputFile& OutputFileOf(OutputKind kind) { return kOutputFiles[static_cast<std::size_t>(kind)]; }

bool IsOutputChosen(OutputKind kind, const ExportOptions& options) {
  for (const FormatSpec& spec : kFormats)
    if (options.formats.Has(spec.format) && OutputFileOf(kind).formats.Has(spec.format)) return true;
  return false;
}

Text ExportNames::FileNameOf(OutputKind kind) const {
  const OutputFile& output = OutputFileOf(kind);
  return output.namePrefix + baseName + output.nameSuffix;
}

namespace {

// A relative path as the texts name it: in the options' working folder.
Text InWorkingFolder(const Text& path, const ExportOptions& options) {
  // The two are joined without a separator, so workingFolder must end in one. An empty path stays
  // empty, since DeriveExportNames reads an empty output folder as "beside the picture".
  if (options.workingFolder.empty() || path.empty() || path.front() == u'/') return path;
  return options.workingFolder + path;
}

}  // namespace

Text OutputFolderText(const Text& folder, PathRules rules) {
  if (rules == PathRules::posix) return !folder.empty() && folder.back() == u'/' ? folder : folder + u"/";
  // A slash at the end, which Windows takes too, becomes the backslash that
  // the names are joined with.
  Text joined = folder;
  // "C:/out/" loses its last slash here and becomes "C:/out\" below; slashes further inside stay
  // as they are.
  if (!joined.empty() && joined.back() == u'/') joined.pop_back();
  return !joined.empty() && joined.back() == u'\\' ? joined : joined + u'\\';
}

OutputNames NameOutputs(const Text& picture, const ExportOptions& options) {
  OutputNames names{DeriveExportNames(picture, options.pathRules, options.outputFolder), {}};
  names.opened = names.shown.paths;
  if (options.workingFolder.empty()) return names;
  ExportNames& shown = names.shown;
  // A picture named without a folder lies in the working folder itself.
  const bool inTheWorkingFolder = shown.directory.empty() && !shown.picture.empty();
  shown.picture = InWorkingFolder(shown.picture, options);
  shown.directory = inTheWorkingFolder ? options.workingFolder : InWorkingFolder(shown.directory, options);
  for (Text& path : shown.paths) path = InWorkingFolder(path, options);
  return names;
}

ExportNames DeriveExportNames(const Text& chosenPath, PathRules rules, const Text& outputFolder) {
  ExportNames names;
  names.picture = chosenPath;
  const bool posix = rules == PathRules::posix;
  names.directory = posix ? PosixDirectoryPart(chosenPath) : DirectoryPart(chosenPath);
  names.fileName = posix ? PosixFileNamePart(chosenPath) : FileNamePart(chosenPath);
  // The last four characters are dropped by count, without looking for the dot: "sky.png" has 7,
  // so the first 3 remain. This must come before the loop below, as FileNameOf builds on baseName.
  names.baseName = MidText(names.fileName, 1, TextLength(names.fileName) - 4);
  const Text folder = outputFolder.empty() ? names.directory : OutputFolderText(outputFolder, rules);
  for (const OutputFile& output : kOutputFiles)
    names.PathOf(output.kind) = folder + names.FileNameOf(output.kind);
  return names;
}

void WriteOutputText(OutputKind kind, const ExportContent& content, TextTarget& out) {
  OutputFileOf(kind).writeText(content, out);
}

std::u16string_view OutputText::TextAt(std::size_t index) const {
  const std::size_t start = index == 0 ? 0 : textEnds[index - 1];
  return std::u16string_view(units).substr(start, textEnds[index] - start);
}

ColourMapValues WrittenColourMapValues(const ExportContent& content) {
  ColourMapValues map;
  map.form = ColourMapFormOf(content);
  ForEachColourMapEntry(content, [&](const ColourMapEntry& entry) { map.entries.push_back(entry); });
  return map;
}

OutputText MakeOutputText(OutputKind kind, const ExportContent& content) {
  OutputText text;
  CollectedText collected(text);
  WriteOutputText(kind, content, collected);
  return text;
}

std::array<WriteProblem, kOutputCount> WriteOutputFiles(const ExportContent& content, const OutputPathSet& paths,
                                                        FileSystem& files) {
  std::array<WriteProblem, kOutputCount> problems{};
  std::array<std::optional<TextFile>, kOutputCount> made;
  std::array<bool, kOutputCount> chosen{};
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at) chosen[at] = IsOutputChosen(kOutputFiles[at].kind, content.options);
  bool complete = true;
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at) {
    if (!chosen[at]) continue;
    TextFileCreation created = CreateTextFile(files, paths[static_cast<std::size_t>(kOutputFiles[at].kind)]);
    problems[at] = created.problem;
    made[at] = std::move(created.file);
    complete &= made[at].has_value();
  }
  // Every file is written and finished, so that each says its own problem.
  for (std::size_t at = 0; complete && at < kOutputFiles.size(); ++at) {
    if (!chosen[at]) continue;
    FileTextTarget written(*made[at], kOutputFiles[at].encoding);
    kOutputFiles[at].writeText(content, written);
  }
  for (std::size_t at = 0; complete && at < kOutputFiles.size(); ++at)
    if (chosen[at]) problems[at] = made[at]->FinishTextFile();
  complete = complete && std::all_of(problems.begin(), problems.end(),
                                     [](WriteProblem problem) { return problem == WriteProblem::none; });
  if (!complete) {
    for (std::size_t at = 0; at < kOutputFiles.size(); ++at) {
      if (!chosen[at]) continue;
      if (problems[at] == WriteProblem::none) problems[at] = WriteProblem::keptWithTheOthers;
      made[at].reset();  // a file not closed is dropped, and its old one stays
    }
    return problems;
  }
  // The files take their places one after another; the first that cannot
  // stops the others, and those already in place are put back where the
  // system kept their old files. One that cannot be put back stays new, and
  // its problem says so: none.
  std::size_t failed = kOutputFiles.size();
  for (std::size_t at = 0; failed == kOutputFiles.size() && at < kOutputFiles.size(); ++at)
    if (chosen[at] && (problems[at] = made[at]->PlaceTextFile()) != WriteProblem::none) failed = at;
  for (std::size_t at = 0; at < kOutputFiles.size(); ++at) {
    if (!chosen[at]) continue;
    if (failed == kOutputFiles.size()) problems[at] = made[at]->CloseTextFile();
    else if (at < failed) problems[at] = made[at]->PutBackTextFile() ? WriteProblem::keptWithTheOthers : WriteProblem::none;
    else if (at > failed) problems[at] = WriteProblem::keptWithTheOthers;
    made[at].reset();
  }
  return problems;
}

}  // namespace huestrip
