/*
 * Carries each decode, line job and strip job through on the calling thread and gives its result
 * straight to the studio.
 */
#include "studio_jobs.h"

namespace huestrip {

void OpenPicture(Studio& studio, FileSystem& files, const Text& path, const PictureLimits& limits) {
  LoadControl control;
  studio.PictureLoaded(path, DecodeStudioPicture(path, files, control, limits));
}

void Settle(Studio& studio) {
  // A result handed back may make another job due, so only a round that finds neither kind ends
  // the loop.
  for (bool worked = true; worked;) {
    worked = false;
    if (auto line = studio.TakeLineJob()) {
      studio.LineDone(RunLineJob(*line));
      worked = true;
    }
    if (auto strips = studio.TakeStripJob()) {
      studio.StripsDone(RunStripJob(*strips));
      worked = true;
    }
  }
}

}  // namespace huestrip
