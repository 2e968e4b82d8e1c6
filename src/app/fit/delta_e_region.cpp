#include "app/fit/delta_e_region.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace huestrip {
namespace {

// The sRGB matrix of LabFromLinear, its white, and the matrix back.
constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                 {0.2126729, 0.7151522, 0.0721750},
                                 {0.0193339, 0.1191920, 0.9503041}};
constexpr double kWhite[3] = {0.9504700, 1.0, 1.0888300};

struct Inverse {
  double m[3][3];
};

Inverse InvertMatrix() {
  const auto& a = kToXyz;
  Inverse inverse{};
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The cofactor of a[c][r], for the transpose.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse.m[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  return inverse;
}

const Inverse& FromXyz() {
  static const Inverse inverse = InvertMatrix();
  return inverse;
}

// CIELAB's curve back from f to a ratio, and its slope; cube above 6/29,
// a line below, joined with the same slope.
constexpr double kJoint = 6.0 / 29.0;
double Uncurve(double f) { return f > kJoint ? f * f * f : 3.0 * kJoint * kJoint * (f - 4.0 / 29.0); }
double UncurveSlope(double f) { return f > kJoint ? 3.0 * f * f : 3.0 * kJoint * kJoint; }

double LightnessWeight(double offset) {
  const double square = offset * offset;
  return 1.0 + 0.015 * square / std::sqrt(20.0 + square);
}

double Pow7(double value) {
  const double cube = value * value * value;
  return cube * cube * value;
}

// The rotation's chroma factor, rising with the chroma.
double RotationChroma(double chroma) {
  const double c7 = Pow7(chroma);
  return 2.0 * std::sqrt(c7 / (c7 + Pow7(25.0)));
}

// How far the bounds reach beyond what the arithmetic gives: far more than
// its rounding, far less than any difference a fit could see.
constexpr double kSlack = 1e-9;

// G of CIEDE2000 at a mean chroma C*ab: 0.5 for grey, falling towards 0.
double CompressionOf(double meanChroma) {
  const double c7 = Pow7(meanChroma);
  return 0.5 * (1.0 - std::sqrt(c7 / (c7 + Pow7(25.0))));
}

// Degrees between two hues, 0 to 180.
double HueGap(double first, double second) {
  const double gap = std::fmod(std::abs(first - second), 360.0);
  return gap > 180.0 ? 360.0 - gap : gap;
}

// The mean hues (degrees) of the pixel with colours within `reach` of it in
// the a'b' plane, G between leastG and mostG: while the reach stays inside
// the pixel's chroma the hue moves at most asin of their ratio, and the
// mean hue half that. Unbounded (every hue) otherwise.
struct HueRange {
  bool bounded = false;
  double middle = 0, spread = 180;
};

HueRange MeanHues(const Lab& pixel, double chroma, double reach, double leastG, double mostG) {
  const double leastOwn = std::hypot((1.0 + leastG) * pixel.a, pixel.b);
  if (chroma <= 0 || reach >= leastOwn) return {};
  const auto hueAt = [&](double g) {
    const double hue = std::atan2(pixel.b, (1.0 + g) * pixel.a) * 180.0 / std::numbers::pi;
    return hue < 0 ? hue + 360.0 : hue;
  };
  const double first = hueAt(leastG), second = hueAt(mostG);
  // G moves the hue between these two, along the shorter way.
  const double spread = HueGap(first, second) / 2.0 + std::asin(reach / leastOwn) * 90.0 / std::numbers::pi + 1e-6;
  const double middle = std::abs(first - second) <= 180.0 ? (first + second) / 2.0 : (first + second) / 2.0 + 180.0;
  return {true, middle, spread};
}

// Half the largest rotation term |R_T|: R_C at the largest mean chroma, and
// sin 2Δθ at the mean hue nearest 275 degrees.
double RotationBound(const HueRange& hues, double largestMean) {
  const double nearest = hues.bounded ? std::max(0.0, HueGap(hues.middle, 275.0) - hues.spread) : 0.0;
  const double theta = 30.0 * std::exp(-(nearest / 25.0) * (nearest / 25.0));
  return std::sin(2.0 * theta * std::numbers::pi / 180.0) * RotationChroma(largestMean) / 2.0 + kSlack;
}

double HueFactor(double hue) {
  const auto cosDegrees = [](double degrees) { return std::cos(degrees * std::numbers::pi / 180.0); };
  return 1.0 - 0.17 * cosDegrees(hue - 30.0) + 0.24 * cosDegrees(2.0 * hue) + 0.32 * cosDegrees(3.0 * hue + 6.0) -
         0.20 * cosDegrees(4.0 * hue - 63.0);
}

// The largest hue factor T over the mean hues: at every degree, and what
// its slope (at most 0.0421 a degree) allows between; 1.573 over all hues.
double LargestHueFactor(const HueRange& hues) {
  if (!hues.bounded || hues.spread > 45.0) return 1.573;
  double largest = 0;
  for (double hue = hues.middle - hues.spread;; hue += 1.0) {
    largest = std::max(largest, HueFactor(std::min(hue, hues.middle + hues.spread)));
    if (hue >= hues.middle + hues.spread) break;
  }
  return std::min(1.573, largest + 0.0211);
}

}  // namespace

namespace {

}  // namespace

DeltaEReach ReachWithin(const Lab& pixel, double limit) {
  DeltaEReach r;
  r.pixel = pixel;
  const double e = limit * (1.0 + kSlack) + 1e-12;
  // Lightness: |ΔL| <= E S_L, with S_L at the farthest mean lightness.
  const double roughReach = e * kLightnessWeightLimit;
  const double farthest = std::min(50.0, std::abs(pixel.lightness - 50.0) + roughReach / 2.0);
  const double lightnessReach = e * LightnessWeight(farthest) * (1.0 + kSlack);
  // The a'b' plane: E^2 >= (1 - rho) |Δa'b'|^2 / S_C^2, with rho half the
  // rotation's largest size and S_C at the largest mean chroma. Each round
  // narrows what the last one allowed: the mean chroma, and so G and the
  // rotation's chroma factor, and the mean hue, and so the rotation's angle.
  const double chroma = std::hypot(pixel.a, pixel.b);
  double reach = std::numeric_limits<double>::infinity();  // of |Δa'b'|
  double rho = 0.8660255, leastG = 0, mostG = 0.5;
  HueRange hues;
  for (int round = 0; round < 3; ++round) {
    mostG = std::isfinite(reach) ? CompressionOf(std::max(0.0, chroma - reach / 2.0)) : 0.5;
    const double ownChroma = std::hypot((1.0 + mostG) * pixel.a, pixel.b);  // the largest C'
    const double denominator = std::sqrt(1.0 - rho) - 0.0225 * e;
    if (denominator <= 0) break;
    reach = std::min(reach, e * (1.0 + 0.045 * ownChroma) / denominator);
    leastG = CompressionOf(chroma + reach / 2.0);
    hues = MeanHues(pixel, chroma, reach, leastG, mostG);
    rho = RotationBound(hues, ownChroma + reach / 2.0);
  }
  reach *= 1.0 + kSlack;
  // Where the hue is bounded the a'b' plane splits into the chroma's
  // direction and the hue's: E^2 >= (1 - rho) ((ΔC'/S_C)^2 + (ΔH'/S_H)^2),
  // so |ΔC'| and |ΔH'| lie in an ellipse of half-axes chromaReach and
  // hueReach, S_H being far below S_C at high chroma. Seen from the pixel,
  // a colour lies ΔC' - ΔH'^2 / (2 C'1) out along the chroma and at most
  // |ΔH'| sqrt(C'2 / C'1) across it.
  r.leastG = leastG;
  r.mostG = mostG;
  r.leastOwn = std::hypot((1.0 + leastG) * pixel.a, pixel.b);
  const double largestMean = std::hypot((1.0 + mostG) * pixel.a, pixel.b) + reach / 2.0;
  const double shrink = std::sqrt(std::max(1e-300, 1.0 - rho));
  r.weightC = 1.0 + 0.045 * largestMean;
  r.weightH = 1.0 + 0.015 * largestMean * LargestHueFactor(hues);
  r.chromaReach = e * r.weightC / shrink * (1.0 + kSlack);
  r.hueReach = e * r.weightH / shrink * (1.0 + kSlack);
  // The rotation term R_T ΔC' ΔH' / (S_C S_H) has R_T <= 0: it lowers the
  // difference only where ΔC' and ΔH' share a sign. With x = ΔC' / S_C and
  // y = ΔH' / S_H, E^2 >= x^2 + y^2 - 2 rho |x y| >= (1 - rho^2) x^2 (the
  // least over y), and the same for y: each reaches sqrt(1 + rho) farther
  // in on its own than the circle of (1 - rho) (x^2 + y^2) <= E^2 says.
  r.e = e;
  r.rho = rho;
  const double alone = std::sqrt(std::max(1e-300, 1.0 - rho * rho));
  r.chromaAxis = std::min(r.chromaReach, e * r.weightC / alone * (1.0 + kSlack));
  r.hueAxis = std::min(r.hueReach, e * r.weightH / alone * (1.0 + kSlack));
  r.split = std::isfinite(reach) && hues.bounded && r.chromaAxis < r.leastOwn;
  r.across = r.split ? std::sqrt(1.0 + r.chromaAxis / r.leastOwn) : 0.0;
  // |Δa| = |Δa'| / (1 + G): the a side reaches less.
  r.reach = reach;
  r.reachA = reach / (1.0 + leastG);
  r.bounded = std::isfinite(reach);

  const double fy = (pixel.lightness + 16.0) / 116.0;
  const std::array<double, 3> f{fy + pixel.a / 500.0, fy, fy - pixel.b / 200.0};
  r.fyReach = lightnessReach / 116.0;
  // Within the ellipse (δfy / fyReach)^2 + (|δab| / reach)^2 <= 1 each f
  // moves at most this far.
  r.fReach = {std::hypot(r.fyReach, r.reachA / 500.0), r.fyReach, std::hypot(r.fyReach, reach / 200.0)};
  for (std::size_t i = 0; i < 3; ++i) {
    r.ratio[i] = Uncurve(f[i]) * kWhite[i];
    r.slope[i] = UncurveSlope(f[i]) * kWhite[i];
    // Half the largest second derivative, 6 f, over the reach.
    r.curvature[i] = 3.0 * std::max(0.0, f[i] + r.fReach[i]) * kWhite[i];
  }
  r.lowLuminance = Uncurve(fy - r.fyReach);
  r.highLuminance = Uncurve(fy + r.fyReach);
  return r;
}

namespace {

// The range of m . XYZ over the colours within reach: m is a functional of
// light carried to XYZ by the matrix back (n . light = (n M^-1) . XYZ).
LightRange RangeOf(const DeltaEReach& r, const std::array<double, 3>& m) {
  const Lab& pixel = r.pixel;
  double centre = 0, byLightness = 0, above = 0, below = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    centre += m[i] * r.ratio[i];
    byLightness += m[i] * r.slope[i];
    (m[i] > 0 ? above : below) += std::abs(m[i]) * r.curvature[i] * r.fReach[i] * r.fReach[i];
  }
  const double byA = m[0] * r.slope[0] / 500.0, byB = -m[2] * r.slope[2] / 200.0;
  const double byL2 = byLightness * byLightness * r.fyReach * r.fyReach;
  double tangent = std::sqrt(byL2 + byA * byA * r.reachA * r.reachA + byB * byB * r.reach * r.reach);
  if (r.split) {
    // The slopes along the chroma and across it, (a, b) -> (a', b) at any
    // G of the range: along, (byA a + byB b) / C'; across,
    // (byB (1 + G) a - byA b / (1 + G)) / C', largest at an end of the
    // range or where its derivative vanishes.
    const double alongSlope = std::abs(byA * pixel.a + byB * pixel.b) / r.leastOwn;
    const auto acrossSigned = [&](double u) { return byB * pixel.a * u - byA * pixel.b / u; };
    const auto acrossAt = [&](double u) { return std::abs(acrossSigned(u)); };
    double acrossSlope = std::max(acrossAt(1.0 + r.leastG), acrossAt(1.0 + r.mostG));
    const double alpha = byB * pixel.a, beta = byA * pixel.b;
    if (alpha != 0 && -beta / alpha > 0) {
      const double critical = std::sqrt(-beta / alpha);
      if (critical > 1.0 + r.leastG && critical < 1.0 + r.mostG) acrossSlope = std::max(acrossSlope, acrossAt(critical));
    }
    acrossSlope /= r.leastOwn;
    const double alongReach = alongSlope * r.chromaReach, acrossReach = acrossSlope * r.across * r.hueReach;
    const double bend = alongSlope * r.hueAxis * r.hueAxis / (2.0 * r.leastOwn);
    tangent = std::min(tangent, std::sqrt(byL2 + alongReach * alongReach + acrossReach * acrossReach) + bend);
    // The same with the rotation's sign. The functional's linear part is
    // g1 x + g2 y (x, y as in ReachWithin) with g1 = along S_C, between 0
    // and G1, and g2 = across S_H times the hue step's share of the move
    // across, 0 to `across`, between G2low <= 0 <= G2high. Over the colours
    // within the bound, l^2 + x^2 + y^2 - 2 rho x y <= E^2 where x y > 0
    // and l^2 + x^2 + y^2 <= E^2 elsewhere (l the lightness term), so it
    // reaches at most E sqrt(h^2 + F(g)) with F the larger of
    // (g1^2 + g2^2 + 2 rho g1 g2) / (1 - rho^2) and g1^2 + g2^2; F is
    // convex, so over the box of g its largest is at a corner.
    const double signedAlong = (byA * pixel.a + byB * pixel.b) / r.leastOwn;
    double acrossLow = std::min(0.0, std::min(acrossSigned(1.0 + r.leastG), acrossSigned(1.0 + r.mostG)));
    double acrossHigh = std::max(0.0, std::max(acrossSigned(1.0 + r.leastG), acrossSigned(1.0 + r.mostG)));
    if (alpha != 0 && -beta / alpha > 0) {
      const double critical = std::sqrt(-beta / alpha);
      if (critical > 1.0 + r.leastG && critical < 1.0 + r.mostG) {
        acrossLow = std::min(acrossLow, acrossSigned(critical));
        acrossHigh = std::max(acrossHigh, acrossSigned(critical));
      }
    }
    const double acrossWeight = r.across * r.weightH / r.leastOwn;
    const double g1 = signedAlong * r.weightC;
    const std::array<double, 2> g2{acrossLow * acrossWeight, acrossHigh * acrossWeight};
    const double rho = r.rho;
    if (rho < 0.99) {
      double largest = 0;
      for (const double first : {0.0, g1})
        for (const double second : g2) {
          const double plain = first * first + second * second;
          largest = std::max({largest, plain, (plain + 2.0 * rho * first * second) / (1.0 - rho * rho)});
        }
      tangent = std::min(tangent, std::sqrt(byL2 + r.e * r.e * largest) * (1.0 + kSlack) + bend);
    }
  }
  const double size = std::abs(m[0]) + std::abs(m[1]) + std::abs(m[2]);
  return {centre - tangent - below - kSlack * (1.0 + size), centre + tangent + above + kSlack * (1.0 + size)};
}

}  // namespace

LightBox BoxOf(const DeltaEReach& r) {
  const Inverse& back = FromXyz();
  LightBox box;
  for (std::size_t c = 0; c < 3; ++c) {
    // Luminance alone bounds each channel, the others at 0 or 1.
    const double weight = kToXyz[1][c];
    const double others = kToXyz[1][0] + kToXyz[1][1] + kToXyz[1][2] - weight;
    double low = std::max(0.0, (r.lowLuminance - others) / weight);
    double high = std::min(1.0, r.highLuminance / weight);
    if (r.bounded) {
      const LightRange range = RangeOf(r, {back.m[c][0], back.m[c][1], back.m[c][2]});
      low = std::max(low, range.low);
      high = std::min(high, range.high);
    }
    box.low[c] = std::max(0.0, low - kSlack);
    box.high[c] = std::min(1.0, high + kSlack);
  }
  return box;
}

LightBox LightBoxWithin(const Lab& pixel, double limit) { return BoxOf(ReachWithin(pixel, limit)); }

LightRange RangeAlong(const DeltaEReach& r, const std::array<double, 3>& direction) {
  if (!r.bounded) return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  const Inverse& back = FromXyz();
  std::array<double, 3> m{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t c = 0; c < 3; ++c) m[i] += direction[c] * back.m[c][i];
  return RangeOf(r, m);
}

DeltaEForm DeltaEFormAt(const Lab& pixel, const std::array<double, 3>& value, bool light) {
  // CIEDE2000's weights at the pixel.
  const double chroma = std::hypot(pixel.a, pixel.b);
  const double c7 = Pow7(chroma);
  const double g = 0.5 * (1.0 - std::sqrt(c7 / (c7 + Pow7(25.0))));
  const double aPrime = (1.0 + g) * pixel.a;
  const double chromaPrime = std::hypot(aPrime, pixel.b);
  const double cosHue = chromaPrime > 0 ? aPrime / chromaPrime : 1.0;
  const double sinHue = chromaPrime > 0 ? pixel.b / chromaPrime : 0.0;
  double hue = std::atan2(sinHue, cosHue) * 180.0 / std::numbers::pi;
  if (hue < 0) hue += 360.0;
  const auto cosDegrees = [](double degrees) { return std::cos(degrees * std::numbers::pi / 180.0); };
  const double t = 1.0 - 0.17 * cosDegrees(hue - 30.0) + 0.24 * cosDegrees(2.0 * hue) +
                   0.32 * cosDegrees(3.0 * hue + 6.0) - 0.20 * cosDegrees(4.0 * hue - 63.0);
  const double sl = LightnessWeight(pixel.lightness - 50.0);
  const double sc = 1.0 + 0.045 * chromaPrime, sh = 1.0 + 0.015 * chromaPrime * t;
  const double theta = 30.0 * std::exp(-((hue - 275.0) / 25.0) * ((hue - 275.0) / 25.0));
  const double rt = -std::sin(2.0 * theta * std::numbers::pi / 180.0) * RotationChroma(chromaPrime);
  // (da, db) -> (dC', dH'), and the form of those.
  const double p00 = cosHue * (1.0 + g), p01 = sinHue, p10 = -sinHue * (1.0 + g), p11 = cosHue;
  const double k00 = 1.0 / (sc * sc), k11 = 1.0 / (sh * sh), k01 = rt / (2.0 * sc * sh);
  const double waa = p00 * p00 * k00 + 2.0 * p00 * p10 * k01 + p10 * p10 * k11;
  const double wbb = p01 * p01 * k00 + 2.0 * p01 * p11 * k01 + p11 * p11 * k11;
  const double wab = p00 * p01 * k00 + (p00 * p11 + p10 * p01) * k01 + p10 * p11 * k11;
  const double wll = 1.0 / (sl * sl);

  // d(L, a, b) / d(channel): through f, the white, the matrix, the curve.
  const double fy = (pixel.lightness + 16.0) / 116.0;
  const std::array<double, 3> f{fy + pixel.a / 500.0, fy, fy - pixel.b / 200.0};
  std::array<double, 3> byRatio{};  // d f_i / d XYZ_i
  for (std::size_t i = 0; i < 3; ++i) byRatio[i] = 1.0 / (UncurveSlope(f[i]) * kWhite[i]);
  std::array<std::array<double, 3>, 3> jacobian{};  // rows L, a, b; columns channels
  for (std::size_t c = 0; c < 3; ++c) {
    double curve = 1.0;
    if (!light) {
      const double v = value[c];
      curve = v <= 0.04045 ? 1.0 / 12.92 : 2.4 * std::pow((v + 0.055) / 1.055, 2.4) / (v + 0.055);
    }
    const double dfx = byRatio[0] * kToXyz[0][c] * curve, dfy = byRatio[1] * kToXyz[1][c] * curve,
                 dfz = byRatio[2] * kToXyz[2][c] * curve;
    jacobian[0][c] = 116.0 * dfy;
    jacobian[1][c] = 500.0 * (dfx - dfy);
    jacobian[2][c] = 200.0 * (dfy - dfz);
  }
  const double w[3][3] = {{wll, 0, 0}, {0, waa, wab}, {0, wab, wbb}};
  const auto entry = [&](std::size_t x, std::size_t y) {
    double sum = 0;
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t s = 0; s < 3; ++s) sum += jacobian[r][x] * w[r][s] * jacobian[s][y];
    return sum;
  };
  return {entry(0, 0), entry(1, 1), entry(2, 2), entry(0, 1), entry(0, 2), entry(1, 2)};
}

}  // namespace huestrip
