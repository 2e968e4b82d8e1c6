#pragma once

// How far a decode has come, for whoever shows it while a large picture is
// read. The decoder's sink calls it once a row; the receiver decides how
// often to show anything.

#include <cstdint>

namespace huestrip {

class DecodeProgress {
 public:
  virtual ~DecodeProgress() = default;
  // `done` of `total` row deliveries are decoded. An interlaced picture
  // delivers each row once a pass, and `total` counts them all.
  virtual void RowsDecoded(std::int64_t done, std::int64_t total) = 0;
};

}  // namespace huestrip
