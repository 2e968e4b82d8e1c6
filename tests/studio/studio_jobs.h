#pragma once

// The studio's jobs run in the test's own thread, as the window runs them on
// its workers and hands their results back.

#include "studio/core_link.h"
#include "studio/studio.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// Decodes the picture at `path` and hands it to the studio, as the window
// does once its decode is done.
void OpenPicture(Studio& studio, FileSystem& files, const Text& path, const PictureLimits& limits = {});

// Runs what the studio asks for until it asks for nothing more.
void Settle(Studio& studio);

}  // namespace huestrip
