#pragma once

// The colours within a CIEDE2000 bound of a pixel's colour, as the fit under
// a colour difference asks about them: a box that holds every one of them,
// so that a segment leaving it is known to fail without the formula, and a
// quadratic form that tells nearly where the bound lies, so that most
// segments need the formula only once they are chosen.

#include <array>

#include "app/colour_difference.h"

namespace huestrip {

// Each channel's lowest and highest value, 0 to 1, in linear light.
struct LightBox {
  std::array<double, 3> low{}, high{};
};

// A box in linear light holding every colour whose CIEDE2000 from `pixel`,
// as Ciede2000 computes it, is at most `limit`. It follows from two lower
// bounds of the formula that need no hue angle: the lightness term alone,
// and the whole difference in the a'b' plane under the largest chroma
// weight and rotation any hue allows; the map from CIELAB back to light is
// bounded by its tangent and the largest curvature on the way.
LightBox LightBoxWithin(const Lab& pixel, double limit);

// The same in two steps, for a fit that asks about one pixel more than
// once: how far the colours within the bound reach from the pixel in
// lightness and in the a'b' plane, with the curve back to light there; the
// box; and the range of direction . light over the same colours, for any
// direction of linear light.
struct DeltaEReach {
  Lab pixel;
  double fyReach = 0, reach = 0, reachA = 0;
  bool bounded = false, split = false;
  double leastG = 0, mostG = 0, leastOwn = 0, chromaReach = 0, hueReach = 0, across = 0;
  // The bound (with its slack), half the rotation's largest size, the
  // largest chroma and hue weights, and how far |ΔC'| and |ΔH'| reach each
  // on its own, which the rotation's sign lets be closer than chromaReach
  // and hueReach, the half-axes of a circle's worth.
  double e = 0, rho = 0, weightC = 1, weightH = 1, chromaAxis = 0, hueAxis = 0;
  std::array<double, 3> fReach{}, ratio{}, slope{}, curvature{};
  double lowLuminance = 0, highLuminance = 0;
};
DeltaEReach ReachWithin(const Lab& pixel, double limit);
LightBox BoxOf(const DeltaEReach& reach);
struct LightRange {
  double low = 0, high = 0;
};
LightRange RangeAlong(const DeltaEReach& reach, const std::array<double, 3>& direction);

// CIEDE2000 near `pixel`, squared, as a quadratic form of a small step in
// the space the map interpolates in: sRGB values (light false) or linear
// light. The six coefficients are xx, yy, zz, xy, xz, yz; the step's form is
// xx dx² + yy dy² + zz dz² + 2 (xy dx dy + xz dx dz + yz dy dz). An estimate
// only: the weights of the formula taken at the pixel and the curves by
// their tangents. `value` is the pixel's colour in that space.
using DeltaEForm = std::array<double, 6>;
DeltaEForm DeltaEFormAt(const Lab& pixel, const std::array<double, 3>& value, bool light);

}  // namespace huestrip
