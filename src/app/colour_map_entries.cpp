#include "app/colour_map_entries.h"

#include <vector>

#include "app/ramp_fit.h"

namespace huestrip {

// channel * 1000 / 255 rounded to the nearest integer; no quotient of 255
// falls on a half, so there is no tie to break.
int ChannelThousandths(int channel) { return (channel * 2000 + 255) / 510; }

namespace {

// The entries the ramp fit keeps, for huestrip-cli's --tolerance and
// --entries.
ColourMapPlan FitColourMap(const RampSamples& ramp, const ExportOptions& options) {
  const bool withAlpha = options.alpha != AlphaOutput::none;
  std::vector<RampSample> samples;
  samples.reserve(ramp.pixels.size());
  for (const SampledPixel& pixel : ramp.pixels) {
    RampSample sample;
    sample.thousandths = {ChannelThousandths(pixel.red), ChannelThousandths(pixel.green),
                          ChannelThousandths(pixel.blue), 0};
    // Transmit and filter are written as the text of channel 255 - alpha.
    if (withAlpha) sample.thousandths[3] = ChannelThousandths(255 - pixel.alpha);
    samples.push_back(sample);
  }
  RampFitSettings settings;
  settings.tolerance = options.fit.tolerance;
  settings.maxEntries = options.fit.entries;
  settings.deltaE = options.fit.deltaE;
  settings.channels = withAlpha ? 4 : 3;
  // POV-Ray blends srgb entries in linear light, so the fit must too.
  settings.interpolation =
      options.colourSpace == ColourSpace::srgb ? RampInterpolation::srgbLight : RampInterpolation::linear;
  const RampFit fit = FitRamp(samples, settings);

  ColourMapPlan plan;
  plan.everyPixel = false;
  plan.kept = fit.entries;
  plan.positionDecimals = fit.positionDecimals;
  plan.largestDeviation = fit.largestDeviation;
  plan.toleranceMet = fit.toleranceMet;
  plan.proven = fit.proven;
  if (options.fit.deltaE) plan.largestDeltaE = fit.largestDeltaE;
  return plan;
}

}  // namespace

ColourMapPlan ColourMapEntries(const RampSamples& ramp, const ExportOptions& options) {
  if (!options.fit.tolerance && !options.fit.entries && !options.fit.deltaE) return {};
  return FitColourMap(ramp, options);
}

}  // namespace huestrip
