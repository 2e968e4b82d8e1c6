#include "studio/studio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "text/number_text.h"
#include "text/path_text.h"

namespace huestrip {
namespace {

Text LineName(SampleLine line) {
  return line == SampleLine::column ? u"column" : line == SampleLine::straight ? u"line" : u"row";
}

Text FileNameOf(const Text& path, PathRules rules) {
  return rules == PathRules::posix ? PosixFileNamePart(path) : FileNamePart(path);
}

Text FolderOf(const Text& path, PathRules rules) {
  return rules == PathRules::posix ? PosixDirectoryPart(path) : DirectoryPart(path);
}

}  // namespace

StripResult RunStripJob(const StripJob& job) {
  StripResult result;
  result.generation = job.generation;
  result.pictureSerial = job.pictureSerial;
  SampledLine line = job.picture ? SampleKeptLine(*job.picture, job.choice) : (job.line ? *job.line : SampledLine());
  result.map = PlanWrittenMap(job.path, line, job.options);
  const std::optional<WrittenColourMap> read = ReadColourMapLines(result.map.entryLines);
  result.view = std::make_shared<const LineView>(MakeLineView(std::move(line), read.value_or(WrittenColourMap())));
  return result;
}

LineResult RunLineJob(const LineJob& job) {
  return {job.generation, job.pictureSerial, job.choice, DecodeStudioLineWith(job.path, job.options, *job.files), job.options};
}

Studio::Studio(PathRules rules, StudioSettings settings, FileSystem& files)
    : rules_(rules), settings_(std::move(settings)), files_(&files) {}

void Studio::PictureLoaded(const Text& path, PictureLoad load) {
  const Text name = FileNameOf(path, rules_);
  if (load.cancelled) return LoadCancelled(path);
  if (load.problem != LoadProblem::none) {
    message_ = name + u" could not be read: " + LoadProblemText(load.problem);
    if (picture_) message_ += u"; " + FileNameOf(path_, rules_) + u" is still open";
    return;
  }
  path_ = path;
  settings_.lastFolder = FolderOf(path, rules_);
  picture_ = std::make_shared<const StudioPicture>(std::move(load.picture));
  ++pictureSerial_;
  message_.clear();
  report_.clear();
  exactLine_.reset();
  lineUnreadAt_.reset();
  view_.reset();
  map_ = {};
  // Row 1, as the export takes without a choice, or the middle column.
  index_ = 0;
  MoveLineTo(Line() == SampleLine::row ? ChosenLineIndex({}, picture_->width, picture_->height) : LineCount() / 2);
  Changed();
}

void Studio::LoadCancelled(const Text& path) {
  message_ = u"Opening " + FileNameOf(path, rules_) + u" was cancelled";
}

Text Studio::LoadingText(const Text& path) const { return u"Opening " + FileNameOf(path, rules_) + u"\u2026"; }

std::int64_t Studio::LineCount() const {
  if (!picture_) return 0;
  if (Line() == SampleLine::straight) return 1;
  return Line() == SampleLine::row ? picture_->height : picture_->width;
}

std::int64_t Studio::LineLength() const {
  if (!picture_) return 0;
  if (Line() == SampleLine::straight) {
    const auto& ends = Choices().ends;
    return std::max(std::abs(ends[2] - ends[0]), std::abs(ends[3] - ends[1])) + 1;
  }
  return Line() == SampleLine::row ? picture_->width : picture_->height;
}

void Studio::SetLineKind(SampleLine line) {
  if (line == Line()) return;
  settings_.choices.line = line;
  index_ = std::clamp<std::int64_t>(index_, 0, std::max<std::int64_t>(LineCount() - 1, 0));
  Changed();
}

void Studio::MoveLineTo(std::int64_t index) {
  const std::int64_t clamped = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(LineCount() - 1, 0));
  if (clamped == index_) return;
  index_ = clamped;
  Changed();
}

void Studio::MoveLineBy(std::int64_t steps) { MoveLineTo(index_ + steps); }

void Studio::PointAt(double x, double y) {
  if (!picture_ || Line() == SampleLine::straight) return;
  const double along = Line() == SampleLine::row ? y : x;
  if (!std::isfinite(along)) return;
  MoveLineTo(static_cast<std::int64_t>(std::floor(std::clamp(along, -1.0, 1e12))));
}

void Studio::SetChoices(const StudioChoices& choices) {
  StudioChoices clamped = choices;
  clamped.tolerance = ClampTolerance(choices.tolerance);
  clamped.deltaE = ClampDeltaE(choices.deltaE);
  clamped.entries = ClampEntries(choices.entries);
  if (clamped.line != Line()) SetLineKind(clamped.line);
  const bool sameMap = SameMap(clamped, settings_.choices);
  settings_.choices = clamped;
  if (!sameMap) Changed();
}

ExportOptions Studio::Options() const { return OptionsFor(Choices(), index_, LineLength(), rules_); }

MapKind Studio::MapInForce() const { return MapKindFor(Choices(), LineLength()); }

void Studio::Changed() { ++generation_; }

std::optional<StripJob> Studio::TakeStripJob() {
  if (!picture_ || stripJobRunning_ || shownGeneration_ == generation_) return std::nullopt;
  StripJob job;
  job.generation = generation_;
  job.pictureSerial = pictureSerial_;
  job.choice = Options().sample;
  job.options = Options();
  job.path = path_;
  if (KeptLineExact()) {
    job.picture = picture_;
  } else {
    if (!ExactLineFor(job.options)) return std::nullopt;
    job.line = exactLine_;
  }
  stripJobRunning_ = true;
  return job;
}

void Studio::StripsDone(StripResult result) {
  stripJobRunning_ = false;
  // Strips of the picture open before are of no use.
  if (result.pictureSerial != pictureSerial_) return;
  // Strips of an earlier line still show better than none while the
  // current ones are made.
  view_ = std::move(result.view);
  map_ = std::move(result.map);
  shownGeneration_ = result.generation;
}

std::optional<LineJob> Studio::TakeLineJob() {
  if (!picture_ || KeptLineExact() || lineJobRunning_ || EndOutside() || lineUnreadAt_ == generation_)
    return std::nullopt;
  const ExportOptions options = Options();
  if (ExactLineFor(options)) return std::nullopt;
  lineJobRunning_ = true;
  return LineJob{generation_, pictureSerial_, files_, path_, options.sample, options};
}

void Studio::LineDone(LineResult result) {
  lineJobRunning_ = false;
  if (result.pictureSerial != pictureSerial_) return;
  if (result.load.problem != LoadProblem::none) {
    message_ = FileNameOf(path_, rules_) + u" could not be read again: " + LoadProblemText(result.load.problem);
    lineUnreadAt_ = result.generation;
    return;
  }
  exactLine_ = std::make_shared<const SampledLine>(std::move(result.load.line));
  exactChoice_ = result.choice;
  exactOptions_ = result.options;
}

bool Studio::KeptLineExact() const {
  const ExportOptions options = Options();
  // A straight line's pixels are sampled as the export samples them only
  // when read again from the file.
  return options.sample.line != SampleLine::straight && !picture_->Reduced() && options.sample.band == 1 &&
         (picture_->bitDepth == 8 || options.channelDecimals == kPlainChannelDecimals) &&
         (picture_->colourProfile.empty() || !options.applyColourProfile);
}

bool Studio::ExactLineFor(const ExportOptions& options) const {
  const SampleChoice& choice = options.sample;
  // The band's light follows the colour space only where a band averages.
  const bool sameLight = choice.band == 1 || exactOptions_.colourSpace == options.colourSpace;
  return exactLine_ && exactChoice_.line == choice.line && exactChoice_.index == choice.index &&
         exactChoice_.ends == choice.ends &&
         exactChoice_.band == choice.band && exactOptions_.applyColourProfile == options.applyColourProfile && sameLight;
}

bool Studio::EndOutside() const {
  if (!picture_ || Line() != SampleLine::straight) return false;
  const auto& ends = Choices().ends;
  const auto inside = [](std::int64_t at, std::int64_t side) { return at >= 0 && at < side; };
  return !inside(ends[0], picture_->width) || !inside(ends[1], picture_->height) || !inside(ends[2], picture_->width) ||
         !inside(ends[3], picture_->height);
}

bool Studio::Refitting() const { return picture_ && shownGeneration_ != generation_; }

DeviationMeasure Studio::Measure() const {
  return Options().fit.deltaE ? DeviationMeasure::deltaE : DeviationMeasure::channels;
}

std::optional<double> Studio::BoundShown() const {
  const ExportOptions options = Options();
  return options.fit.deltaE ? options.fit.deltaE : options.fit.tolerance;
}

Text Studio::TitleText() const {
  if (!picture_) return u"huestrip-studio";
  const Text where = Line() == SampleLine::straight ? LineEndsText(Choices().ends) : FormatInteger(index_);
  return FileNameOf(path_, rules_) + u", " + LineName(Line()) + u" " + where + u" \u2013 huestrip-studio";
}

Text Studio::StatusText() const {
  if (!picture_) return u"Open a picture with Open (Ctrl+O), or drop one on the window.";
  if (EndOutside()) return u"Nothing to fit until both ends lie in the picture.";
  if (!view_) return picture_->Reduced() ? u"Reading the line from the file\u2026" : u"Fitting\u2026";
  const auto entries = static_cast<std::int64_t>(map_.entries);
  const auto pixels = static_cast<std::int64_t>(view_->line.pixels.size());
  Text status;
  if (entries > kPovRay37Entries) {
    status = FormatInteger(entries) + u" entries: POV-Ray 3.7 refuses more than 256";
  } else {
    status = FormatInteger(entries) + u" of " + FormatInteger(pixels) + u" entries, largest deviation " +
             FormatFixed(view_->largestDeviation, 2) + u"/255";
    if (Measure() == DeviationMeasure::deltaE)
      status += u", largest \u0394E2000 " + FormatFixed(view_->largestDeltaE, 2);
    status += u" \u2014 POV-Ray 3.7 accepts this map";
  }
  if (!map_.toleranceMet) status += u"; the tolerance cannot be met with so few entries";
  if (!picture_->colourProfile.empty()) {
    const ExportOptions options = Options();
    if (options.applyColourProfile && view_->line.profileApplied) {
      status += u"; its colour profile (" + picture_->colourProfile + u") is applied";
    } else {
      ExportResult result;
      result.colourProfile = picture_->colourProfile;
      result.profileFit = picture_->profileFit;
      status += u"; " + ColourProfileText(options, result);
    }
  }
  if (Refitting()) status += u" (refitting\u2026)";
  return status;
}

bool Studio::CanExport() const { return picture_ && NameProblem(Choices()).empty() && !EndOutside(); }

Text Studio::MessageText() const {
  const Text nameProblem = NameProblem(Choices());
  if (!nameProblem.empty()) return nameProblem;
  if (EndOutside()) return MissingEndLine(FileNameOf(path_, rules_), Options().sample, picture_->width, picture_->height);
  return message_;
}

Text Studio::ColourMapText() const {
  if (!view_ || Refitting() || map_.entryLines.empty()) return Text();
  return ColourMapBlockText(map_);
}

Text Studio::DeviationScaleText(double scale) const {
  if (Measure() == DeviationMeasure::deltaE) return u"colour difference \u0394E2000, 0 to " + FormatFixed(scale, 1);
  return u"deviation, 0 to " + FormatFixed(scale, 1) + u"/255";
}

std::vector<Text> Studio::ExistingOutputs() const {
  std::vector<Text> existing;
  if (!picture_) return existing;
  for (const Text& path : OutputPaths(path_, Options()))
    if (files_->Identify(path)) existing.push_back(FileNameOf(path, rules_));
  return existing;
}

Text Studio::ReplaceQuestion() const {
  const std::vector<Text> existing = ExistingOutputs();
  if (existing.empty()) return Text();
  Text names;
  for (std::size_t at = 0; at < existing.size(); ++at)
    names += (at == 0 ? u"" : at + 1 == existing.size() ? u" and " : u", ") + existing[at];
  return u"Replace " + names + u"?";
}

Text Studio::ReplaceDetail() const {
  return ExistingOutputs().size() == 1 ? u"The file exists already." : u"These files exist already.";
}

Text Studio::OutputFolderShown() const {
  if (!Choices().outputFolder.empty()) return Options().outputFolder;
  return picture_ ? FolderOf(path_, rules_) : Text();
}

void Studio::ExportDone(const StudioExport& result) {
  report_ = result.fileLines;
  if (!result.pictureRead) report_.push_back(u"nothing written: " + result.pictureReason);
  report_.insert(report_.end(), result.notes.begin(), result.notes.end());
  report_.push_back(u"folder    :  " + OutputFolderShown());
}

}  // namespace huestrip
