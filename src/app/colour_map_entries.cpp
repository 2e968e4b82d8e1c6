#include "app/colour_map_entries.h"

namespace huestrip {

ColourMapPlan ColourMapEntries(const RampSamples& ramp, const ExportOptions& options) {
  if (!options.fit.tolerance && !options.fit.entries) return {};
  return FitColourMap(ramp, options);
}

// channel * 1000 / 255 rounded to the nearest integer; no quotient of 255
// falls on a half, so there is no tie to break.
int ChannelThousandths(int channel) { return (channel * 2000 + 255) / 510; }

}  // namespace huestrip
