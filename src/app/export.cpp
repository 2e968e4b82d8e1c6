#include "app/export.h"

#include <algorithm>
#include <new>
#include <optional>

#include "app/colour_map_plan.h"
#include "image/colour_profile.h"
#include "image/picture_load.h"

namespace huestrip {
namespace {

// An output that is the picture itself (its own name, a link to it) would
// destroy the picture.
bool AnOutputIsThePicture(const Text& picture, const ExportNames& names, const ExportOptions& options,
                          FileSystem& files) {
  const std::optional<FileIdentity> pictureIdentity = files.Identify(picture);
  if (!pictureIdentity) return false;
  return std::any_of(kOutputFiles.begin(), kOutputFiles.end(), [&](const OutputFile& output) {
    return IsOutputChosen(output.kind, options) && files.Identify(names.PathOf(output.kind)) == pictureIdentity;
  });
}

ColourMapSummary SummaryOf(const ColourMapPlan& plan, const SampledLine& line) {
  ColourMapSummary summary;
  summary.sampled = static_cast<std::int64_t>(line.pixels.size());
  summary.fitted = !plan.everyPixel;
  summary.entries = plan.everyPixel ? summary.sampled : static_cast<std::int64_t>(plan.kept.size());
  summary.largestDeviation = plan.largestDeviation;
  summary.toleranceMet = plan.toleranceMet;
  summary.proven = plan.proven;
  summary.largestDeltaE = plan.largestDeltaE;
  return summary;
}

std::array<int, 3> EightBitColour(const SampledLine& line, const LinePixel& pixel) {
  return {EightBitChannel(pixel.red, line.bitDepth), EightBitChannel(pixel.green, line.bitDepth),
          EightBitChannel(pixel.blue, line.bitDepth)};
}

// The picture's line and the plan of its colour map; false when the files
// are not to be written. A million-pixel line can need more memory than the
// system gives for its samples or its fit: that is this picture's failure,
// with every output left as it was, and the next picture of a batch is
// still done.
bool ReadAndPlan(const Text& picture, const ExportNames& paths, const ExportOptions& options, FileSystem& files,
                 ExportProgress* progress, ExportResult& result, LineLoad& load, FormatPlans& plans) {
  try {
    const LineReading reading{options.colourSpace == ColourSpace::srgb ? BandLight::linear : BandLight::asStored,
                              options.applyColourProfile, progress};
    load = LoadSampledLine(picture, options.sample, files, reading);
    result.loadProblem = load.problem;
    result.width = load.line.width;
    result.height = load.line.height;
    result.lineIndex = load.line.index;
    if (load.problem == LoadProblem::outsidePicture) {
      result.state = ExportState::lineOutside;
      return false;
    }
    if (load.problem != LoadProblem::none) return false;
    result.fewestAveraged = load.line.fewestAveraged;
    result.mostAveraged = load.line.mostAveraged;
    if (load.profileFit != ProfileFit::none)
      result.colourProfile = ProfileDescription(load.colourProfile).value_or(u"unreadable");
    result.profileFit = load.profileFit;
    result.profileApplied = load.line.profileApplied;
    result.lineContent =
        JudgeLine(load.line, options.alpha != AlphaOutput::none, options.channelDecimals > kPlainChannelDecimals);
    if (!load.line.pixels.empty()) result.firstColour = EightBitColour(load.line, load.line.pixels.front());
    if (AnOutputIsThePicture(picture, paths, options, files)) {
      result.state = ExportState::outputIsPicture;
      result.outputs.fill(WriteProblem::isThePicture);
      return false;
    }
    const bool fits = std::any_of(kFormats.begin(), kFormats.end(), [&](const FormatSpec& spec) {
      return options.formats.Has(spec.format) && FitsFormat(load.line, options, spec.format);
    });
    if (progress != nullptr && fits) progress->Fitting();
    plans = PlanFormats(load.line, options);
    for (const FormatSpec& spec : kFormats)
      result.formatMaps[static_cast<std::size_t>(spec.format)] = SummaryOf(plans.Of(spec.format), load.line);
    result.colourMap = result.MapOf(options.formats.Has(OutputFormat::pov38) ? OutputFormat::pov38 : OutputFormat::pov);
    return true;
  } catch (const std::bad_alloc&) {
    load = {};
    plans = {};
    result.state = ExportState::outOfMemory;
    return false;
  }
}

}  // namespace

bool ExportResult::AllWritten() const {
  return state == ExportState::written &&
         std::all_of(outputs.begin(), outputs.end(), [](WriteProblem problem) { return problem == WriteProblem::none; });
}

ExportResult Export(const Text& picture, const ExportOptions& options, FileSystem& files, ExportProgress* progress,
                    const EarlierOutputs* run) {
  ExportResult result;
  for (const OutputFile& output : kOutputFiles)
    result.chosen[static_cast<std::size_t>(output.kind)] = IsOutputChosen(output.kind, options);
  result.formats = options.formats;
  result.names = ShownExportNames(picture, options);
  if (const std::optional<EarlierOutput> earlier = run ? run->EarlierOf(result.names) : std::nullopt) {
    result.state = ExportState::writtenEarlier;
    result.earlier = *earlier;
    return result;
  }
  result.includeTrouble = IncludeTroubleOf(result.names.PathOf(OutputKind::colourMap));
  result.bareNameTrouble = IncludeTroubleOf(result.names.FileNameOf(OutputKind::colourMap));
  if (result.includeTrouble == IncludeTrouble::beyondAscii && result.bareNameTrouble == IncludeTrouble::none &&
      !result.names.directory.empty()) {
    if (const std::optional<Text> folder = files.ShortFolderPath(result.names.directory)) {
      Text shortPath = *folder;
      if (!shortPath.empty() && shortPath.back() != u'\\' && shortPath.back() != u'/')
        shortPath.push_back(options.pathRules == PathRules::windows ? u'\\' : u'/');
      shortPath += result.names.FileNameOf(OutputKind::colourMap);
      if (IncludeTroubleOf(shortPath) == IncludeTrouble::none) result.shortIncludePath = std::move(shortPath);
    }
  }
  // The files are opened by the names as given, which may be relative: the
  // system takes a name relative to a working folder deeper than it would
  // take as a whole path.
  const ExportNames paths = DeriveExportNames(picture, options.pathRules, options.outputFolder);
  // The picture first: one that cannot be read (a typo, a folder, damaged
  // data, a row it lacks) must not cost the user earlier outputs.
  LineLoad load;
  FormatPlans plans;
  if (!ReadAndPlan(picture, paths, options, files, progress, result, load, plans)) return result;
  result.outputs = WriteOutputFiles(
      {result.names, load.line, plans.Of(OutputFormat::pov), options, &plans, result.shortIncludePath}, paths, files);
  result.state = ExportState::written;
  return result;
}

LineContent JudgeLine(const SampledLine& line, bool alphaWritten, bool wholeValues) {
  const std::vector<LinePixel>& pixels = line.pixels;
  if (pixels.empty()) return LineContent::ramp;
  const auto clear = [](const LinePixel& pixel) { return pixel.alpha == 0; };
  if (std::all_of(pixels.begin(), pixels.end(), clear)) return LineContent::transparent;
  // As written: two colours of the same 8 bits are one colour in files of
  // three decimals; with more, the whole values count.
  const int shift = wholeValues ? 0 : line.bitDepth - 8;
  const LinePixel& first = pixels.front();
  const auto same = [&](const LinePixel& pixel) {
    return (pixel.red >> shift) == (first.red >> shift) && (pixel.green >> shift) == (first.green >> shift) &&
           (pixel.blue >> shift) == (first.blue >> shift) && (!alphaWritten || (pixel.alpha >> shift) == (first.alpha >> shift));
  };
  return std::all_of(pixels.begin(), pixels.end(), same) ? LineContent::oneColour : LineContent::ramp;
}

Text DialogFilter() { return u"Pictures|" + PicturePatterns() + u"|png (*.png)|*.png|All files|*"; }

}  // namespace huestrip
