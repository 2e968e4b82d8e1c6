#pragma once

// The sRGB transfer curve between a stored value and its light, both from 0
// to 1: the curve POV-Ray applies to srgb colours, that a band averages
// under, and that the colour difference measures through.

#include <cmath>

namespace huestrip {

inline double SrgbToLight(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

inline double LightToSrgb(double light) {
  return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
}

}  // namespace huestrip
