#pragma once

// How different two colours look: CIEDE2000 between sRGB colours, seen under
// D65, with the standard weights kL = kC = kH = 1.

namespace huestrip {

struct Lab {
  double lightness = 0;  // L*, 0 to 100
  double a = 0;
  double b = 0;
};

// An sRGB colour, each channel as written from 0 to 1, in CIELAB relative to
// D65 white.
Lab LabFromSrgb(double red, double green, double blue);

// The same from linear light, each channel 0 to 1.
Lab LabFromLinear(double red, double green, double blue);

// The CIEDE2000 colour difference.
double Ciede2000(const Lab& first, const Lab& second);

// Bounds of Ciede2000(first, second) as that function computes it, from its
// terms without the hue angles: only the hue's weight and the rotation are
// bounded, over all hues. A fit compares most pixels with a bound far from
// both, and these decide them for the price of a few square roots.
struct Ciede2000Range {
  double low = 0;
  double high = 0;
};
Ciede2000Range Ciede2000Bounds(const Lab& first, const Lab& second);

// The relative luminance Y (white 1) of an sRGB colour given in linear light,
// and the luminance of a lightness L*: the fit bounds a segment's lightness
// with them, as CIEDE2000 is at least |ΔL*| / kLightnessWeightLimit.
double LuminanceFromLinear(double red, double green, double blue);
double LuminanceOfLightness(double lightness);
inline constexpr double kLuminanceWeights[3] = {0.2126729, 0.7151522, 0.0721750};
// The largest lightness weight S_L of CIEDE2000 (at L* 0 or 100), rounded up.
inline constexpr double kLightnessWeightLimit = 1.7471;

}  // namespace huestrip
