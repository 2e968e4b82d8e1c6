#pragma once

// Where an entry of a ramp of `count` entries lies, from 0 to 1. The texts,
// the sampler and the fit all take positions from here, so that the map the
// fit judged is the map that is written.

#include <cstdint>

namespace huestrip {

// Entry `index` times the double reciprocal of (count - 1), which is not
// always the same double as index / (count - 1). A single entry has no
// spread: 0 x infinity would give NaN, which POV-Ray cannot parse.
inline double RampPosition(std::int64_t index, std::int64_t count) {
  if (count == 1) return 0.0;
  const double reciprocal = 1.0 / static_cast<double>(count - 1);
  return static_cast<double>(index) * reciprocal;
}

}  // namespace huestrip
