#pragma once

// What a long export tells whoever shows its progress: how far the decoding
// of the picture's rows has come, then that the colour map is being fitted.
// The export calls it on its own thread, between pieces of its work; the
// calls cost little, so the receiver decides how often to show anything.

#include <cstdint>

namespace huestrip {

class ExportProgress {
 public:
  virtual ~ExportProgress() = default;
  // `done` of `total` row deliveries are decoded. An interlaced picture
  // delivers each row once a pass, and `total` counts them all.
  virtual void RowsDecoded(std::int64_t done, std::int64_t total) = 0;
  // Every row is read; the colour map is being fitted.
  virtual void Fitting() = 0;
};

}  // namespace huestrip
