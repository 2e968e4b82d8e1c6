#include "support/colour_maps.h"

#include <algorithm>
#include <cmath>

namespace huestrip {

double LinearFromSrgb(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double SrgbFromLinear(double light) {
  return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

MapSegment SegmentAt(const std::vector<double>& positions, double at) {
  MapSegment segment;
  segment.right = std::min<std::size_t>(
      static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), at) - positions.begin()),
      positions.size() - 1);
  segment.left = segment.right == 0 ? 0 : segment.right - 1;
  const double span = positions[segment.right] - positions[segment.left];
  segment.part = span > 0 ? std::clamp((at - positions[segment.left]) / span, 0.0, 1.0) : 0.0;
  return segment;
}

}  // namespace huestrip
