/*
 * Runs the studio's background work around a core, `studio_`, that does none itself. An input or a
 * finished job changes the core, then `Update` asks it which jobs are due and gives them to the
 * host's workers. Each worker computes from what it captured and posts its result back, so that
 * `studio_` is touched on the window's thread alone and needs no lock. The jobs hold a bare
 * `this`, so the session has to outlive them. Loads carry a number besides, by which a result that
 * arrives after a newer `Open` is dropped.
 */
#include "studio/studio_session.h"

#include <utility>

namespace huestrip {

StudioSession::StudioSession(StudioHost& host, PathRules rules, StudioSettings settings, FileSystem& files,
                             const PictureLimits& limits)
    : host_(host), rules_(rules), files_(files), limits_(limits), studio_(rules, std::move(settings), files) {}

void StudioSession::Update(bool moved) {
  // One fit at a time: when it ends, the next starts from whatever is in
  // force then.
  if (std::optional<StripJob> job = studio_.TakeStripJob()) {
    // The result travels in a shared pointer because the posted lambda is const: held by value it
    // would be const there, and `std::move` would copy it.
    host_.RunOnWorker([this, job = std::move(*job)] {
      auto result = std::make_shared<StripResult>(RunStripJob(job));
      host_.PostToWindow([this, result] {
        studio_.StripsDone(std::move(*result));
        Update(false);
      });
    });
  }
  for (StripJob& ahead : studio_.TakeAheadJobs()) {
    host_.RunOnWorker([this, job = std::move(ahead)] {
      auto result = std::make_shared<StripResult>(RunStripJob(job));
      // The ticket goes back with the strips, since several of these jobs can run at once and end
      // in any order.
      host_.PostToWindow([this, result, ticket = job.ahead] {
        studio_.AheadDone(ticket, std::move(*result));
        Update(false);
      });
    });
  }
  // Whenever the kept pixels cannot give the line (a reduced picture, a
  // band, a straight line, a colour profile, more decimals of a 16-bit
  // picture), it is read from the file once the line rests.
  if (studio_.LineWanted()) {
    // Only a move starts a countdown again that is already running. With a move at 0 ms and a fit
    // ending at 200 ms, the line is still read at 250 ms, not at 450.
    if (moved || !lineTimerRunning_) host_.StartTimer(StudioTimer::lineRest, kLineRestMs);
    lineTimerRunning_ = true;
  } else if (lineTimerRunning_) {
    host_.StopTimer(StudioTimer::lineRest);
    lineTimerRunning_ = false;
  }
  host_.Redraw();
}

// The progress timer is armed again at each firing: first after 500 ms, then every 100 ms while
// the load lasts. A firing that comes after the load has ended does nothing and ends the chain.
void StudioSession::TimerFired(StudioTimer timer) {
  if (timer == StudioTimer::progress) {
    if (!load_) return;
    progressShown_ = true;
    host_.StartTimer(StudioTimer::progress, kProgressStepMs);
    host_.Redraw();
    return;
  }
  // Cleared before `Update`, which then starts a new countdown if the core still wants a line.
  lineTimerRunning_ = false;
  if (std::optional<LineJob> job = studio_.TakeLineJob()) {
    host_.RunOnWorker([this, job = std::move(*job)] {
      auto result = std::make_shared<LineResult>(RunLineJob(job));
      host_.PostToWindow([this, result] {
        studio_.LineDone(std::move(*result));
        Update(false);
      });
    });
  }
  Update(false);
}

void StudioSession::Open(const Text& path) {
  // The older worker shares ownership of its control, so it can still read the flag after `load_`
  // points to the new one.
  if (load_) load_->cancelled = true;
  load_ = std::make_shared<LoadControl>();
  loadPath_ = path;
  progressShown_ = false;
  const std::uint64_t number = ++loadNumber_;
  studio_.LoadStarted(path);
  const std::optional<ExportOptions> lineOptions = studio_.FirstLineOptions();
  // The first row is fitted on a worker of its own as soon as it is
  // decoded, while the decode goes on, and its strips are shown as soon as
  // they are made.
  auto fit = std::make_shared<FirstFit>();
  // The decoding thread calls this, so the choices are copied here, on the window's thread.
  // `started` is set before the decode returns, and so is settled when the load's result is
  // posted.
  EarlyLine fitEarly = [this, number, path, choices = studio_.Choices(), fit](SampledLine line, StudioPicture shape) {
    fit->started = true;
    FitFirstLine(number, path, choices, fit, std::move(line), std::move(shape));
  };
  host_.RunOnWorker([this, path, number, control = load_, lineOptions, fitEarly, fit] {
    auto load = std::make_shared<PictureLoad>(
        DecodeStudioPicture(path, files_, *control, limits_, lineOptions, lineOptions ? fitEarly : nullptr));
    host_.PostToWindow([this, path, number, load, fit] {
      // A cancelled or overtaken load has nothing more to say.
      if (number != loadNumber_ || !load_) return;
      load_.reset();
      progressShown_ = false;
      host_.StopTimer(StudioTimer::progress);
      // The last argument is true while the first line's strips are still on their way: their fit
      // has started but has not reached the core.
      studio_.PictureLoaded(path, std::move(*load), fit->started && !fit->handed);
      Update(true);
    });
  });
  host_.StartTimer(StudioTimer::progress, kProgressDelayMs);
  host_.Redraw();
}

void StudioSession::FitFirstLine(std::uint64_t number, const Text& path, const StudioChoices& choices,
                                 const std::shared_ptr<FirstFit>& fit, SampledLine line, StudioPicture shape) {
  host_.RunOnWorker([this, number, path, choices, fit, line = std::move(line), shape = std::move(shape)]() mutable {
    StripJob job;
    job.path = path;
    job.options = OptionsFor(choices, line.index, line.width, rules_);
    job.choice = job.options.sample;
    // A copy, because the line itself is moved to the core together with its strips once the fit
    // is done.
    job.line = std::make_shared<const SampledLine>(line);
    auto strips = std::make_shared<StripResult>(RunStripJob(job));
    auto made = std::make_shared<std::pair<SampledLine, StudioPicture>>(std::move(line), std::move(shape));
    host_.PostToWindow([this, number, path, choices, fit, strips, made] {
      // `load_` is not asked here: the strips may come after the whole picture, when it is already
      // empty.
      if (number != loadNumber_) return;
      fit->handed = true;
      studio_.FirstStrips(path, std::move(made->second), choices, std::move(made->first), std::move(*strips));
      Update(false);
    });
  });
}

// Does not wait for the worker: the flag asks it to stop, and whatever it still posts finds
// `load_` empty.
void StudioSession::CancelLoad() {
  if (!load_) return;
  load_->cancelled = true;
  load_.reset();
  progressShown_ = false;
  host_.StopTimer(StudioTimer::progress);
  studio_.LoadCancelled(loadPath_);
  Update(false);
}

void StudioSession::SetLineKind(SampleLine line) {
  studio_.SetLineKind(line);
  Update(true);
}

void StudioSession::MoveLineTo(std::int64_t index) {
  studio_.MoveLineTo(index);
  Update(true);
}

void StudioSession::MoveLineBy(std::int64_t steps) {
  studio_.MoveLineBy(steps);
  Update(true);
}

// Placed by the picture's own size, not the kept one, so that positions count the file's pixels
// even when a reduced copy is shown.
PictureOnScreen StudioSession::Placed(const PictureArea& area) const {
  const StudioPicture* picture = studio_.Picture();
  if (!picture) return {};
  return PlacePicture(area.width, area.height, picture->width, picture->height, area.unit);
}

// Undoes the placement: with `left` 10 and `scaleX` 0.5, x = 60 is picture column 100. The result
// is fractional and not clamped to the picture.
std::array<double, 2> StudioSession::PixelAt(double x, double y, const PictureArea& area) const {
  const PictureOnScreen placed = Placed(area);
  return {(x - placed.left) / placed.scaleX, (y - placed.top) / placed.scaleY};
}

void StudioSession::Press(double x, double y, const PictureArea& area) {
  if (!studio_.HasPicture()) return;
  const auto [px, py] = PixelAt(x, y, area);
  const PictureOnScreen placed = Placed(area);
  // The reach is turned from window units into picture pixels: at unit 1.5 and scale 0.5 it is 8 *
  // 1.5 / 0.5 = 24 pixels. The smaller scale gives the wider reach.
  studio_.Press(px, py, kEndReach * area.unit / std::min(placed.scaleX, placed.scaleY));
  studio_.Hover(std::array<double, 2>{px, py});
  Update(true);
}

void StudioSession::Drag(double x, double y, const PictureArea& area) {
  if (!studio_.Dragging()) return Hover(x, y, area);
  const auto [px, py] = PixelAt(x, y, area);
  studio_.Drag(px, py);
  studio_.Hover(std::array<double, 2>{px, py});
  Update(true);
}

void StudioSession::Release() {
  studio_.Release();
  Update(false);
}

// Redraws only when the pointer's text changes, since mouse moves come far more often than that.
void StudioSession::Hover(double x, double y, const PictureArea& area) {
  const Text before = studio_.PointerText();
  studio_.Hover(PixelAt(x, y, area));
  if (studio_.PointerText() != before) host_.Redraw();
}

void StudioSession::Left() {
  const Text before = studio_.PointerText();
  studio_.Hover(std::nullopt);
  if (!before.empty()) host_.Redraw();
}

void StudioSession::ControlsChanged(const StudioChoices& shown, bool fittedTicked) {
  studio_.ControlsChanged(shown, fittedTicked);
  Update(true);
}

void StudioSession::TypeEnds(const Text& text) {
  studio_.TypeEnds(text);
  Update(true);
}

void StudioSession::SlideTolerance(double position) {
  StudioChoices choices = studio_.Choices();
  choices.tolerance = ToleranceAtSlider(position);
  choices.toleranceOn = true;
  studio_.ControlsChanged(choices, true);
  Update(true);
}

void StudioSession::ChooseOutputFolder(const Text& folder) {
  StudioChoices choices = studio_.Choices();
  choices.outputFolder = folder;
  studio_.SetChoices(choices);
  // A folder does not change the line, so a running countdown is left alone.
  Update(false);
}

void StudioSession::ChoosePictureFolder() { ChooseOutputFolder(Text()); }

void StudioSession::Export() {
  if (!studio_.CanExport() || exporting_) return;
  const Text question = studio_.ReplaceQuestion();
  if (!question.empty() && !host_.Ask(u"Replace files", question, studio_.ReplaceDetail())) return;
  exporting_ = true;
  // Counted before the job is queued, so that the export is never missed, and taken off on the
  // worker as soon as the files are done, without waiting for the window to run the posted result.
  // Hence the atomic, while `exporting_` stays on the window's thread.
  ++exportsWriting_;
  host_.RunOnWorker([this, path = studio_.PicturePath(), options = studio_.Options()] {
    auto result = std::make_shared<StudioExport>(RunStudioExport(path, options, files_));
    --exportsWriting_;
    host_.PostToWindow([this, result] {
      exporting_ = false;
      studio_.ExportDone(*result);
      Update(false);
    });
  });
  host_.Redraw();
}

}  // namespace huestrip
