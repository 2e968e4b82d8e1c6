/*
 * Rounds a channel's own value to a count of finer decimals and keeps the linear light of every
 * such count in tables.
 */
#include "app/fit/fit_units.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/srgb_curve.h"

namespace huestrip::fit {

std::int64_t WrittenChannels::FinerCount(std::int64_t ownUnits) const {
  const std::int64_t units = std::max<std::int64_t>(0, ownUnits);
  // Each case divides by a constant, which costs a multiplication.
  switch (decimals_) {
    case 4: return (units + 12'750) / 25'500;
    case 5: return (units + 1'275) / 2'550;
    // One count is 255 units here, an odd number, so both sides are doubled to round at the half:
    // 127 units give 0, 128 give 1.
    default: return (2 * units + 255) / 510;
  }
}

const std::vector<double>& WrittenLightTable(int decimals) {
  const auto make = [](std::int64_t counts) {
    std::vector<double> light(static_cast<std::size_t>(counts + 1));
    for (std::int64_t count = 0; count <= counts; ++count)
      light[static_cast<std::size_t>(count)] = SrgbToLight(static_cast<double>(count) / static_cast<double>(counts));
    return light;
  };
  // Asking for six decimals fills all three tables on the way.
  static const std::vector<double> four = make(10'000);
  if (decimals <= 4) return four;
  static const std::vector<double> five = make(100'000);
  if (decimals == 5) return five;
  static const std::vector<double> six = make(1'000'000);
  return six;
}

}  // namespace huestrip::fit
