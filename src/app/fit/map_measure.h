#pragma once

// The map as written, read as POV-Ray reads it at every pixel's own
// position, and the measures of how far it lies from the pixels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "app/colour_difference.h"
#include "app/fit/fit_units.h"
#include "app/ramp_fit.h"
#include "app/ramp_position.h"
#include "image/srgb_curve.h"

namespace huestrip::fit {

// A position as written, in units of 10^-decimals.
inline std::int64_t WrittenPosition(std::int64_t pixel, std::int64_t width, int decimals) {
  return WrittenRampPosition(RampPosition(pixel, width), decimals);
}

// position * scale - written, with the product carried exactly by fma.
inline double ScaledOffset(double position, double scale, std::int64_t written) {
  const double product = position * scale;
  const double error = std::fma(position, scale, -product);
  return (product - static_cast<double>(written)) + error;
}

inline double ChannelValue(const RampSample& sample, int channel) {
  return sample.thousandths[static_cast<std::size_t>(channel)] / 1000.0;
}

// The linear light of each written value, for the srgb channels' blend.
class LightTable {
 public:
  LightTable() {
    for (std::int32_t value = 0; value <= 1000; ++value)
      light_[static_cast<std::size_t>(value)] = SrgbToLight(value / 1000.0);
  }
  double operator()(const RampSample& sample, int channel) const {
    const std::int32_t value = sample.thousandths[static_cast<std::size_t>(channel)];
    return value >= 0 && value <= 1000 ? light_[static_cast<std::size_t>(value)] : SrgbToLight(value / 1000.0);
  }

 private:
  std::array<double, 1001> light_{};
};

// Where LightToSrgb takes a light between 0 and 1: between its values at
// the two ends of the table's step that holds it, since the curve only
// rises (each end widened far past the power's rounding). A measure of the
// largest deviation needs the power only for a pixel whose step could
// reach past the largest so far.
class SrgbOfLight {
 public:
  SrgbOfLight() {
    for (std::size_t step = 0; step <= kSteps; ++step)
      srgb_[step] = LightToSrgb(static_cast<double>(step) / static_cast<double>(kSteps));
  }
  // Whether |LightToSrgb(light) - own| * weight is at most `largest`, as
  // those operations round: rounding keeps the order of what it rounds.
  bool AtMost(double light, double own, double weight, double largest) const {
    if (!(light >= 0 && light < 1)) return false;
    const auto step = static_cast<std::size_t>(light * static_cast<double>(kSteps));
    const double low = srgb_[step] - kMargin, high = srgb_[step + 1] + kMargin;
    return std::max(std::abs(low - own), std::abs(high - own)) * weight <= largest;
  }

 private:
  static constexpr std::size_t kSteps = 4096;  // a power of two: light * kSteps is exact
  static constexpr double kMargin = 1e-12;
  std::array<double, kSteps + 1> srgb_{};
};

// A colour map as written: each entry at its written position (in units of
// 10^-decimals) with its colour in thousandths. A map read once keeps
// neither: without colours each entry takes its pixel's, and without
// positions each is worked out as it is reached, since a map of every pixel
// of a million would hold 24 MB of them.
struct WrittenEntries {
  std::span<const std::int64_t> entries;
  std::span<const RampSample> colours;
  std::span<const std::int64_t> written;
  double scale = 1;
  int decimals = kMinimumDecimals;
  int channelDecimals = 3;  // of each channel (WrittenChannels)
};

// Each entry's written position, and its pixel's colour.
std::vector<std::int64_t> WrittenPositions(std::span<const std::int64_t> entries, std::int64_t width, int decimals);
std::vector<RampSample> PixelColours(std::span<const RampSample> samples, std::span<const std::int64_t> entries);


// ReadWrittenMap's loop, for a map that keeps its positions and colours
// (the choice of entry colours reads its own many times over) or one that
// works them out. A measure that takes a third argument, blended, is given
// an srgb channel of a pixel between two entries as its light, for it to
// turn into the value (LightToSrgb) only where it needs it.
template <bool kWorkedOut, typename Measure>
void ReadMapOf(std::span<const RampSample> samples, const WrittenEntries& map, std::int64_t first,
               std::int64_t last, std::size_t next, int channels, RampInterpolation interpolation,
               Measure& measure, int firstChannel) {
  constexpr bool kInLight = std::is_invocable_v<Measure&, std::int64_t, const std::array<double, 4>&, bool>;
  const auto width = static_cast<std::int64_t>(samples.size());
  static const LightTable light;
  const WrittenChannels channelsWritten(map.channelDecimals);
  const bool finer = channelsWritten.Decimals() > 3;
  const double* finerLight =
      finer && interpolation == RampInterpolation::srgbLight ? WrittenLightTable(map.channelDecimals).data() : nullptr;
  const auto value = [&](const RampSample& sample, int channel) {
    return finer ? channelsWritten.Value(sample, static_cast<std::size_t>(channel)) : ChannelValue(sample, channel);
  };
  const auto lightOf = [&](const RampSample& sample, int channel) {
    if (!finer) return light(sample, channel);
    const std::int64_t written = channelsWritten.Count(sample, static_cast<std::size_t>(channel));
    return finerLight[static_cast<std::size_t>(std::min(written, channelsWritten.CountsPerChannel()))];
  };
  const std::size_t count = map.entries.size();
  const auto colour = [&](std::size_t entry) -> const RampSample& {
    if constexpr (!kWorkedOut) return map.colours[entry];
    return map.colours.empty() ? samples[static_cast<std::size_t>(map.entries[entry])] : map.colours[entry];
  };
  // The reading asks for two neighbouring entries' positions at a time, so
  // one of each parity is kept when they are worked out.
  std::array<std::size_t, 2> workedOut{count, count};
  std::array<std::int64_t, 2> workedOutPosition{};
  const auto written = [&](std::size_t entry) {
    if constexpr (!kWorkedOut) return map.written[entry];
    const std::size_t slot = entry % 2;
    if (workedOut[slot] != entry) {
      workedOut[slot] = entry;
      workedOutPosition[slot] = WrittenPosition(map.entries[entry], width, map.decimals);
    }
    return workedOutPosition[slot];
  };
  std::array<double, 4> mapped{};
  for (std::int64_t pixel = first; pixel <= last; ++pixel) {
    const double position = RampPosition(pixel, width);
    while (next < count && ScaledOffset(position, map.scale, written(next)) > 0) ++next;
    const RampSample* only = nullptr;  // the entry that decides alone, if one does
    double along = 0;
    if (next == count) {
      only = &colour(count - 1);
    } else if (next == 0 || ScaledOffset(position, map.scale, written(next)) == 0) {
      only = &colour(next);
    } else {
      along = ScaledOffset(position, map.scale, written(next - 1)) /
              static_cast<double>(written(next) - written(next - 1));
    }
    for (int channel = firstChannel; channel < channels; ++channel) {
      double& result = mapped[static_cast<std::size_t>(channel)];
      if (only != nullptr) {
        result = value(*only, channel);
      } else {
        const RampSample& fromSample = colour(next - 1);
        const RampSample& toSample = colour(next);
        if (IsSrgbChannel(channel, interpolation)) {
          const double from = lightOf(fromSample, channel);
          const double light = from + (lightOf(toSample, channel) - from) * along;
          if constexpr (kInLight) {
            result = light;
          } else {
            result = LightToSrgb(light);
          }
        } else {
          const double from = value(fromSample, channel);
          result = from + (value(toSample, channel) - from) * along;
        }
      }
    }
    if constexpr (kInLight) {
      if constexpr (std::is_same_v<std::invoke_result_t<Measure&, std::int64_t, const std::array<double, 4>&, bool>,
                                   bool>) {
        if (!measure(pixel, mapped, only == nullptr)) return;
      } else {
        measure(pixel, mapped, only == nullptr);
      }
    } else if constexpr (std::is_same_v<std::invoke_result_t<Measure&, std::int64_t, const std::array<double, 4>&>,
                                        bool>) {
      if (!measure(pixel, mapped)) return;
    } else {
      measure(pixel, mapped);
    }
  }
}

// POV-Ray's reading of a colour map at the own positions of the pixels from
// `first` to `last`: the first entry at or past a position decides; before
// it lies the segment it interpolates on. `next` is an entry at or before
// the first pixel's segment. measure(pixel, mapped) sees each pixel with the
// map's channels there, as written values, from firstChannel to channels - 1
// (the ones below are not worked out: an srgb channel's blend costs a
// power); a measure that returns a bool ends the reading with false.
template <typename Measure>
void ReadWrittenMap(std::span<const RampSample> samples, const WrittenEntries& map, std::int64_t first,
                    std::int64_t last, std::size_t next, int channels, RampInterpolation interpolation,
                    Measure measure, int firstChannel = 0) {
  if (map.written.empty() || map.colours.empty()) {
    ReadMapOf<true>(samples, map, first, last, next, channels, interpolation, measure, firstChannel);
  } else {
    ReadMapOf<false>(samples, map, first, last, next, channels, interpolation, measure, firstChannel);
  }
}

// The same over every pixel, the entries with the given colours, or with
// their pixels' own when `colours` is empty.
template <typename Measure>
void ReadMapAtPixels(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int decimals,
                     int channels, RampInterpolation interpolation, Measure measure,
                     std::span<const RampSample> colours = {}, int channelDecimals = 3) {
  const auto width = static_cast<std::int64_t>(samples.size());
  const WrittenEntries map{entries, colours, {}, std::pow(10.0, decimals), decimals, channelDecimals};
  ReadWrittenMap(samples, map, 0, width - 1, 0, channels, interpolation, measure);
}

// How much a pixel's colour channel counts: all of it, or with the colour
// weighed by opacity, the share of the pixel that shows (1 - its own fourth).
inline double ChannelWeight(const RampSample& pixel, int channel, bool weighed) {
  if (!weighed || channel == 3) return 1.0;
  return ShownShare(OwnValue(pixel, 3));
}

// A channel's deviation at a pixel, |mapped - own| times what the channel
// counts, where mapped holds the light of an srgb blend when inLight: a
// deviation that cannot pass `largest` is given as 0, the power spared.
inline double Deviation(const std::array<double, 4>& mapped, const RampSample& pixel, int channel, bool weighed,
                        bool inLight, double largest) {
  static const SrgbOfLight srgb;
  const double own = OwnValue(pixel, channel), weight = ChannelWeight(pixel, channel, weighed);
  double value = mapped[static_cast<std::size_t>(channel)];
  if (inLight) {
    if (srgb.AtMost(value, own, weight, largest)) return 0;
    value = LightToSrgb(value);
  }
  return std::abs(value - own) * weight;
}

// The largest difference of channels first to channels - 1, in 1/255.
double LargestPixelDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                             int decimals, int first, int channels, RampInterpolation interpolation,
                             std::span<const RampSample> colours = {}, bool weighed = false,
                             int channelDecimals = 3);

// Each pixel's own colour in CIELAB.
std::vector<Lab> PixelLabs(std::span<const RampSample> samples);

// The largest CIEDE2000 of the map from the pixels' colours (pixelLabs).
// A pixel that the map gives its own colour, as most of a noisy row's, costs
// no comparison; once one is above stopAbove, the rest cost none either.
double LargestDeltaE(std::span<const RampSample> samples, std::span<const Lab> pixelLabs,
                     std::span<const std::int64_t> entries, int positionDecimals, RampInterpolation interpolation,
                     double stopAbove = std::numeric_limits<double>::infinity(),
                     std::span<const RampSample> colours = {}, bool weighed = false, int channelDecimals = 3);

// The same against stopAbove, looking first at `suspects` (pixels that an
// earlier count of position decimals put above it): when one of them is
// above it still, the rest of the map goes unread, and the value returned
// is only known to be above it. The pixel that first goes above it in a
// whole reading joins them.
double LargestDeltaEFrom(std::span<const RampSample> samples, std::span<const Lab> pixelLabs,
                         std::span<const std::int64_t> entries, int positionDecimals, RampInterpolation interpolation,
                         double stopAbove, std::vector<std::int64_t>& suspects, bool weighed = false,
                         int channelDecimals = 3);

// How far the entries' written colours, their pixels', lie from the pixels'
// own values in channels first to end - 1, in 1/255: no count of position
// decimals brings the map closer than that.
double WrittenFloor(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int first, int end,
                    bool weighed, int channelDecimals);

}  // namespace huestrip::fit
