#pragma once

// What the studio asks of the window it runs in. Each window system gives
// these few services; everything the studio decides with them, which job is
// due and when, lives in StudioSession.

#include <functional>

#include "text/text.h"

namespace huestrip {

enum class StudioTimer {
  progress,  // a slow load shows its progress
  lineRest,  // the line has rested: the exact line may be read from the file
};

class StudioHost {
 public:
  virtual ~StudioHost() = default;
  // Runs `work` on a thread of its own, away from the window's.
  virtual void RunOnWorker(std::function<void()> work) = 0;
  // Runs `step` on the window's thread once it is idle; called from any
  // thread.
  virtual void PostToWindow(std::function<void()> step) = 0;
  // A one-shot timer: StudioSession::TimerFired after `milliseconds`.
  // Starting a running timer starts it afresh.
  virtual void StartTimer(StudioTimer timer, int milliseconds) = 0;
  virtual void StopTimer(StudioTimer timer) = 0;
  // The studio's state has changed: set the controls from it and draw again.
  virtual void Redraw() = 0;
  // A question with a yes (the action named in it) and a no.
  virtual bool Ask(const Text& title, const Text& question, const Text& detail) = 0;
};

}  // namespace huestrip
