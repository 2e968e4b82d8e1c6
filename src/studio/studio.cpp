/*
 * Holds the state behind the studio's window: the open picture, the line and choices in force, and
 * the strips and map made for them. A change of line or choices that affects the map raises
 * generation_, and strips are up to date when shownGeneration_ equals it. Work is handed out as
 * jobs by the Take methods and comes back through the matching Done methods, which must be called
 * for each job so that the next can start. pictureSerial_ changes whenever a picture is opened or
 * put back, so that strip and line results of an earlier one are dropped.
 */
#include "studio/studio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <variant>

#include "app/option_table.h"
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

// A picture shown less than this high (or wide) has its rows (or columns)
// drawn up to kThinnestLine each.
constexpr double kSmallestSide = 120.0;
constexpr double kThinnestLine = 12.0;

// The lines fitted ahead on either side of the one in force.
constexpr std::int64_t kAheadReach = 1;

// The labels of the typed fields, as the problems name them.
const char16_t* FieldName(TypedField field) {
  switch (field) {
    case TypedField::index: return u"Index";
    case TypedField::tolerance: return u"Tolerance";
    case TypedField::deltaE: return u"\u0394E2000";
    case TypedField::entries: return u"Entries";
    case TypedField::band: return u"Band of lines";
    case TypedField::decimals: return u"Channel decimals";
    case TypedField::ends: return u"Ends";
  }
  return u"";
}

// The studio keeps a typed decimal in tenths.
constexpr double kTypedDecimalStep = 0.1;

// The option whose value a typed field holds.
OptionId OptionOf(TypedField field) {
  switch (field) {
    // The index goes by the row option's limits for a column too; ReadTyped replaces the upper one
    // with the picture's last line.
    case TypedField::index: return OptionId::row;
    case TypedField::tolerance: return OptionId::tolerance;
    case TypedField::deltaE: return OptionId::deltaE;
    case TypedField::entries: return OptionId::entries;
    case TypedField::band: return OptionId::band;
    case TypedField::decimals: return OptionId::decimals;
    case TypedField::ends: return OptionId::line;
  }
  return OptionId::row;
}

// People type spaces and, in much of the world, a decimal comma.
Text AsTyped(const Text& text, bool decimal) {
  // Spaces, tabs and no-break spaces go wherever they stand, so " 2,5" becomes "2.5" for a decimal
  // field. Any other field keeps its commas for the parser to judge.
  Text plain;
  for (const char16_t unit : text) {
    if (unit == u' ' || unit == u'\t' || unit == u'\u00a0') continue;
    plain.push_back(decimal && unit == u',' ? u'.' : unit);
  }
  return plain;
}

// What the program takes of a map, after its counts in the status line.
Text ProgramLimitText(const FormatSpec& program) {
  if (program.format == OutputFormat::pov) return u"POV-Ray 3.7 accepts this map";
  if (program.mostEntries)
    return Text(program.program) + u" takes at most " + FormatInteger(*program.mostEntries) + u" elements";
  return Text(program.program) + u" takes any number of stops";
}

}  // namespace

// Scales the picture to fit the area, then stretches a side that would be too small to point at.
// An area of 800 by 600 with unit 1 and a picture of 400 by 10 gives a fit of 2, so the height
// would be 20, under 120; scaleY becomes the lesser of 60 and 12, and the picture is drawn 800 by
// 120 with its top at 240. An empty picture gets the default placement, which avoids dividing by
// zero.
PictureOnScreen PlacePicture(double areaWidth, double areaHeight, std::int64_t width, std::int64_t height,
                             double unit) {
  PictureOnScreen placed;
  if (width <= 0 || height <= 0) return placed;
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  const double fit = std::min(areaWidth / w, areaHeight / h);
  placed.scaleX = placed.scaleY = fit;
  const double thinnest = kThinnestLine * unit, smallest = kSmallestSide * unit;
  if (w * fit < smallest) placed.scaleX = std::max(fit, std::min(areaWidth / w, thinnest));
  if (h * fit < smallest) placed.scaleY = std::max(fit, std::min(areaHeight / h, thinnest));
  placed.left = std::floor((areaWidth - w * placed.scaleX) / 2);
  placed.top = std::floor((areaHeight - h * placed.scaleY) / 2);
  return placed;
}

double SliderPosition(double tolerance) { return std::sqrt(std::clamp(tolerance, 0.0, 255.0) / 255.0); }

// The inverse of SliderPosition: 0.5 squared times 255 is 63.75, which then passes through
// ClampTolerance like any other tolerance.
double ToleranceAtSlider(double position) {
  const double root = std::clamp(position, 0.0, 1.0);
  return ClampTolerance(root * root * 255.0);
}

// The kept picture wins when a job carries both it and a line; a job with neither gives an empty
// line.
SampledLine StripLineOf(const StripJob& job) {
  return job.picture ? SampleKeptPicture(*job.picture, job.options) : (job.line ? *job.line : SampledLine());
}

StripResult RunStripJob(const StripJob& job) { return StripsOf(job, StripLineOf(job)); }

// The map is planned from the line before MakeLineView takes the line over, so these two steps
// cannot change places. Generation, serial and preview mark are copied from the job for StripsDone
// to judge the result by.
StripResult StripsOf(const StripJob& job, SampledLine line) {
  StripResult result;
  result.generation = job.generation;
  result.pictureSerial = job.pictureSerial;
  result.preview = job.preview;
  result.map = PlanWrittenMap(job.path, line, job.options);
  result.view = std::make_shared<const LineView>(MakeLineView(std::move(line), BlendedColourMap(result.map)));
  return result;
}

// The options travel back with the line because the choices may have changed by the time LineDone
// records what it was read for.
LineResult RunLineJob(const LineJob& job) {
  return {job.generation, job.pictureSerial, job.choice, DecodeStudioLineWith(job.path, job.options, *job.files), job.options};
}

// Only the address of the file system is kept, so it must outlive the studio and the line jobs,
// which carry the same pointer.
Studio::Studio(PathRules rules, StudioSettings settings, FileSystem& files)
    : rules_(rules), settings_(std::move(settings)), files_(&files) {}

// A second load may start while the first has shown its strips but not delivered its pixels. That
// half-open picture is closed first, which brings back the one before it.
void Studio::LoadStarted(const Text& path) {
  if (pixelsDue_) CloseUnloadedPicture();
  loading_ = path;
  firstStripsDue_ = false;
}

// Makes the picture the open one and forgets what belonged to the last: strips, map, exact line,
// messages and report. FirstStrips passes a picture without pixels and then sets pixelsDue_;
// PictureLoaded passes a whole one.
void Studio::NewPicture(const Text& path, StudioPicture picture) {
  path_ = path;
  settings_.lastFolder = FolderOf(path, rules_);
  picture_ = std::make_shared<const StudioPicture>(std::move(picture));
  ++pictureSerial_;
  message_.clear();
  report_.clear();
  reportEarlier_ = false;
  exactLine_.reset();
  lineUnreadAt_.reset();
  view_.reset();
  map_ = {};
  // Row 1, as the export takes without a choice, or the middle column.
  index_ = 0;
  // MoveLineTo does nothing when the index is already 0, so the Changed call at the end is what
  // makes sure of a new generation. A straight line counts as one line and starts at 0.
  MoveLineTo(Line() == SampleLine::row ? ChosenLineIndex({}, picture_->width, picture_->height) : LineCount() / 2);
  OfferFirstEnds();
  Changed();
}

// Goes back to what before_ saved when the first strips came in, or to no picture at all if none
// was open. Called when a load fails, is cancelled or gives way to another after its strips were
// shown.
void Studio::CloseUnloadedPicture() {
  Shown before = before_ ? std::move(*before_) : Shown();
  before_.reset();
  pixelsDue_ = false;
  path_ = std::move(before.path);
  picture_ = std::move(before.picture);
  index_ = before.index;
  view_ = std::move(before.view);
  map_ = std::move(before.map);
  exactLine_ = std::move(before.exactLine);
  exactChoice_ = before.exactChoice;
  exactOptions_ = before.exactOptions;
  report_ = std::move(before.report);
  reportEarlier_ = before.reportEarlier;
  lineUnreadAt_.reset();
  // Its strips stand, greyed, until they are made again for the choices in
  // force; jobs of the picture that went are dropped.
  ++pictureSerial_;
  // Neither counter returns to its old value. Jobs taken for the earlier picture before the load
  // carry an older serial too, so their results are dropped and made afresh.
  ++generation_;
  OfferFirstEnds();
}

// Takes strips fitted while the picture was still being decoded. If the load is still running,
// they open the picture early; if the load has finished and waits for them, they fill in its
// strips; in any other case they are dropped.
void Studio::FirstStrips(const Text& path, StudioPicture shape, const StudioChoices& choices, SampledLine line,
                         StripResult strips) {
  // The choices the strips were made with, and the name the map's texts
  // declare, are those in force.
  const bool current = SameMap(choices, Choices()) && choices.name == Choices().name &&
                       choices.outputFolder == Choices().outputFolder;
  if (loading_ == path) {
    if (picture_)
      before_ = Shown{path_, picture_, index_, view_, map_, exactLine_, exactChoice_, exactOptions_, report_,
                      reportEarlier_};
    NewPicture(path, std::move(shape));
    // From here picture_ has size, kind and profile but no pixels. TakeStripJob, TakeAheadJobs and
    // LineWanted all hold back until PictureLoaded clears this.
    pixelsDue_ = true;
    // The line the strips were fitted from serves as the exact line, as the
    // load's own would.
    exactOptions_ = OptionsFor(choices, line.index, line.width, rules_);
    exactChoice_ = exactOptions_.sample;
    exactLine_ = std::make_shared<const SampledLine>(std::move(line));
  } else if (firstStripsDue_ && path == path_) {
    firstStripsDue_ = false;
    // The strips count as current only if the finished load sampled the very same line and no line
    // or choice has changed since PictureLoaded noted the generation.
    if (!exactLine_ || !SameLine(*exactLine_, line) || generation_ != firstStripsGeneration_) {
      // Strips of an earlier line of the same picture show better than none
      // while the current ones are made.
      if (!view_) {
        view_ = std::move(strips.view);
        map_ = std::move(strips.map);
      }
      // shownGeneration_ is left alone, so the next TakeStripJob still sees strips to be made.
      return;
    }
  } else {
    return;
  }
  view_ = std::move(strips.view);
  map_ = std::move(strips.map);
  // Strips made with other choices are shown all the same, but stay marked as out of date so that
  // a job replaces them.
  if (current) shownGeneration_ = generation_;
}

// Ends a load in one of three ways: cancelled, failed, or with a picture. A picture whose strips
// already stand only gains its pixels and keeps the line the user has moved to; otherwise it is
// opened here through NewPicture.
void Studio::PictureLoaded(const Text& path, PictureLoad load, bool firstStripsComing) {
  const Text name = FileNameOf(path, rules_);
  // The picture's first strips stand already, and its pixels are due.
  const bool shown = pixelsDue_ && path == path_;
  loading_.reset();
  if (load.cancelled) return LoadCancelled(path);
  if (load.problem != LoadProblem::none) {
    if (shown) CloseUnloadedPicture();
    message_ = name + u" could not be read: " + LoadProblemText(load.problem);
    // path_ is read after CloseUnloadedPicture has put the earlier picture back, so the message
    // names the one still open and not the one that failed.
    if (picture_) message_ += u"; " + FileNameOf(path_, rules_) + u" is still open";
    return;
  }
  if (shown) {
    // The line and the choices stay as they were moved while it loaded;
    // the strips stand unless the whole picture gives another first line
    // than its first rows did (its alpha, its profile).
    picture_ = std::make_shared<const StudioPicture>(std::move(load.picture));
    pixelsDue_ = false;
    // With the pixels in, there is no going back to the earlier picture.
    before_.reset();
    // This compares with the line the first strips were fitted from, so it must come before
    // exactLine_ is replaced below. A difference raises the generation and has the strips made
    // again.
    if (!load.line || !exactLine_ || !SameLine(*exactLine_, load.line->line)) Changed();
  } else {
    NewPicture(path, std::move(load.picture));
    firstStripsDue_ = firstStripsComing;
    // Noted so that FirstStrips can tell whether the line or the choices moved between the end of
    // the load and the arrival of the strips.
    firstStripsGeneration_ = generation_;
  }
  // The line the load sampled serves while the choices it was read for hold.
  if (load.line) {
    exactLine_ = std::make_shared<const SampledLine>(std::move(load.line->line));
    exactChoice_ = load.line->options.sample;
    // FirstLineOptions leaves the index open. It is filled in with the line it resolves to, since
    // ExactLineFor compares it with the index of the line in force.
    exactChoice_.index = ChosenLineIndex(exactChoice_, picture_->width, picture_->height);
    exactOptions_ = load.line->options;
  }
}

// The options a load samples its first line with. The index and ends still belong to the picture
// open before, so both are cleared and the load takes its default row. For a column or a straight
// line there is nothing to sample on the way.
std::optional<ExportOptions> Studio::FirstLineOptions() const {
  if (Line() != SampleLine::row) return std::nullopt;
  ExportOptions options = Options();
  options.sample.index.reset();
  options.sample.ends = {};
  return options;
}

// Reached directly or through PictureLoaded, which has cleared loading_ by then. A load that was
// replaced by another leaves the newer one's loading_ alone, as its path differs.
void Studio::LoadCancelled(const Text& path) {
  if (pixelsDue_ && path == path_) CloseUnloadedPicture();
  if (loading_ == path) loading_.reset();
  message_ = u"Opening " + FileNameOf(path, rules_) + u" was cancelled";
}

Text Studio::LoadingText(const Text& path) const { return u"Opening " + FileNameOf(path, rules_) + u"\u2026"; }

Text Studio::PictureAreaText() const { return pixelsDue_ ? LoadingText(path_) : StatusText(); }

Text Studio::PictureAreaName() const {
  if (!picture_) return u"picture";
  return u"picture: " + (pixelsDue_ ? LoadingText(path_) : FileNameOf(path_, rules_));
}

// How many places the line can take, which bounds index_. A straight line counts as one, so its
// index stays 0 and it is moved by its ends instead.
std::int64_t Studio::LineCount() const {
  if (!picture_) return 0;
  if (Line() == SampleLine::straight) return 1;
  return Line() == SampleLine::row ? picture_->height : picture_->width;
}

// The number of pixels along the line. A straight one takes the longer of its two extents and
// counts both ends: from 0,0 to 9,4 it is 10 pixels long.
std::int64_t Studio::LineLength() const {
  if (!picture_) return 0;
  if (Line() == SampleLine::straight) {
    const auto& ends = Choices().ends;
    return std::max(std::abs(ends[2] - ends[0]), std::abs(ends[3] - ends[1])) + 1;
  }
  return Line() == SampleLine::row ? picture_->width : picture_->height;
}

// A straight line that would lie outside the picture, or is a single pixel,
// is first offered as the middle row, end to end.
void Studio::OfferFirstEnds() {
  if (!picture_ || Line() != SampleLine::straight) return;
  const auto& ends = Choices().ends;
  if (!EndOutside() && (ends[0] != ends[2] || ends[1] != ends[3])) return;
  const std::int64_t middle = picture_->height / 2;
  // Written without going through SetChoices, so the callers see to the generation: NewPicture and
  // SetLineKind call Changed afterwards, and CloseUnloadedPicture has just raised it.
  settings_.choices.ends = {0, middle, picture_->width - 1, middle};
}

void Studio::SetLineKind(SampleLine line) {
  if (line == Line()) return;
  settings_.choices.line = line;
  OfferFirstEnds();
  // The index carries over to the new kind as far as it fits: in a picture of 640 by 480, column
  // 600 becomes row 479. The inner max keeps the range valid when no picture is open and the count
  // is 0.
  index_ = std::clamp<std::int64_t>(index_, 0, std::max<std::int64_t>(LineCount() - 1, 0));
  Changed();
}

// An index beyond the picture stops at its edge. Ending on the same line leaves the generation
// alone, so that pushing against the edge causes no refit.
void Studio::MoveLineTo(std::int64_t index) {
  const std::int64_t clamped = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(LineCount() - 1, 0));
  if (clamped == index_) return;
  index_ = clamped;
  Changed();
}

void Studio::MoveLineBy(std::int64_t steps) { MoveLineTo(index_ + steps); }

// Takes a position in picture pixels, where 12.7 lies in row 12.
void Studio::PointAt(double x, double y) {
  if (!picture_ || Line() == SampleLine::straight) return;
  const double along = Line() == SampleLine::row ? y : x;
  if (!std::isfinite(along)) return;
  // The clamp comes before the cast because converting a double beyond the integer's range is
  // undefined. A point above the picture floors to -1, which MoveLineTo brings to 0.
  MoveLineTo(static_cast<std::int64_t>(std::floor(std::clamp(along, -1.0, 1e12))));
}

// Starts a drag. A row or column jumps to the pointer; a straight line has its nearer end picked
// up if that lies within reach, and is otherwise begun anew.
void Studio::Press(double x, double y, double reach) {
  if (!picture_) return;
  // Until Release clears this, TakeAheadJobs fits nothing ahead, as the neighbours of a moving
  // line soon go out of use.
  dragging_ = true;
  if (Line() != SampleLine::straight) return PointAt(x, y);
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  const auto& ends = Choices().ends;
  draggedEnd_.reset();
  double nearest = reach;
  for (const int end : {0, 1}) {
    // Distance is measured to the middle of the end's pixel, so an end at 10,20 is taken to lie at
    // 10.5,20.5.
    const double dx = x - (static_cast<double>(ends[2 * end]) + 0.5), dy = y - (static_cast<double>(ends[2 * end + 1]) + 0.5);
    const double distance = std::hypot(dx, dy);
    // An equal distance goes to the later end, so when both ends share a pixel the second one is
    // picked up.
    if (distance <= nearest) {
      nearest = distance;
      draggedEnd_ = end;
    }
  }
  if (draggedEnd_) return Drag(x, y);
  // Elsewhere a new line starts at the press, its second end following.
  StudioChoices choices = Choices();
  const auto px = static_cast<std::int64_t>(std::floor(std::clamp(x, 0.0, static_cast<double>(picture_->width - 1))));
  const auto py = static_cast<std::int64_t>(std::floor(std::clamp(y, 0.0, static_cast<double>(picture_->height - 1))));
  choices.ends = {px, py, px, py};
  draggedEnd_ = 1;
  SetChoices(choices);
}

// Has an effect only between Press and Release, and for a straight line only once Press has
// settled which end moves.
void Studio::Drag(double x, double y) {
  if (!picture_ || !dragging_) return;
  if (Line() != SampleLine::straight) return PointAt(x, y);
  if (!draggedEnd_ || !std::isfinite(x) || !std::isfinite(y)) return;
  StudioChoices choices = Choices();
  // The ends are stored as x, y, x, y, so end 1 begins at place 2.
  const std::size_t at = static_cast<std::size_t>(*draggedEnd_) * 2;
  // A drag past the edge leaves the end on the last pixel, so dragging cannot put an end outside
  // the picture as typing can.
  choices.ends[at] = static_cast<std::int64_t>(std::floor(std::clamp(x, 0.0, static_cast<double>(picture_->width - 1))));
  choices.ends[at + 1] =
      static_cast<std::int64_t>(std::floor(std::clamp(y, 0.0, static_cast<double>(picture_->height - 1))));
  SetChoices(choices);
}

void Studio::Release() {
  dragging_ = false;
  draggedEnd_.reset();
}

void Studio::Hover(std::optional<std::array<double, 2>> at) {
  pointer_.reset();
  if (!picture_ || !at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1])) return;
  // Rounding down before the range test matters: -0.5 becomes -1 and is turned away, where a plain
  // cast would make it pixel 0.
  const double x = std::floor((*at)[0]), y = std::floor((*at)[1]);
  if (x < 0 || y < 0 || x >= static_cast<double>(picture_->width) || y >= static_cast<double>(picture_->height)) return;
  pointer_ = std::array<std::int64_t, 2>{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
}

Text Studio::PointerText() const {
  if (!pointer_) return Text();
  return u"pixel " + FormatInteger((*pointer_)[0]) + u"," + FormatInteger((*pointer_)[1]);
}

// Takes the controls as they now stand and works out which map the user means.
void Studio::ControlsChanged(StudioChoices shown, bool fittedTicked) {
  const StudioChoices& before = Choices();
  // The tick is compared with the map in force, not with the stored choice. MapKindFor also weighs
  // the line's length, and an untouched tick must not turn its result into a choice of the user's.
  if (fittedTicked != (MapInForce() == MapKind::fitted)) shown.map = fittedTicked ? MapKind::fitted : MapKind::full;
  // Touching any limit of the fit asks for a fitted map, and overrides the tick because it comes
  // after it.
  if (shown.toleranceOn != before.toleranceOn || shown.entriesOn != before.entriesOn ||
      shown.tolerance != before.tolerance || shown.entries != before.entries || shown.deltaEOn != before.deltaEOn ||
      shown.deltaE != before.deltaE)
    shown.map = MapKind::fitted;
  SetChoices(shown);
}

TypedRange TypedFieldRange(TypedField field) {
  const OptionRow& row = OptionRowOf(OptionOf(field));
  const double step = row.kind == ValueKind::decimal ? kTypedDecimalStep : 1;
  // A lower limit that is itself not allowed moves up by one step: a decimal that must lie above 0
  // starts at 0.1.
  return {row.limits.least + (row.limits.aboveLeast ? step : 0),
          row.limits.most.value_or(static_cast<double>(kMostStudioCount)), step};
}

// Returns the number for the caller to apply, or nothing if the text cannot be read. The ends are
// four numbers and do not fit that result, so TypeEnds applies them itself and nothing is returned
// even when they are good.
std::optional<double> Studio::ReadTyped(TypedField field, const Text& text) {
  if (field == TypedField::ends) {
    TypeEnds(text);
    return std::nullopt;
  }
  // Each field is read as the option of the same choice reads its value,
  // with its limits; the index also stays within the picture.
  OptionRow row = OptionRowOf(OptionOf(field));
  // The row is a copy, so the tighter limit holds for this reading only and the option table stays
  // as it is.
  if (field == TypedField::index) row.limits.most = static_cast<double>(std::max<std::int64_t>(LineCount() - 1, 0));
  Text why;
  const std::optional<OptionValue> read =
      ParseOptionValue(row, FieldName(field), AsTyped(text, row.kind == ValueKind::decimal), why);
  std::optional<double> value;
  if (read && std::holds_alternative<double>(*read)) value = std::get<double>(*read);
  if (read && std::holds_alternative<std::int64_t>(*read)) value = static_cast<double>(std::get<std::int64_t>(*read));
  // A good value clears the field's problem; a bad one leaves its reason here for StatusText to
  // show.
  typedProblem_[static_cast<int>(field)] = value ? Text() : why;
  return value;
}

// Ends outside the picture are accepted here if the parser takes them. EndOutside then holds back
// fitting and export until they are changed.
void Studio::TypeEnds(const Text& text) {
  Text& problem = typedProblem_[static_cast<int>(TypedField::ends)];
  problem.clear();
  const std::optional<OptionValue> ends =
      ParseOptionValue(OptionRowOf(OptionId::line), FieldName(TypedField::ends), AsTyped(text, false), problem);
  if (!ends) return;
  StudioChoices choices = Choices();
  choices.ends = std::get<std::array<std::int64_t, 4>>(*ends);
  SetChoices(choices);
}

// The way in for choices made at the controls, by dragging or by typing ends: values are clamped
// first, then stored, and the generation rises only if the map would differ.
void Studio::SetChoices(const StudioChoices& choices) {
  StudioChoices clamped = choices;
  clamped.tolerance = ClampTolerance(choices.tolerance);
  clamped.deltaE = ClampDeltaE(choices.deltaE);
  clamped.entries = ClampEntries(choices.entries);
  if (clamped.line != Line()) {
    // Ends left as they were take those the new kind of line offers.
    const std::array<std::int64_t, 4> endsBefore = settings_.choices.ends;
    SetLineKind(clamped.line);
    if (clamped.ends == endsBefore) clamped.ends = settings_.choices.ends;
  }
  // A new kind of line has already been stored and counted by SetLineKind, so this finds only the
  // differences that remain.
  const bool sameMap = SameMap(clamped, settings_.choices);
  settings_.choices = clamped;
  if (!sameMap) Changed();
}

ExportOptions Studio::Options() const { return OptionsFor(Choices(), index_, LineLength(), rules_); }

MapKind Studio::MapInForce() const { return MapKindFor(Choices(), LineLength()); }

// Marks the strips as out of date. A report still on show gets its heading once; reportEarlier_
// prevents a second until ExportDone or NewPicture clears it.
void Studio::Changed() {
  ++generation_;
  if (!report_.empty() && !reportEarlier_) {
    report_.insert(report_.begin(), u"The export before the choices changed:");
    reportEarlier_ = true;
  }
}

// Hands out at most one strip job at a time, and none when the strips are current. It looks first
// for strips fitted ahead, then for kept pixels that give the exact line, then for the exact line
// already read, and last for a preview from the reduced copy.
std::optional<StripJob> Studio::TakeStripJob() {
  // While the picture loads, and until the first strips fitted during its
  // load are in, nothing is fitted: its pixels and the line are due.
  if (!picture_ || pixelsDue_ || firstStripsDue_ || stripJobRunning_ || shownGeneration_ == generation_)
    return std::nullopt;
  StripJob job;
  job.generation = generation_;
  job.pictureSerial = pictureSerial_;
  job.choice = Options().sample;
  job.options = Options();
  job.path = path_;
  if (EndOutside()) return std::nullopt;
  if (KeptLineExact() && Line() != SampleLine::straight) {
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptStrips& k) { return KeptFor(k, index_); });
    // Fitted ahead, or still being fitted: no fit of its own.
    if (kept != kept_.end() && kept->running) return std::nullopt;
    if (kept != kept_.end()) {
      // Strips at hand are put on show at once, so an empty result here can also mean that the
      // view has changed.
      view_ = kept->view;
      map_ = kept->map;
      shownGeneration_ = generation_;
      return std::nullopt;
    }
  }
  if (KeptLineExact()) {
    // The job shares ownership of the picture, so its pixels last until the fit ends even if
    // another picture is opened meanwhile.
    job.picture = picture_;
  } else if (ExactLineFor(job.options)) {
    job.line = exactLine_;
  } else if (picture_->Reduced() && Line() != SampleLine::straight && previewGeneration_ != generation_) {
    // While the exact line is read, and while the line moves, the reduced
    // copy gives strips at once.
    job.line = std::make_shared<const SampledLine>(SampleReducedLine(*picture_, job.choice));
    job.preview = true;
    // Limits previews to one per generation. Without it a new preview would start each time the
    // last ended, for as long as the exact line was being read.
    previewGeneration_ = generation_;
  } else {
    // Nothing to fit yet: the exact line has to come through LineDone first.
    return std::nullopt;
  }
  stripJobRunning_ = true;
  return job;
}

void Studio::StripsDone(StripResult result) {
  // Cleared before the serial is checked, since a dropped result would otherwise block every later
  // strip job.
  stripJobRunning_ = false;
  // Strips of the picture open before are of no use.
  if (result.pictureSerial != pictureSerial_) return;
  // Strips of an earlier line still show better than none while the
  // current ones are made.
  view_ = std::move(result.view);
  map_ = std::move(result.map);
  // A preview's strips stay marked as being made until the exact line's come.
  if (!result.preview) shownGeneration_ = result.generation;
  // The strips of the line in force stay at hand for a step back to it.
  if (shownGeneration_ == generation_ && KeptLineExact() && Line() != SampleLine::straight) {
    // Reached only when the strips shown are current, so they can be filed under the present index
    // and choices.
    PruneKept();
    if (std::none_of(kept_.begin(), kept_.end(), [&](const KeptStrips& k) { return KeptFor(k, index_); }))
      kept_.push_back({++aheadTickets_, pictureSerial_, Choices(), index_, false, view_, map_});
  }
}

// The map's name and output folder are compared as well as SameMap, since strips differing in
// either are not to be reused. The index is passed apart so that PruneKept can test an entry
// against its own index, leaving picture and choices to decide.
bool Studio::KeptFor(const KeptStrips& kept, std::int64_t index) const {
  const StudioChoices& choices = Choices();
  return kept.pictureSerial == pictureSerial_ && kept.index == index && SameMap(kept.choices, choices) &&
         kept.choices.name == choices.name && kept.choices.outputFolder == choices.outputFolder;
}

void Studio::PruneKept() {
  // Only the lines about the one in force, of its picture and choices, are
  // worth keeping; a fit still running ends before its entry goes.
  std::erase_if(kept_, [&](const KeptStrips& k) {
    // AheadDone finds its entry by ticket, and TakeAheadJobs counts the running ones, so these
    // stay even when they are of no more use.
    if (k.running) return false;
    return !KeptFor(k, k.index) || std::abs(k.index - index_) > kAheadReach + 1;
  });
}

// Fits the neighbouring lines before they are asked for, once the strips in force are current and
// no drag is under way. Each job is announced by a running entry in kept_, and its result must
// come back through AheadDone.
std::vector<StripJob> Studio::TakeAheadJobs() {
  std::vector<StripJob> jobs;
  if (!picture_ || pixelsDue_ || firstStripsDue_ || stripJobRunning_ || dragging_ || shownGeneration_ != generation_ ||
      Line() == SampleLine::straight || EndOutside() || !KeptLineExact())
    return jobs;
  PruneKept();
  // Fits of lines that a change of choice or picture has made useless still
  // run: no more start until they end.
  const auto running = std::count_if(kept_.begin(), kept_.end(), [](const KeptStrips& k) { return k.running; });
  // With a reach of 1, nothing more starts while two fits are running.
  if (running >= 2 * kAheadReach) return jobs;
  for (std::int64_t distance = 1; distance <= kAheadReach; ++distance)
    for (const std::int64_t index : {index_ + distance, index_ - distance}) {
      // At the first or last line only one neighbour exists.
      if (index < 0 || index >= LineCount()) continue;
      if (std::any_of(kept_.begin(), kept_.end(), [&](const KeptStrips& k) { return KeptFor(k, index); })) continue;
      StripJob job;
      job.pictureSerial = pictureSerial_;
      // The job's generation is left unset because the result is matched by its ticket instead.
      job.options = OptionsFor(Choices(), index, LineLength(), rules_);
      job.choice = job.options.sample;
      job.path = path_;
      job.picture = picture_;
      job.ahead = ++aheadTickets_;
      // The entry goes in before the job leaves, so that TakeStripJob waits for this fit if the
      // line moves here and a second call does not start it again.
      kept_.push_back({job.ahead, pictureSerial_, Choices(), index, true, nullptr, {}});
      jobs.push_back(std::move(job));
    }
  return jobs;
}

// Only files the result; TakeStripJob puts it on show if its line is the one in force. Pruning
// comes last because it may remove this very entry and invalidates the iterator.
void Studio::AheadDone(std::uint64_t ticket, StripResult result) {
  const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const KeptStrips& k) { return k.ticket == ticket; });
  if (kept == kept_.end()) return;
  kept->running = false;
  kept->view = std::move(result.view);
  kept->map = std::move(result.map);
  PruneKept();
}

// Whether the exact line must be read from the file. picture_ is tested first because
// KeptLineExact reads through it. A read that failed is not tried again until the generation
// changes.
bool Studio::LineWanted() const {
  return picture_ && !pixelsDue_ && !firstStripsDue_ && !KeptLineExact() && !lineJobRunning_ && !EndOutside() &&
         lineUnreadAt_ != generation_ && !ExactLineFor(Options());
}

std::optional<LineJob> Studio::TakeLineJob() {
  if (!LineWanted()) return std::nullopt;
  const ExportOptions options = Options();
  lineJobRunning_ = true;
  return LineJob{generation_, pictureSerial_, files_, path_, options.sample, options};
}

// A line that arrives after the choices have moved on is still stored, under the choice and
// options it was read for. ExactLineFor then finds it unfit and LineWanted asks for another.
void Studio::LineDone(LineResult result) {
  lineJobRunning_ = false;
  if (result.pictureSerial != pictureSerial_) return;
  if (result.load.problem != LoadProblem::none) {
    message_ = FileNameOf(path_, rules_) + u" could not be read again: " + LoadProblemText(result.load.problem);
    // This is the generation of the job, not the present one, so a line moved during the failed
    // read gets an attempt of its own.
    lineUnreadAt_ = result.generation;
    return;
  }
  exactLine_ = std::make_shared<const SampledLine>(std::move(result.load.line));
  exactChoice_ = result.choice;
  exactOptions_ = result.options;
}

bool Studio::KeptLineBanded() const {
  // Binding the reference to a member of the temporary keeps the whole temporary alive until the
  // function returns.
  const SampleChoice& sample = Options().sample;
  return sample.line == SampleLine::straight || sample.band > 1;
}

// Whether the strips can come from the pixels in memory without reading the file again. Needs an
// open picture.
bool Studio::KeptLineExact() const {
  const ExportOptions options = Options();
  if (picture_->Reduced()) return false;
  // The band sampler and the colour profile take the decoder's own
  // channels, which the kept pixels are only for a picture of 8 bits.
  if (KeptLineBanded() || (!picture_->colourProfile.empty() && options.applyColourProfile))
    return picture_->bitDepth == 8;
  // A single row or column without a profile to apply is also exact from a picture of more than 8
  // bits, as long as the channel decimals stand at their plain setting.
  return picture_->bitDepth == 8 || options.channelDecimals == kPlainChannelDecimals;
}

// Whether the line last read still serves. Only what changes the sampled pixels is compared, so a
// new tolerance or format costs no second read, nor does a new colour space when the band is 1.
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
  // A side of 640 takes 0 to 639.
  const auto inside = [](std::int64_t at, std::int64_t side) { return at >= 0 && at < side; };
  return !inside(ends[0], picture_->width) || !inside(ends[1], picture_->height) || !inside(ends[2], picture_->width) ||
         !inside(ends[3], picture_->height);
}

bool Studio::Refitting() const { return picture_ && shownGeneration_ != generation_; }

DeviationMeasure Studio::Measure() const {
  return Options().fit.deltaE ? DeviationMeasure::deltaE : DeviationMeasure::channels;
}

// The colour difference limit goes first when both are set, in step with Measure; without either
// the result is empty.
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
  Text unread;
  for (const Text& problem : typedProblem_)
    if (!problem.empty()) unread += problem + u" (the value before stays in force); ";
  return unread + ShownStatus();
}

// The first reason for having nothing to show ends the text early. After that the status describes
// the strips on show, which may belong to an earlier line, and closes with the refitting mark in
// that case.
Text Studio::ShownStatus() const {
  if (!picture_) return u"Open a picture with Open (Ctrl+O), or drop one on the window.";
  if (EndOutside()) return u"Nothing to fit until both ends lie in the picture.";
  if (!view_) return picture_->Reduced() ? u"Reading the line from the file\u2026" : u"Fitting\u2026";
  const ExportOptions options = Options();
  const auto entries = static_cast<std::int64_t>(map_.entries);
  const auto pixels = static_cast<std::int64_t>(view_->line.pixels.size());
  const Text nameProblem = NameProblem(Choices());
  Text status;
  const FormatSpec& program = FormatSpecOf(Choices().format);
  if (program.format == OutputFormat::pov && entries > kPovRay37Entries) {
    status = FormatInteger(entries) + u" entries: POV-Ray 3.7 refuses more than 256";
  } else {
    status = FormatInteger(entries) + u" of " + FormatInteger(pixels) + u" entries, largest deviation " +
             FormatFixed(view_->largestDeviation, 2) + u"/255";
    if (Measure() == DeviationMeasure::deltaE)
      status += u", largest \u0394E2000 " + FormatFixed(view_->largestDeltaE, 2);
    // Nothing is claimed of a map that cannot be exported as it stands.
    if (nameProblem.empty()) status += u" \u2014 " + ProgramLimitText(program);
  }
  if (!map_.toleranceMet) {
    // The colour difference is named only when it is the sole limit; with a tolerance set as well,
    // the general wording is used.
    status += options.fit.deltaE && !options.fit.tolerance
                  ? u"; \u0394E2000 " + FormatFixed(*options.fit.deltaE, 1) + u" cannot be met with so few entries"
                  : Text(u"; the tolerance cannot be met with so few entries");
  }
  if (!picture_->colourProfile.empty()) {
    if (options.applyColourProfile && view_->line.profileApplied) {
      status += u"; its colour profile (" + picture_->colourProfile + u") is applied";
    } else {
      const ProfileRead profile{picture_->colourProfile, picture_->profileFit};
      status += u"; " + ColourProfileText(options, profile, Wording::window);
    }
  }
  if (options.colourSpace == ColourSpace::plain &&
      (program.format == OutputFormat::pov || program.format == OutputFormat::pov38))
    status += u"; without \u201csrgb colours\u201d the demo scene renders this map brighter than the strips show, "
              u"since " + Text(program.program) + u" then takes its colours for linear light";
  if (!nameProblem.empty()) status += u"; Export is blocked: " + nameProblem;
  if (Refitting()) status += u" (refitting\u2026)";
  return status;
}

// Does not wait for a refit, since RunStudioExport is given the path and options and not the map
// on show.
bool Studio::CanExport() const { return picture_ && NameProblem(Choices()).empty() && !EndOutside(); }

// A bad name goes before an end outside the picture, and both before the last message, which is
// kept and shows again once they are put right.
Text Studio::MessageText() const {
  const Text nameProblem = NameProblem(Choices());
  if (!nameProblem.empty()) return nameProblem;
  if (EndOutside()) return MissingEndMessage(FileNameOf(path_, rules_), Options().sample, picture_->width, picture_->height);
  return message_;
}

// Empty during a refit, and so while a preview stands too, so that a map of earlier choices is not
// given out as the present one.
Text Studio::ColourMapText() const {
  if (!view_ || Refitting() || map_.written.entries.empty()) return Text();
  return ColourMapBlockText(map_);
}

Text Studio::CopiedThing() const {
  const OutputFormat format = Choices().format;
  if (format == OutputFormat::pov || format == OutputFormat::pov38) return u"the color_map";
  return u"the " + Text(FormatSpecOf(format).program) + u" file";
}

Text Studio::CopiedText() const {
  Text thing = CopiedThing();
  // Relies on CopiedThing beginning with "the" in each case.
  thing[0] = u'T';
  return thing + u" is on the clipboard.";
}

Text Studio::MapStripCaption() const {
  const OutputFormat format = Choices().format;
  const Text program = format == OutputFormat::pov ? Text(u"POV-Ray") : Text(FormatSpecOf(format).program);
  return u"colour map as " + program + u" interpolates it, a tick at each entry";
}

Text Studio::DeviationScaleText(double scale) const {
  if (Measure() == DeviationMeasure::deltaE) return u"colour difference \u0394E2000, 0 to " + FormatFixed(scale, 1);
  return u"deviation, 0 to " + FormatFixed(scale, 1) + u"/255";
}

// The file system is asked afresh on each call, so files that appear or go between calls are taken
// into account.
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
  // One name stands alone, two are joined by "and", and three read as "a, b and c".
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

Text Studio::OutputFolderLabel() const {
  if (Choices().outputFolder.empty()) return u"the picture's own folder";
  Text folder = Choices().outputFolder;
  // Closing separators go so that the last folder's name can be found: "/home/pics/" gives "pics".
  // The size test leaves a lone "/" as it is. A backslash separates only under Windows rules, as
  // it may be part of a name elsewhere.
  while (folder.size() > 1 && (folder.back() == u'/' || (rules_ == PathRules::windows && folder.back() == u'\\')))
    folder.pop_back();
  const Text name = FileNameOf(folder, rules_);
  return name.empty() ? folder : name;
}

// Replaces the last report. Clearing reportEarlier_ lets the next change of choices put the
// heading on this one.
void Studio::ExportDone(const StudioExport& result) {
  reportEarlier_ = false;
  report_ = result.reportEntries;
  if (!result.pictureRead) report_.push_back(u"nothing written: " + result.pictureReason);
  report_.insert(report_.end(), result.notes.begin(), result.notes.end());
  report_.push_back(u"folder    :  " + OutputFolderShown());
}

}  // namespace huestrip
