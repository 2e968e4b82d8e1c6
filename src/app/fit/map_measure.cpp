/*
 * Measures how far a colour map, read back at its written positions, lies from the pixels, either
 * by channel in 1/255 or as CIEDE2000. Both measures hand a callback to the map reader, which
 * walks the pixels in rising order and passes the map's colour at each, while the callback keeps
 * the largest value so far. That running value also spares work, since a pixel that cannot exceed
 * it skips the costly formulas. RampDeviation and RampDeltaE turn away empty or mismatched input
 * first, because the functions they call index without checking.
 */
#include "app/fit/map_measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace huestrip {
namespace fit {

// With these positions and PixelColours' result both in a WrittenEntries, ReadWrittenMap takes the
// loop that looks them up instead of working them out again.
std::vector<std::int64_t> WrittenPositions(std::span<const std::int64_t> entries, std::int64_t width, int decimals) {
  std::vector<std::int64_t> written(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) written[e] = WrittenPosition(entries[e], width, decimals);
  return written;
}

std::vector<RampSample> PixelColours(std::span<const RampSample> samples, std::span<const std::int64_t> entries) {
  std::vector<RampSample> colours;
  colours.reserve(entries.size());
  for (const std::int64_t entry : entries) colours.push_back(samples[static_cast<std::size_t>(entry)]);
  return colours;
}

double LargestPixelDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                             int decimals, int first, int channels, RampInterpolation interpolation,
                             std::span<const RampSample> colours, bool weighed, int channelDecimals) {
  double largest = 0;
  // Without the fourth channel in the measure, colours count in full even when weighing is asked
  // for.
  weighed = weighed && channels == 4;
  ReadMapAtPixels(
      samples, entries, decimals, channels, interpolation,
      [&](std::int64_t pixel, const std::array<double, 4>& mapped, bool blended) {
        const RampSample& value = samples[static_cast<std::size_t>(pixel)];
        // `blended` is true only between two entries, where an srgb channel arrives as light. At a
        // single deciding entry it is already a written value, and converting it again would
        // distort it.
        for (int channel = first; channel < channels; ++channel)
          largest = std::max(largest, Deviation(mapped, value, channel, weighed,
                                                blended && IsSrgbChannel(channel, interpolation), largest));
      },
      colours, channelDecimals);
  return largest * 255.0;
}

std::vector<Lab> PixelLabs(std::span<const RampSample> samples) {
  std::vector<Lab> labs;
  labs.reserve(samples.size());
  for (const RampSample& sample : samples)
    labs.push_back(LabFromSrgb(OwnValue(sample, 0), OwnValue(sample, 1), OwnValue(sample, 2)));
  return labs;
}

namespace {

// The largest CIEDE2000 of the pixels `read` gives the map's colour of, once
// one is above stopAbove no more; `above` learns which pixel went above it.
template <typename Read>
double LargestDeltaEOf(std::span<const RampSample> samples, std::span<const Lab> pixelLabs, double stopAbove,
                       bool weighed, std::int64_t& above, Read read) {
  double largest = 0;
  read([&](std::int64_t pixel, const std::array<double, 4>& mapped) {
    if (largest > stopAbove) return;
    const RampSample& value = samples[static_cast<std::size_t>(pixel)];
    // Exact equality suffices: equal channels convert to the same Lab as PixelLabs made from
    // OwnValue, so the difference would be 0.
    if (mapped[0] == OwnValue(value, 0) && mapped[1] == OwnValue(value, 1) && mapped[2] == OwnValue(value, 2)) return;
    const double shown = ChannelWeight(value, 0, weighed);
    if (shown == 0) return;
    const Lab lab = LabFromSrgb(mapped[0], mapped[1], mapped[2]);
    const Lab& target = pixelLabs[static_cast<std::size_t>(pixel)];
    // A pixel the bounds keep below the largest so far cannot change it.
    if (Ciede2000Bounds(lab, target).high * shown < largest) return;
    largest = std::max(largest, Ciede2000(lab, target) * shown);
    // Reached with a true condition at most once a reading, since later pixels return at the top,
    // so `above` keeps the first pixel past the limit.
    if (largest > stopAbove) above = pixel;
  });
  return largest;
}

}  // namespace

double LargestDeltaE(std::span<const RampSample> samples, std::span<const Lab> pixelLabs,
                     std::span<const std::int64_t> entries, int positionDecimals, RampInterpolation interpolation,
                     double stopAbove, std::span<const RampSample> colours, bool weighed, int channelDecimals) {
  // Required by the shared helper; its value is not used here.
  std::int64_t above = -1;
  return LargestDeltaEOf(samples, pixelLabs, stopAbove, weighed, above, [&](const auto& measure) {
    ReadMapAtPixels(samples, entries, positionDecimals, 3, interpolation, measure, colours, channelDecimals);
  });
}

double LargestDeltaEFrom(std::span<const RampSample> samples, std::span<const Lab> pixelLabs,
                         std::span<const std::int64_t> entries, int positionDecimals, RampInterpolation interpolation,
                         double stopAbove, std::vector<std::int64_t>& suspects, bool weighed, int channelDecimals) {
  const auto width = static_cast<std::int64_t>(samples.size());
  const WrittenEntries map{entries, {}, {}, std::pow(10.0, positionDecimals), positionDecimals, channelDecimals};
  // A written position lies within a unit of 10^-decimals of its entry's,
  // so an entry this many pixels before a suspect lies before it as written.
  const auto reach = static_cast<std::int64_t>(static_cast<double>(width) / map.scale) + 2;
  std::int64_t above = -1;
  for (const std::int64_t suspect : suspects) {
    // The entries must be in ascending order. The reader only moves forward, so it has to start at
    // or before the suspect's segment; starting early costs just a few steps. With a width of
    // 1,000,000 and 4 decimals reach is 102, so for suspect 5000 and entries 0, 4000 and 4950 the
    // search finds 4950 and starts at 4000.
    const auto after = std::lower_bound(entries.begin(), entries.end(), suspect - reach);
    const std::size_t next = after == entries.begin() ? 0 : static_cast<std::size_t>(after - entries.begin()) - 1;
    const double largest = LargestDeltaEOf(samples, pixelLabs, stopAbove, weighed, above, [&](const auto& measure) {
      ReadWrittenMap(samples, map, suspect, suspect, next, 3, interpolation, measure);
    });
    if (largest > stopAbove) return largest;
  }
  const double largest = LargestDeltaEOf(samples, pixelLabs, stopAbove, weighed, above, [&](const auto& measure) {
    ReadWrittenMap(samples, map, 0, width - 1, 0, 3, interpolation, measure);
  });
  // Added after the loop over suspects has ended, so its iterators stay valid. The pixel cannot be
  // listed already, as every listed one was just found within the limit.
  if (above >= 0) suspects.push_back(above);
  return largest;
}

double WrittenFloor(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int first, int end,
                    bool weighed, int channelDecimals) {
  // For example, thousandths of 500 with an own offset of 1000 make 127,508,000 units. Four
  // decimals write that as count 5000, or 127,500,000 units, and the 8,000 units between them come
  // out as 0.008 of a 1/255 step.
  const WrittenChannels written(channelDecimals);
  double largest = 0;
  for (const std::int64_t entry : entries) {
    const RampSample& sample = samples[static_cast<std::size_t>(entry)];
    for (int channel = first; channel < end; ++channel) {
      const auto c = static_cast<std::size_t>(channel);
      // With three decimals the own offset is the distance itself.
      const double distance =
          written.Decimals() == 3
              ? std::abs(sample.own[c] * kRampOwnStep)
              : static_cast<double>(std::abs(written.Units(sample, c) - OwnUnits(sample, c))) /
                    static_cast<double>(kFullChannelUnits);
      largest = std::max(largest, distance * ChannelWeight(sample, channel, weighed && end == 4));
    }
  }
  return largest * 255.0;
}


}  // namespace fit

double RampDeviation(std::span<const RampSample> samples, std::span<const std::int64_t> entries,
                     int positionDecimals, int channels, RampInterpolation interpolation,
                     std::span<const RampSample> colours, bool weighByOpacity, int channelDecimals) {
  // Colours are either absent, so that each entry takes its pixel's, or exactly one per entry. The
  // 0 returned otherwise equals the result of an exact map.
  if (samples.empty() || entries.empty() || (!colours.empty() && colours.size() != entries.size())) return 0;
  return fit::LargestPixelDeviation(samples, entries, positionDecimals, 0, std::clamp(channels, 3, 4), interpolation,
                                    colours, weighByOpacity, channelDecimals);
}

double RampDeltaE(std::span<const RampSample> samples, std::span<const std::int64_t> entries, int positionDecimals,
                  RampInterpolation interpolation, std::span<const RampSample> colours, bool weighByOpacity,
                  int channelDecimals) {
  if (samples.empty() || entries.empty() || (!colours.empty() && colours.size() != entries.size())) return 0;
  // No difference exceeds infinity, so the reading never stops comparing early and the result is
  // the true maximum over the row.
  return fit::LargestDeltaE(samples, fit::PixelLabs(samples), entries, positionDecimals, interpolation,
                            std::numeric_limits<double>::infinity(), colours, weighByOpacity, channelDecimals);
}

}  // namespace huestrip
