#pragma once

// What a long export tells whoever shows its progress: how far the decoding
// of the picture's rows has come, then that the colour map is being fitted.
// The export calls it on its own thread, between pieces of its work.

#include "image/decode_progress.h"

namespace huestrip {

class ExportProgress : public DecodeProgress {
 public:
  // Every row is read; the colour map is being fitted.
  virtual void Fitting() = 0;
};

}  // namespace huestrip
