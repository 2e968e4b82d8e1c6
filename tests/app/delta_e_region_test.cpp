#include "app/fit/delta_e_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "app/colour_difference.h"
#include "app/fit/delta_e_tube.h"
#include "app/fit/fit_units.h"
#include "app/ramp_fit.h"
#include "image/srgb_curve.h"

namespace huestrip {
namespace {

// Colours where the formula's weights pull hardest: greys, near black, the
// saturated blues of the rotation term, the saturated reds and yellows of
// the chroma weight, and a spread of others.
std::vector<std::array<double, 3>> Colours() {
  std::vector<std::array<double, 3>> colours{{0.5, 0.5, 0.5},   {0.0, 0.0, 0.0},   {1.0, 1.0, 1.0},
                                             {0.02, 0.01, 0.03}, {0.08, 0.09, 0.32}, {0.0, 0.0, 1.0},
                                             {0.25, 0.1, 0.9},  {1.0, 0.0, 0.0},   {0.87, 0.35, 0.27},
                                             {1.0, 1.0, 0.0},   {0.0, 1.0, 0.5}};
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 60; ++n) colours.push_back({byte(random) / 255.0, byte(random) / 255.0, byte(random) / 255.0});
  return colours;
}

// Along rays from each colour (in light, and in sRGB values for a map that
// blends those), every colour the formula puts within the bound lies in the
// box, and within the range along a few directions of light: they are what
// let the search refuse a segment without the formula.
TEST(LightBoxWithin, HoldsEveryColourWithinTheBound) {
  std::mt19937 random(11);
  std::normal_distribution<double> direction(0.0, 1.0);
  for (const double limit : {0.3, 1.0, 2.3, 5.0, 20.0})
    for (const auto& colour : Colours()) {
      const Lab pixel = LabFromSrgb(colour[0], colour[1], colour[2]);
      const LightBox box = LightBoxWithin(pixel, limit);
      const DeltaEReach reach = ReachWithin(pixel, limit);
      std::vector<std::array<double, 3>> directions{{0.2126729, 0.7151522, 0.0721750}, {1, -1, 0}, {0.3, 0.3, -0.9}};
      for (int n = 0; n < 4; ++n) {
        std::array<double, 3> d{direction(random), direction(random), direction(random)};
        const double size = std::hypot(d[0], d[1], d[2]);
        for (double& v : d) v /= size;
        directions.push_back(d);
      }
      std::vector<LightRange> ranges;
      for (const auto& d : directions) ranges.push_back(RangeAlong(reach, d));
      for (int ray = 0; ray < 60; ++ray) {
        const bool inLight = ray % 2 == 0;
        std::array<double, 3> step{};
        for (double& d : step) d = direction(random);
        for (const double reach : {0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2}) {
          std::array<double, 3> light{};
          bool inside = true;
          for (std::size_t c = 0; c < 3; ++c) {
            const double value = (inLight ? SrgbToLight(colour[c]) : colour[c]) + step[c] * reach;
            inside = inside && value >= 0 && value <= 1;
            light[c] = inLight ? value : SrgbToLight(std::clamp(value, 0.0, 1.0));
          }
          if (!inside || Ciede2000(LabFromLinear(light[0], light[1], light[2]), pixel) > limit) continue;
          for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_GE(light[c], box.low[c]) << "limit " << limit << " channel " << c;
            EXPECT_LE(light[c], box.high[c]) << "limit " << limit << " channel " << c;
          }
          for (std::size_t n = 0; n < directions.size(); ++n) {
            const auto& d = directions[n];
            const double along = d[0] * light[0] + d[1] * light[1] + d[2] * light[2];
            EXPECT_GE(along, ranges[n].low) << "limit " << limit << " direction " << n;
            EXPECT_LE(along, ranges[n].high) << "limit " << limit << " direction " << n;
          }
        }
      }
    }
}

// The box is no wider than it needs to be by much: on a mid grey, within
// a tenth of the farthest light each channel reaches within the bound, the
// other two free (sought on a grid of them).
TEST(LightBoxWithin, IsCloseOnAGrey) {
  const Lab grey = LabFromSrgb(0.5, 0.5, 0.5);
  const LightBox box = LightBoxWithin(grey, 1.0);
  const double light = SrgbToLight(0.5);
  for (std::size_t c = 0; c < 3; ++c) {
    double farthest = 0;
    for (int first = -15; first <= 15; ++first)
      for (int second = -15; second <= 15; ++second) {
        std::array<double, 3> moved{light, light, light};
        moved[(c + 1) % 3] += first * 0.001;
        moved[(c + 2) % 3] += second * 0.001;
        double low = 0, high = 0.05;
        for (int step = 0; step < 40; ++step) {
          const double middle = (low + high) / 2;
          std::array<double, 3> tried = moved;
          tried[c] += middle;
          (Ciede2000(LabFromLinear(tried[0], tried[1], tried[2]), grey) <= 1.0 ? low : high) = middle;
        }
        std::array<double, 3> reached = moved;
        reached[c] += low;
        if (Ciede2000(LabFromLinear(reached[0], reached[1], reached[2]), grey) <= 1.0) farthest = std::max(farthest, low);
      }
    EXPECT_GE(box.high[c] - light, farthest) << "channel " << c;
    EXPECT_LT(box.high[c] - light, farthest * 1.1) << "channel " << c;
  }
}

// Colours on the edge of the bound around each pixel, where a loose bound
// would refuse first: along random rays (in the space the map blends in)
// the farthest the formula still accepts, by bisection. Neither the tube's
// box, nor its directions' ranges, nor the range along any direction of
// light (the cuts') may refuse one of them, in either space; dark blues (where the rotation term weighs most), greys, near
// black and saturated colours among the pixels.
TEST(DeltaETube, RefusesNoColourTheFormulaAccepts) {
  std::mt19937 random(29);
  std::normal_distribution<double> direction(0.0, 1.0);
  std::uniform_int_distribution<int> byte(0, 255), dark(0, 60);
  std::vector<std::array<double, 3>> colours = Colours();
  for (int n = 0; n < 40; ++n) colours.push_back({dark(random) / 255.0, dark(random) / 255.0, (60 + byte(random) / 2) / 255.0});
  for (int n = 0; n < 20; ++n) {
    const double grey = byte(random) / 255.0;
    colours.push_back({grey, std::clamp(grey + dark(random) / 2550.0, 0.0, 1.0), grey});
  }
  std::vector<RampSample> samples;
  std::vector<Lab> labs;
  for (const auto& colour : colours) {
    RampSample sample;
    for (std::size_t c = 0; c < 3; ++c) {
      const auto thousandths = static_cast<std::int32_t>(std::lround(colour[c] * 1000.0));
      sample.thousandths[c] = static_cast<std::int16_t>(thousandths);
      sample.own[c] = RampOwnOffset(colour[c], thousandths);
    }
    samples.push_back(sample);
    labs.push_back(LabFromSrgb(colour[0], colour[1], colour[2]));
  }
  int edges = 0;
  for (const bool srgb : {false, true}) {
    fit::DeltaETube tube(samples, labs, srgb, false);
    for (const double limit : {1.0, 2.3, 5.0}) {
      tube.SetLimit(limit);
      ASSERT_EQ(tube.Directed(), limit >= fit::DeltaETube::kDirectedLimit);
      for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto at = static_cast<std::int64_t>(k);
        std::array<double, 3> own{};
        for (std::size_t c = 0; c < 3; ++c) {
          const double value = fit::OwnValue(samples[k], static_cast<int>(c));
          own[c] = srgb ? SrgbToLight(value) : value;
        }
        const DeltaEReach reach = ReachWithin(labs[k], limit);
        std::vector<std::array<double, 3>> normals;
        std::vector<LightRange> ranges;
        for (int n = 0; n < 6; ++n) {
          normals.push_back({direction(random), direction(random), direction(random)});
          ranges.push_back(RangeAlong(reach, normals.back()));
        }
        const auto lab = [&](const std::array<double, 3>& v) {
          return srgb ? LabFromLinear(v[0], v[1], v[2]) : LabFromSrgb(v[0], v[1], v[2]);
        };
        for (int ray = 0; ray < 40; ++ray) {
          std::array<double, 3> d{};
          for (double& v : d) v = direction(random);
          const auto point = [&](double t) {
            std::array<double, 3> moved{};
            for (std::size_t c = 0; c < 3; ++c) moved[c] = own[c] + d[c] * t;
            return moved;
          };
          const auto inCube = [](const std::array<double, 3>& v) {
            return std::all_of(v.begin(), v.end(), [](double x) { return x >= 0 && x <= 1; });
          };
          double low = 0, high = 0.5;
          for (int step = 0; step < 50; ++step) {
            const double middle = (low + high) / 2;
            const auto moved = point(middle);
            (inCube(moved) && Ciede2000(lab(moved), labs[k]) <= limit ? low : high) = middle;
          }
          const auto edge = point(low);
          if (!inCube(edge) || Ciede2000(lab(edge), labs[k]) > limit) continue;
          ++edges;
          for (std::size_t c = 0; c < 3; ++c) {
            if (srgb) {
              EXPECT_GE(edge[c], tube.LowLight(at, c)) << "pixel " << k << " channel " << c;
              EXPECT_LE(edge[c], tube.HighLight(at, c)) << "pixel " << k << " channel " << c;
            } else {
              const double units = edge[c] * static_cast<double>(fit::kFullChannelUnits);
              EXPECT_GE(units, static_cast<double>(tube.LowUnits(at, c))) << "pixel " << k << " channel " << c;
              EXPECT_LE(units, static_cast<double>(tube.HighUnits(at, c))) << "pixel " << k << " channel " << c;
            }
          }
          std::array<double, 3> light = edge;
          if (!srgb)
            for (double& v : light) v = SrgbToLight(v);
          for (std::size_t n = 0; n < normals.size(); ++n) {
            const auto& m = normals[n];
            const double along = m[0] * light[0] + m[1] * light[1] + m[2] * light[2];
            EXPECT_GE(along, ranges[n].low) << "pixel " << k << " limit " << limit;
            EXPECT_LE(along, ranges[n].high) << "pixel " << k << " limit " << limit;
          }
          if (!tube.Directed()) continue;
          for (std::size_t n = 0; n < fit::DeltaETube::kDirections; ++n) {
            const auto& d = tube.Directions()[n];
            const double along = d[0] * edge[0] + d[1] * edge[1] + d[2] * edge[2];
            EXPECT_GE(along, tube.DirectionLow(at, n)) << "pixel " << k << " direction " << n << " limit " << limit;
            EXPECT_LE(along, tube.DirectionHigh(at, n)) << "pixel " << k << " direction " << n << " limit " << limit;
          }
        }
      }
    }
  }
  EXPECT_GT(edges, 10000);
}

// The directions are what end a scan early: on a dark blue and a mid
// grey at 2.3 they reach no farther than the box along each, and on the
// grey along most of them far less.
TEST(DeltaETube, DirectionsNarrowTheBox) {
  for (const bool srgb : {false, true})
    for (const std::array<double, 3> colour : {std::array<double, 3>{18 / 255.0, 24 / 255.0, 72 / 255.0},
                                               std::array<double, 3>{0.5, 0.5, 0.5}}) {
      RampSample sample;
      for (std::size_t c = 0; c < 3; ++c) {
        const auto thousandths = static_cast<std::int32_t>(std::lround(colour[c] * 1000.0));
        sample.thousandths[c] = static_cast<std::int16_t>(thousandths);
        sample.own[c] = RampOwnOffset(colour[c], thousandths);
      }
      const std::vector<RampSample> samples{sample};
      const std::vector<Lab> labs{LabFromSrgb(colour[0], colour[1], colour[2])};
      fit::DeltaETube tube(samples, labs, srgb, false);
      tube.SetLimit(2.3);
      ASSERT_TRUE(tube.Directed());
      int narrower = 0;
      for (std::size_t n = 0; n < fit::DeltaETube::kDirections; ++n) {
        const auto& d = tube.Directions()[n];
        double boxHigh = 0, boxLow = 0;
        for (std::size_t c = 0; c < 3; ++c) {
          const double low = srgb ? tube.LowLight(0, c)
                                  : static_cast<double>(tube.LowUnits(0, c)) / static_cast<double>(fit::kFullChannelUnits);
          const double high = srgb ? tube.HighLight(0, c)
                                   : static_cast<double>(tube.HighUnits(0, c)) / static_cast<double>(fit::kFullChannelUnits);
          boxHigh += d[c] * (d[c] > 0 ? high : low);
          boxLow += d[c] * (d[c] > 0 ? low : high);
        }
        EXPECT_LE(tube.DirectionHigh(0, n), boxHigh + 1e-6) << "direction " << n;
        EXPECT_GE(tube.DirectionLow(0, n), boxLow - 1e-6) << "direction " << n;
        if (tube.DirectionHigh(0, n) - tube.DirectionLow(0, n) < 0.6 * (boxHigh - boxLow)) ++narrower;
      }
      if (colour[0] == 0.5) {
        EXPECT_GE(narrower, 3) << srgb;
      }
    }
}

// The estimate agrees with the formula near each colour: within 15 % at a
// difference of 0.3, for steps in every direction of linear light.
TEST(DeltaEFormAt, EstimatesTheFormulaNearAColour) {
  std::mt19937 random(13);
  std::normal_distribution<double> direction(0.0, 1.0);
  for (const auto& colour : Colours()) {
    const std::array<double, 3> light{SrgbToLight(colour[0]), SrgbToLight(colour[1]), SrgbToLight(colour[2])};
    const Lab pixel = LabFromLinear(light[0], light[1], light[2]);
    const DeltaEForm form = DeltaEFormAt(pixel, light, true);
    for (int ray = 0; ray < 20; ++ray) {
      std::array<double, 3> d{};
      for (double& v : d) v = direction(random);
      // Scale the step to a difference of 0.3 by the formula, staying in the cube.
      double low = 0, high = 0.5;
      const auto at = [&](double t) {
        std::array<double, 3> moved{};
        for (std::size_t c = 0; c < 3; ++c) moved[c] = light[c] + d[c] * t;
        return moved;
      };
      const auto inCube = [](const std::array<double, 3>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return x >= 0 && x <= 1; });
      };
      for (int step = 0; step < 60; ++step) {
        const double middle = (low + high) / 2;
        const auto moved = at(middle);
        (inCube(moved) && Ciede2000(LabFromLinear(moved[0], moved[1], moved[2]), pixel) <= 0.3 ? low : high) = middle;
      }
      const auto moved = at(low);
      if (!inCube(moved) || low < 1e-6) continue;
      const double actual = Ciede2000(LabFromLinear(moved[0], moved[1], moved[2]), pixel);
      if (actual < 0.29) continue;  // the ray left the cube first
      std::array<double, 3> s{};
      for (std::size_t c = 0; c < 3; ++c) s[c] = d[c] * low;
      const double estimate = std::sqrt(form[0] * s[0] * s[0] + form[1] * s[1] * s[1] + form[2] * s[2] * s[2] +
                                        2.0 * (form[3] * s[0] * s[1] + form[4] * s[0] * s[2] + form[5] * s[1] * s[2]));
      EXPECT_NEAR(estimate / actual, 1.0, 0.15) << colour[0] << " " << colour[1] << " " << colour[2];
    }
  }
}

}  // namespace
}  // namespace huestrip
