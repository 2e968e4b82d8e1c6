#pragma once

// Chooses which pixels of a sampled row a shortened colour map keeps, so that
// POV-Ray, interpolating between the kept entries, reproduces every pixel
// within a tolerance. POV-Ray 3.7 refuses colour maps of more than 256
// entries, and most pictures are wider than that.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace huestrip {

// One sampled pixel as the colour map writes it: each channel in thousandths
// of its three-decimal text (0.502 -> 502); 3 channels, or 4 with the
// transmit or filter value; each from 0 to 1000. The map is held to the
// pixel's own value, which lies `own` steps of kRampOwnStep from the written
// one: 128 / 255 is written 0.502, 0.0000392 below it, own -5. A pixel
// whose written value is its own leaves own 0. A map written with more
// decimals (RampFitSettings::channelDecimals) writes the own value rounded
// to them, and thousandths are then only the own value's nearest.
struct RampSample {
  // 16 bits each, so that a million samples stay 16 MB with their own values.
  std::array<std::int16_t, 4> thousandths{};
  std::array<std::int16_t, 4> own{};
};

// The step of RampSample::own: 8 millionths of 1/255 of a channel, so that
// an 8-bit value's offset from its three decimals is a whole number of them
// and any value's, up to 0.64/255 (a 16-bit value written through its top 8
// bits), fits in 16 bits.
inline constexpr double kRampOwnStep = 8e-6 / 255.0;

// The own offset of a value in [0, 1] from its written thousandths.
std::int16_t RampOwnOffset(double value, std::int32_t thousandths);

// The same for a map that writes `decimals` decimals (4 to 6) and writes the
// value as `written` of them (WrittenRampPosition of it): the offset nearest
// the value from which the fit, rounding, finds `written` too.
std::int16_t RampOwnOffset(double value, std::int32_t thousandths, int decimals, std::int64_t written);

enum class RampInterpolation {
  linear,     // POV-Ray interpolates the written numbers as they stand
  srgbLight,  // the 3 colour channels are srgb values, interpolated in linear
              // light and compared as srgb values; a 4th channel stays linear
};

struct RampFitSettings {
  std::optional<double> tolerance;       // in 1/255 of a channel, 0 to 255
  // CIEDE2000, above 0 up to 100: every pixel's colour within it of the
  // map's there. A fourth channel is then held within the tolerance, 1/255
  // when none is given; the colour channels only when one is.
  std::optional<double> deltaE;
  std::optional<std::int64_t> maxEntries;  // 2 or more
  int channels = 3;                       // 3 or 4
  RampInterpolation interpolation = RampInterpolation::linear;
  // Entries may take any written colour, not only their pixels'; see FitRamp.
  bool freeColours = false;
  // With 4 channels, the fourth a transmit or filter value: a colour
  // channel's deviation, and under deltaE the colour difference, counts
  // times how much the pixel shows (1 minus the fourth), so a pixel that
  // does not show may take any colour; the fourth keeps its own bound.
  // The share is the pixel's own, not its written value's.
  bool weighByOpacity = false;
  // The decimals the map writes each channel with, 3 to 6; with more than
  // 3, the entries' colours are their pixels' own values rounded to them
  // (freeColours is for 3), and the fit and its deviation are measured so.
  int channelDecimals = 3;
};

struct RampFit {
  std::vector<std::int64_t> entries;  // pixel indices kept, ascending; first and last pixel always
  std::vector<RampSample> colours;    // each entry's colour as written; its pixel's unless freeColours
  int positionDecimals = 4;           // for every position of the file, 4 or more
  double largestDeviation = 0;        // in 1/255 of a channel, measured with positions as written
                                      // (with deltaE, of the channels a tolerance bounds; 0 for none;
                                      // with weighByOpacity, the colour's weighed)
  double largestDeltaE = 0;           // with deltaE, CIEDE2000 measured the same way (weighed likewise)
  bool toleranceMet = true;           // false when maxEntries could not meet the tolerance
  bool proven = true;                 // false when a bounded search chose the entries
};

// Rows up to this width get the true fewest entries (a shortest path over all
// segments that fit), unless that search would scan far more than any
// picture's row needs: one long segment that nearly covers the row makes it
// quadratic. A wider row, or one where the exact search stopped, gets the
// better of two bounded searches: each entry followed by the farthest pixel
// whose segment fits, and a breadth-first walk that scans from 16 pixels of
// each layer. Every pixel still lies within the tolerance, never with more
// entries than the first search keeps, but possibly with more than the
// fewest; proven says which. The searches of one fit have a budget too, so
// that any row of a million pixels is fitted in about two seconds: once it is
// spent, an entry limit's search keeps the best it has found, and a tolerance
// takes the farthest steps within 64 pixels.
inline constexpr std::int64_t kRampFitExactWidth = 32768;

// tolerance alone: the fewest entries that keep every pixel within it (the
// written positions may add up to 0.01/255). maxEntries alone: at most that
// many, with the largest deviation within 0.01/255 of the smallest possible.
// Both: the fewest within the tolerance if that takes at most maxEntries;
// otherwise the maxEntries-or-fewer best, with toleranceMet false.
// positionDecimals is the fewest, from 4, for which the map as written keeps
// its target. Rows of one or two pixels keep every pixel, and so does a call
// with neither tolerance nor maxEntries (then largestDeviation is left 0).
// With freeColours the pixel-coloured result is then improved: each entry's
// colour, channel by channel, moves to the written value that lowers the
// largest deviation of the pixels it blends into, and under a tolerance met
// entries are dropped where their neighbours, recoloured, keep every pixel
// they reach within it. A change stands only when it keeps that promise, so
// the map never has more entries than the pixel-coloured fit, never a larger
// deviation under an entry count, and every pixel within the tolerance as
// written; the improvement has a budget of its own and proves no fewest.
// Under deltaE the same holds of the largest share of its bounds a pixel
// uses: CIEDE2000 within E, and the channels within their tolerances.
RampFit FitRamp(std::span<const RampSample> samples, const RampFitSettings& settings);

// The map of `entries`, written with `positionDecimals`, read back at every
// pixel's own position: the largest difference from that pixel in 1/255 of a
// channel. The entries take `colours` (one for each), or without them their
// pixels' as written with channelDecimals. With weighByOpacity and 4
// channels each colour channel's difference counts times 1 minus the
// pixel's own fourth. FitRamp reports this for its own result; tests and
// benchmarks use it to judge any choice of entries.
double RampDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                     int positionDecimals, int channels, RampInterpolation interpolation,
                     std::span<const RampSample> colours = {}, bool weighByOpacity = false,
                     int channelDecimals = 3);

// The same map's largest CIEDE2000 from a pixel's colour, both read as sRGB;
// with weighByOpacity each times 1 minus the pixel's own fourth.
double RampDeltaE(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int positionDecimals,
                  RampInterpolation interpolation, std::span<const RampSample> colours = {},
                  bool weighByOpacity = false, int channelDecimals = 3);

}  // namespace huestrip
