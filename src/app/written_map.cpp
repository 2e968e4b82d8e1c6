#include "app/written_map.h"

#include <algorithm>
#include <cmath>

#include "app/ramp_position.h"
#include "image/srgb_curve.h"

namespace huestrip {
namespace {

// The value POV-Ray keeps for a channel: srgb colours turn into light.
double Stored(const WrittenColourMap& map, const WrittenEntry& entry, std::size_t channel) {
  return map.srgb && channel < 3 ? SrgbToLight(entry.values[channel]) : entry.values[channel];
}

}  // namespace

WrittenColourMap ColourMapOf(const ColourMapValues& written) {
  WrittenColourMap map;
  map.srgb = written.form.space == ColourSpace::srgb;
  map.channels = written.form.alpha == AlphaOutput::none ? 3 : 4;
  // Units over a power of ten below 2^53 are one correctly rounded division:
  // the double a reader of the text gets.
  const auto scale = [](int decimals) { return static_cast<double>(kPowersOfTen[static_cast<std::size_t>(decimals)]); };
  const double positionScale = scale(written.form.positionDecimals);
  const double channelScale = scale(written.form.channelDecimals);
  map.entries.reserve(written.entries.size());
  for (const ColourMapEntry& entry : written.entries) {
    WrittenEntry& made = map.entries.emplace_back();
    made.position = static_cast<double>(entry.position) / positionScale;
    for (std::size_t channel = 0; channel < 4; ++channel)
      made.values[channel] = static_cast<double>(entry.channels[channel]) / channelScale;
  }
  return map;
}

// The first entry at or past the position decides: itself when it lies
// there, else the segment from the entry before it, so that of two entries
// at one position (a hard edge) the first ends the segment before it.
std::array<double, 4> ColourAt(const WrittenColourMap& map, double position) {
  std::array<double, 4> colour{};
  const std::vector<WrittenEntry>& entries = map.entries;
  if (entries.empty()) return colour;
  // With entries at 0, 0.5, 0.5 and 1, position 0.5 finds the first of the pair, while 0.6 finds
  // the entry at 1 and blends from the second of the pair.
  const auto next = std::lower_bound(entries.begin(), entries.end(), position,
                                     [](const WrittenEntry& entry, double at) { return entry.position < at; });
  if (next == entries.end()) return entries.back().values;
  if (next == entries.begin() || next->position == position) return next->values;
  const WrittenEntry& before = *(next - 1);
  // The search leaves before.position below the position and the returns above leave
  // next->position beyond it, so the divisor is not 0. Between entries at 0.25 and 0.75, position
  // 0.5 gives 0.25 / 0.5 = 0.5.
  const double along = (position - before.position) / (next->position - before.position);
  for (std::size_t channel = 0; channel < static_cast<std::size_t>(map.channels); ++channel) {
    const double from = Stored(map, before, channel);
    const double stored = from + (Stored(map, *next, channel) - from) * along;
    colour[channel] = map.srgb && channel < 3 ? LightToSrgb(stored) : stored;
  }
  return colour;
}

}  // namespace huestrip
