#pragma once

// The studio's schedule: which job is due and when, for any window. A
// window routes its input here and draws what Core() gives; this runs the
// loads, fits, line reads and exports through the window's StudioHost and
// hands their results back to the core on the window's thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "studio/studio.h"
#include "studio/studio_host.h"

namespace huestrip {

// A load that takes longer than this shows its progress and a Cancel button.
inline constexpr int kProgressDelayMs = 500;
inline constexpr int kProgressStepMs = 100;
// The exact line is read again from the file once the line has rested this
// long.
inline constexpr int kLineRestMs = 250;
// A press this near a straight line's end, in the window's units at 96
// dots per inch, takes hold of that end.
inline constexpr double kEndReach = 8.0;

// The area the picture is drawn in: its size in the window's units, and
// those units in a pixel at 96 dots per inch.
struct PictureArea {
  double width = 0;
  double height = 0;
  double unit = 1.0;
};

class StudioSession {
 public:
  // `host` and `files` outlive the session and every job it starts.
  StudioSession(StudioHost& host, PathRules rules, StudioSettings settings, FileSystem& files,
                const PictureLimits& limits = {});

  const Studio& Core() const { return studio_; }

  void Open(const Text& path);
  void CancelLoad();
  bool Loading() const { return load_ != nullptr; }
  // A slow load shows its progress, from 0 to 1, and the text beside it.
  bool ShowsProgress() const { return load_ && progressShown_; }
  double LoadProgress() const { return load_ ? load_->progress.load() : 0.0; }
  Text LoadingText() const { return studio_.LoadingText(loadPath_); }

  void SetLineKind(SampleLine line);
  void MoveLineTo(std::int64_t index);
  void MoveLineBy(std::int64_t steps);
  // The mouse over the picture, in the area's units.
  PictureOnScreen Placed(const PictureArea& area) const;
  void Press(double x, double y, const PictureArea& area);
  void Drag(double x, double y, const PictureArea& area);
  void Release();
  void Hover(double x, double y, const PictureArea& area);
  void Left();  // the pointer has left the picture

  // The choices as the controls show them (see Studio::ControlsChanged).
  void ControlsChanged(const StudioChoices& shown, bool fittedTicked);
  std::optional<double> ReadTyped(TypedField field, const Text& text) { return studio_.ReadTyped(field, text); }
  void TypeEnds(const Text& text);
  void SlideTolerance(double position);
  void ChooseOutputFolder(const Text& folder);
  void ChoosePictureFolder();

  // Asks before replacing files, then exports on a worker.
  void Export();
  bool Exporting() const { return exporting_; }
  // Exports still writing their files, which the process waits for.
  int ExportsWriting() const { return exportsWriting_.load(); }

  void TimerFired(StudioTimer timer);
  StudioSettings Settings() const { return studio_.Settings(); }

 private:
  // After an input (`moved`: the line or a choice changed) or a result:
  // starts what is due and redraws.
  void Update(bool moved);
  std::array<double, 2> PixelAt(double x, double y, const PictureArea& area) const;

  // The fit of the first line of a picture being opened, made while the
  // rest of it is decoded: whether the decode has started it (on the
  // decoding thread), and whether its strips have reached the core (on the
  // window's).
  struct FirstFit {
    std::atomic<bool> started{false};
    bool handed = false;
  };
  void FitFirstLine(std::uint64_t number, const Text& path, const StudioChoices& choices,
                    const std::shared_ptr<FirstFit>& fit, SampledLine line, StudioPicture shape);

  StudioHost& host_;
  PathRules rules_;
  FileSystem& files_;
  PictureLimits limits_;
  Studio studio_;
  std::shared_ptr<LoadControl> load_;
  Text loadPath_;
  std::uint64_t loadNumber_ = 0;
  bool progressShown_ = false;
  bool lineTimerRunning_ = false;
  bool exporting_ = false;
  std::atomic<int> exportsWriting_{0};
};

}  // namespace huestrip
