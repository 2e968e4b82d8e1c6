/*
 * Turns one picture into its output files and a result that records how far the work came. Export
 * settles the names, then ReadAndPlan samples the line, judges it and plans the colour maps, all
 * of it in memory. A Prepared value carries the samples, the plans and a state between the two,
 * and writing starts only when that state is `written`. Each check that can refuse the export
 * therefore has to come before WriteOutputFiles. The small helpers translate plans and samples
 * into the result's fields, which keep their defaults where the work stopped early.
 */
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
bool AnOutputIsThePicture(const Text& picture, const OutputPathSet& paths, const ExportOptions& options,
                          FileSystem& files) {
  const std::optional<FileIdentity> pictureIdentity = files.Identify(picture);
  // Two empty optionals compare equal, so without this return a picture with no identity would
  // match an output that has none either.
  if (!pictureIdentity) return false;
  return std::any_of(kOutputFiles.begin(), kOutputFiles.end(), [&](const OutputFile& output) {
    return IsOutputChosen(output.kind, options) &&
           files.Identify(paths[static_cast<std::size_t>(output.kind)]) == pictureIdentity;
  });
}

ColourMapSummary SummaryOf(const ColourMapPlan& plan, const SampledLine& line) {
  ColourMapSummary summary;
  summary.sampled = static_cast<std::int64_t>(line.pixels.size());
  summary.fitted = !plan.everyPixel;
  // `kept` is counted only for a fit. A line of 1000 pixels with 12 kept gives 12 entries and 1000
  // sampled; with `everyPixel` both numbers are 1000.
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

FilesWritten ChosenFiles(const ExportOptions& options) {
  FilesWritten files;
  for (const OutputFile& output : kOutputFiles)
    files.chosen[static_cast<std::size_t>(output.kind)] = IsOutputChosen(output.kind, options);
  files.formats = options.formats;
  return files;
}

IncludeForm IncludeFormOf(const ExportNames& names, const ExportOptions& options, FileSystem& files) {
  IncludeForm include;
  include.wholePath = IncludeTroubleOf(names.PathOf(OutputKind::colourMap));
  include.bareName = IncludeTroubleOf(names.FileNameOf(OutputKind::colourMap));
  // A short folder path can only cure letters beyond ASCII in the folder. Any other trouble, a
  // file name with trouble of its own, or a path without a folder leaves `shortPath` empty.
  if (include.wholePath != IncludeTrouble::beyondAscii || include.bareName != IncludeTrouble::none ||
      names.directory.empty())
    return include;
  if (const std::optional<Text> folder = files.ShortFolderPath(names.directory)) {
    Text shortPath = *folder;
    // The folder may come back without a closing separator, and the file name would then run into
    // the folder's last name.
    if (!shortPath.empty() && shortPath.back() != u'\\' && shortPath.back() != u'/')
      shortPath.push_back(options.pathRules == PathRules::windows ? u'\\' : u'/');
    shortPath += names.FileNameOf(OutputKind::colourMap);
    // The joined path is judged again, since the short folder may still hold something the include
    // cannot take; `shortPath` is set only when it passes.
    if (IncludeTroubleOf(shortPath) == IncludeTrouble::none) include.shortPath = std::move(shortPath);
  }
  return include;
}

// What the reading found of the picture's line, as the options write it.
PictureRead PictureReadOf(const LineLoad& load, const ExportOptions& options) {
  PictureRead read;
  read.problem = load.problem;
  read.size = {load.line.width, load.line.height};
  read.line.index = load.line.index;
  // Size and index are filled in before this return, so that a failed reading still reports them;
  // the line's content and the profile keep their defaults.
  if (load.problem != LoadProblem::none) return read;
  read.line.fewestAveraged = load.line.fewestAveraged;
  read.line.mostAveraged = load.line.mostAveraged;
  read.line.content =
      JudgeLine(load.line, options.alpha != AlphaOutput::none, options.channelDecimals > kPlainChannelDecimals);
  if (!load.line.pixels.empty()) read.line.firstColour = EightBitColour(load.line, load.line.pixels.front());
  // An empty description means that the picture has no profile, so a profile whose description
  // cannot be had gets a word in its place.
  if (load.profileFit != ProfileFit::none)
    read.profile.description = ProfileDescription(load.colourProfile).value_or(u"unreadable");
  read.profile.fit = load.profileFit;
  read.profile.applied = load.line.profileApplied;
  return read;
}

LineLoad ReadLine(const Text& picture, const ExportOptions& options, FileSystem& files, ExportProgress* progress) {
  const LineReading reading{options.colourSpace == ColourSpace::srgb ? BandLight::linear : BandLight::asStored,
                            options.applyColourProfile, progress};
  return LoadSampledLine(picture, options.sample, files, reading);
}

FormatPlans PlanMaps(const SampledLine& line, const ExportOptions& options, ExportProgress* progress) {
  const bool fits = std::any_of(kFormats.begin(), kFormats.end(), [&](const FormatSpec& spec) {
    return options.formats.Has(spec.format) && FitsFormat(line, options, spec.format);
  });
  // Announced before PlanFormats, which does the planning, and only when at least one chosen
  // format needs a fit; a full map goes unannounced.
  if (progress != nullptr && fits) progress->Fitting();
  return PlanFormats(line, options);
}

MapsFitted MapsOf(const FormatPlans& plans, const SampledLine& line, const ExportOptions& options) {
  MapsFitted maps;
  // Every format gets a summary, chosen or not, so `maps.Of` below has a value whichever format it
  // picks. The 3.8 map stands for POV-Ray's colour map whenever that format is chosen, even beside
  // 3.7.
  for (const FormatSpec& spec : kFormats)
    maps.formats[static_cast<std::size_t>(spec.format)] = SummaryOf(plans.Of(spec.format), line);
  maps.colourMap = maps.Of(options.formats.Has(OutputFormat::pov38) ? OutputFormat::pov38 : OutputFormat::pov);
  return maps;
}

// What reading the picture and planning its maps leave for the writing.
struct Prepared {
  ExportState state = ExportState::written;  // written: the files are to be written
  PictureRead read;
  LineLoad load;
  FormatPlans plans;
};

// The picture's line and the plans of its maps. A million-pixel line can
// need more memory than the system gives for its samples or its fit: that
// is this picture's failure, with every output left as it was, and the next
// picture of a batch is still done.
Prepared ReadAndPlan(const Text& picture, const OutputPathSet& paths, const ExportOptions& options, FileSystem& files,
                     ExportProgress* progress) {
  Prepared prepared;
  try {
    prepared.load = ReadLine(picture, options, files, progress);
    prepared.read = PictureReadOf(prepared.load, options);
    const LoadProblem problem = prepared.load.problem.load;
    if (problem != LoadProblem::none) {
      prepared.state = problem == LoadProblem::outsidePicture ? ExportState::lineOutside : ExportState::pictureUnread;
      return prepared;
    }
    // Checked once the line is known to be readable but before planning, so a refused export
    // spends no time on a fit.
    if (AnOutputIsThePicture(picture, paths, options, files)) {
      prepared.state = ExportState::outputIsPicture;
      return prepared;
    }
    prepared.plans = PlanMaps(prepared.load.line, options, progress);
  } catch (const std::bad_alloc&) {
    // Frees the samples and plans of the failed attempt. `read` is kept: it is filled if the fit
    // ran out of memory, and still at its defaults if the reading did.
    prepared.load = {};
    prepared.plans = {};
    prepared.state = ExportState::outOfMemory;
  }
  return prepared;
}

}  // namespace

bool FilesWritten::AllWritten() const {
  // All slots count, those of outputs not chosen too, so these must also hold `none` for the
  // answer to be true.
  return tried &&
         std::all_of(problems.begin(), problems.end(), [](WriteProblem problem) { return problem == WriteProblem::none; });
}

ExportResult Export(const Text& picture, const ExportOptions& options, FileSystem& files, ExportProgress* progress,
                    const EarlierOutputs* run) {
  const OutputNames names = NameOutputs(picture, options);
  ExportResult result;
  result.names = names.shown;
  result.files = ChosenFiles(options);
  // Asked before the picture is opened. Without a `run` there is nothing to ask, and the export
  // goes on.
  if (const std::optional<EarlierOutput> earlier = run ? run->EarlierOf(result.names) : std::nullopt) {
    result.state = ExportState::writtenEarlier;
    result.earlier = *earlier;
    return result;
  }
  result.include = IncludeFormOf(result.names, options, files);
  // The picture first: one that cannot be read (a typo, a folder, damaged
  // data, a row it lacks) must not cost the user earlier outputs.
  const Prepared prepared = ReadAndPlan(picture, names.opened, options, files, progress);
  result.state = prepared.state;
  result.read = prepared.read;
  if (prepared.state == ExportState::outputIsPicture) result.files.problems.fill(WriteProblem::isThePicture);
  if (prepared.state != ExportState::written) return result;
  result.maps = MapsOf(prepared.plans, prepared.load.line, options);
  result.files.problems =
      WriteOutputFiles({result.names, prepared.load.line, prepared.plans.Of(OutputFormat::pov), options,
                        &prepared.plans, result.include.shortPath},
                       names.opened, files);
  // Set once the writer has returned, whatever the problems say: it means tried, not succeeded.
  result.files.tried = true;
  return result;
}

LineContent JudgeLine(const SampledLine& line, bool alphaWritten, bool wholeValues) {
  const std::vector<LinePixel>& pixels = line.pixels;
  // all_of is true for an empty range, so an empty line would otherwise be called transparent.
  if (pixels.empty()) return LineContent::ramp;
  const auto clear = [](const LinePixel& pixel) { return pixel.alpha == 0; };
  // Comes before the colour comparison and ignores `alphaWritten`: a fully clear line is
  // transparent even if its hidden colours differ.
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

// Labels and patterns alternate between the bars, so a new kind has to be added as a pair.
Text DialogFilter() { return u"Pictures|" + PicturePatterns() + u"|png (*.png)|*.png|All files|*"; }

}  // namespace huestrip
