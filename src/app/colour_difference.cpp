#include "app/colour_difference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "image/srgb_curve.h"

namespace huestrip {
namespace {

constexpr double kPi = std::numbers::pi;

// CIELAB's cube root with its linear part near black.
constexpr double kEpsilon = 216.0 / 24389.0;  // (6/29)^3
constexpr double kKappa = 24389.0 / 27.0;     // (29/3)^3

double LabCurve(double ratio) { return ratio > kEpsilon ? std::cbrt(ratio) : (kKappa * ratio + 16.0) / 116.0; }

// D65 white of the sRGB matrix below: the sums of its rows.
constexpr double kWhiteX = 0.9504700;
constexpr double kWhiteZ = 1.0888300;

double Degrees(double radians) { return radians * 180.0 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180.0; }

// Hue angle in degrees, 0 to 360; 0 for a neutral colour.
double HueAngle(double b, double a) {
  if (a == 0 && b == 0) return 0;
  const double angle = Degrees(std::atan2(b, a));
  return angle < 0 ? angle + 360.0 : angle;
}

double Pow7(double value) {
  const double cube = value * value * value;
  return cube * cube * value;
}

}  // namespace

Lab LabFromSrgb(double red, double green, double blue) {
  return LabFromLinear(SrgbToLight(red), SrgbToLight(green), SrgbToLight(blue));
}

Lab LabFromLinear(double r, double g, double b) {
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = LuminanceFromLinear(r, g, b);
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = LabCurve(x / kWhiteX), fy = LabCurve(y), fz = LabCurve(z / kWhiteZ);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double LuminanceFromLinear(double red, double green, double blue) {
  return kLuminanceWeights[0] * red + kLuminanceWeights[1] * green + kLuminanceWeights[2] * blue;
}

double LuminanceOfLightness(double lightness) {
  const double f = (lightness + 16.0) / 116.0;
  return f * f * f > kEpsilon ? f * f * f : (116.0 * f - 16.0) / kKappa;
}

// The formula as Sharma, Wu and Dalal's implementation notes state it,
// including their rules for neutral colours and for hues 180 degrees apart.
double Ciede2000(const Lab& first, const Lab& second) {
  const double chroma1 = std::hypot(first.a, first.b), chroma2 = std::hypot(second.a, second.b);
  const double meanChroma7 = Pow7((chroma1 + chroma2) / 2.0);
  const double g = 0.5 * (1.0 - std::sqrt(meanChroma7 / (meanChroma7 + Pow7(25.0))));
  const double a1 = (1.0 + g) * first.a, a2 = (1.0 + g) * second.a;
  const double c1 = std::hypot(a1, first.b), c2 = std::hypot(a2, second.b);
  const double h1 = HueAngle(first.b, a1), h2 = HueAngle(second.b, a2);

  const double deltaL = second.lightness - first.lightness;
  const double deltaC = c2 - c1;
  double deltah = 0;
  if (c1 * c2 != 0) {
    deltah = h2 - h1;
    if (deltah > 180.0) deltah -= 360.0;
    else if (deltah < -180.0) deltah += 360.0;
  }
  const double deltaH = 2.0 * std::sqrt(c1 * c2) * std::sin(Radians(deltah / 2.0));

  const double meanL = (first.lightness + second.lightness) / 2.0;
  const double meanC = (c1 + c2) / 2.0;
  double meanH = h1 + h2;
  if (c1 * c2 != 0) {
    if (std::abs(h1 - h2) <= 180.0) meanH = (h1 + h2) / 2.0;
    else meanH = h1 + h2 < 360.0 ? (h1 + h2 + 360.0) / 2.0 : (h1 + h2 - 360.0) / 2.0;
  }
  const double t = 1.0 - 0.17 * std::cos(Radians(meanH - 30.0)) + 0.24 * std::cos(Radians(2.0 * meanH)) +
                   0.32 * std::cos(Radians(3.0 * meanH + 6.0)) - 0.20 * std::cos(Radians(4.0 * meanH - 63.0));
  const double deltaTheta = 30.0 * std::exp(-((meanH - 275.0) / 25.0) * ((meanH - 275.0) / 25.0));
  const double meanC7 = Pow7(meanC);
  const double rotationC = 2.0 * std::sqrt(meanC7 / (meanC7 + Pow7(25.0)));
  const double lightnessOffset = (meanL - 50.0) * (meanL - 50.0);
  const double weightL = 1.0 + 0.015 * lightnessOffset / std::sqrt(20.0 + lightnessOffset);
  const double weightC = 1.0 + 0.045 * meanC;
  const double weightH = 1.0 + 0.015 * meanC * t;
  const double rotation = -std::sin(Radians(2.0 * deltaTheta)) * rotationC;

  const double l = deltaL / weightL, c = deltaC / weightC, h = deltaH / weightH;
  return std::sqrt(l * l + c * c + h * h + rotation * c * h);
}

// The hue weight's factor T lies within these over every hue (0.36206 and
// 1.57247 by a search at every ten-thousandth of a degree), and the rotation's
// sine, of twice an angle of 0 to 30 degrees, within sin 60 degrees.
constexpr double kLeastHueFactor = 0.362;
constexpr double kMostHueFactor = 1.573;
constexpr double kMostRotationSine = 0.8660255;
// What the rounding of either computation may move a difference by: far
// more than it does, far less than any bound a fit asks about.
constexpr double kBoundsRelativeSlack = 1e-9;
constexpr double kBoundsAbsoluteSlack = 1e-12;

Ciede2000Range Ciede2000Bounds(const Lab& first, const Lab& second) {
  const double chroma1 = std::sqrt(first.a * first.a + first.b * first.b);
  const double chroma2 = std::sqrt(second.a * second.a + second.b * second.b);
  const double meanChroma7 = Pow7((chroma1 + chroma2) / 2.0);
  const double g = 0.5 * (1.0 - std::sqrt(meanChroma7 / (meanChroma7 + Pow7(25.0))));
  const double a1 = (1.0 + g) * first.a, a2 = (1.0 + g) * second.a;
  const double c1 = std::sqrt(a1 * a1 + first.b * first.b), c2 = std::sqrt(a2 * a2 + second.b * second.b);
  // The hue difference's square without its angle: the whole difference in
  // the a'b' plane less the chroma's share of it.
  const double deltaA = a2 - a1, deltaB = second.b - first.b;
  const double deltaC = c2 - c1;
  const double deltaH = std::sqrt(std::max(0.0, deltaA * deltaA + deltaB * deltaB - deltaC * deltaC));

  const double meanL = (first.lightness + second.lightness) / 2.0;
  const double meanC = (c1 + c2) / 2.0;
  const double meanC7 = Pow7(meanC);
  const double rotationC = 2.0 * std::sqrt(meanC7 / (meanC7 + Pow7(25.0)));
  const double lightnessOffset = (meanL - 50.0) * (meanL - 50.0);
  const double weightL = 1.0 + 0.015 * lightnessOffset / std::sqrt(20.0 + lightnessOffset);
  const double weightC = 1.0 + 0.045 * meanC;
  const double l = (second.lightness - first.lightness) / weightL, c = std::abs(deltaC / weightC);
  const double hHigh = deltaH / (1.0 + 0.015 * meanC * kLeastHueFactor);
  const double hLow = deltaH / (1.0 + 0.015 * meanC * kMostHueFactor);
  // The rotation term is the product's, with a factor of -sin * rotationC:
  // at most that times c h either way.
  const double rotation = kMostRotationSine * rotationC * c;
  const double high = l * l + c * c + hHigh * hHigh + rotation * hHigh;
  const double lowestH = std::clamp(rotation / 2.0, hLow, hHigh);
  const double low = l * l + c * c + lowestH * lowestH - rotation * lowestH;
  return {std::max(0.0, std::sqrt(std::max(0.0, low)) * (1.0 - kBoundsRelativeSlack) - kBoundsAbsoluteSlack),
          std::sqrt(high) * (1.0 + kBoundsRelativeSlack) + kBoundsAbsoluteSlack};
}

}  // namespace huestrip
