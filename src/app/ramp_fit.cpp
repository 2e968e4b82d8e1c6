#include "app/ramp_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "app/fit/delta_e_search.h"
#include "app/fit/entry_colours.h"
#include "app/fit/fit_units.h"
#include "app/fit/map_measure.h"
#include "app/fit/path_search.h"
#include "app/fit/search_budget.h"
#include "app/fit/segment_scanner.h"

// The fit's entry: the tolerance and entry-count fits here, the rest in
// app/fit/ by method (the searches, the colour-difference fit, the measures
// of the map as written, the free colours).

namespace huestrip {

// The fit's own parts, which no caller sees.
using namespace fit;

namespace {

// The positions' decimals and, when asked for, the entries' own colours of
// a fit under a tolerance or an entry count, whose search chose `fitted`.
RampFit FinishToleranceFit(std::span<const RampSample> samples, const RampFitSettings& settings, Fitted fitted,
                           bool toleranceMet, double allowance, bool proven) {
  RampFit fit;
  fit.entries = std::move(fitted.entries);
  fit.toleranceMet = toleranceMet;
  fit.proven = proven;
  const double target =
      std::max(static_cast<double>(fitted.toleranceUnits) / kUnitsPerStep + allowance,
               WrittenFloor(samples, fit.entries, 0, std::clamp(settings.channels, 3, 4), settings.weighByOpacity,
                            settings.channelDecimals));
  for (fit.positionDecimals = kMinimumDecimals;; ++fit.positionDecimals) {
    fit.largestDeviation =
        RampDeviation(samples, fit.entries, fit.positionDecimals, settings.channels, settings.interpolation, {},
                      settings.weighByOpacity, settings.channelDecimals);
    if (fit.largestDeviation <= target || fit.positionDecimals == kMaximumDecimals) break;
  }
  if (settings.freeColours) {
    // Dropping entries is for a tolerance met; an entry count keeps its
    // entries and only comes closer.
    const bool dropping = settings.tolerance && fit.toleranceMet;
    ChooseEntryColours(samples, settings,
                       dropping ? std::optional(std::max(target, fit.largestDeviation)) : std::nullopt, fit);
  }
  if (fit.colours.empty()) fit.colours = PixelColours(samples, fit.entries);
  return fit;
}

std::vector<std::int64_t> EveryPixel(std::int64_t width) {
  std::vector<std::int64_t> entries(static_cast<std::size_t>(width));
  for (std::int64_t pixel = 0; pixel < width; ++pixel) entries[static_cast<std::size_t>(pixel)] = pixel;
  return entries;
}

}  // namespace

RampFit FitRamp(std::span<const RampSample> samples, const RampFitSettings& asked) {
  // Colours of the fit's own choosing are thousandths: with more decimals
  // the entries keep their pixels'.
  RampFitSettings settings = asked;
  settings.channelDecimals = std::clamp(asked.channelDecimals, 3, 6);
  settings.freeColours = asked.freeColours && settings.channelDecimals == 3;
  RampFit fit;
  const auto width = static_cast<std::int64_t>(samples.size());
  if (width <= 2 || (!settings.tolerance && !settings.maxEntries && !settings.deltaE)) {
    fit.entries = EveryPixel(width);
    fit.colours = PixelColours(samples, fit.entries);
    // Even every pixel lies as far from its own value as its written one.
    if (width > 0 && (settings.tolerance || settings.maxEntries || settings.deltaE)) {
      fit.largestDeviation = RampDeviation(samples, fit.entries, fit.positionDecimals, settings.channels,
                                           settings.interpolation, {}, settings.weighByOpacity,
                                           settings.channelDecimals);
      if (settings.deltaE)
        fit.largestDeltaE = RampDeltaE(samples, fit.entries, fit.positionDecimals, settings.interpolation, {},
                                       settings.weighByOpacity, settings.channelDecimals);
    }
    return fit;
  }
  const std::int64_t entryLimit =
      settings.maxEntries ? std::max<std::int64_t>(2, *settings.maxEntries) : std::numeric_limits<std::int64_t>::max();
  if (settings.deltaE) {
    fit = FitWithinDeltaE(samples, settings, entryLimit);
    if (fit.colours.empty()) fit.colours = PixelColours(samples, fit.entries);
    return fit;
  }
  SegmentScanner scanner(samples, settings.channels, settings.interpolation, settings.channelDecimals);
  scanner.WeighByOpacity(settings.weighByOpacity);
  SearchBudget budget{kExactScanLimit, kTotalScanLimit - kExportCostPerPixel * width};
  if (settings.tolerance) {
    const std::int64_t units = ToleranceUnits(*settings.tolerance);
    scanner.SetTolerance(units);
    // Searched as the tolerance alone searches it: when the fit that keeps
    // the tolerance, colours chosen, has no more entries than the limit
    // allows, the limit changes nothing. Colours of the fit's own choosing
    // may drop entries below the limit that pixel colours pass (on rows
    // narrow enough for the colours to be chosen at all).
    const bool choosing = settings.freeColours && kColourWorkPerPixel * width < kColourWorkLimit;
    const std::int64_t searchLimit = choosing ? std::numeric_limits<std::int64_t>::max() : entryLimit;
    std::optional<std::vector<std::int64_t>> within = FewestEntries(scanner, searchLimit, budget);
    if (!within && budget.exhausted) within = LastResort(scanner, searchLimit);
    // The finish, and the colours most of all, would take as long as the
    // limit's search, only to find too many entries kept.
    if (within && ColoursMayDropTo(static_cast<std::int64_t>(within->size()), width, entryLimit)) {
      fit = FinishToleranceFit(samples, settings, Fitted{std::move(*within), units}, true, kRoundingAllowance,
                               budget.proven);
      if (static_cast<std::int64_t>(fit.entries.size()) <= entryLimit) return fit;
      fit = RampFit{};
    }
    // The limit's own search gets what it would have had without that look.
    if (choosing && budget.exhausted)
      budget = SearchBudget{scanner.Scanned() + kExactScanLimit,
                            scanner.Scanned() + kTotalScanLimit - kExportCostPerPixel * width};
  }
  // A segment with the whole channel as its tolerance always fits.
  Fitted fitted = BestWithin(
      scanner, entryLimit, budget, [&](std::int64_t units) { scanner.SetTolerance(units); }, kFullChannelUnits);
  return FinishToleranceFit(samples, settings, std::move(fitted), !settings.tolerance, kEntriesRoundingAllowance,
                            budget.proven);
}

std::int16_t RampOwnOffset(double value, std::int32_t thousandths) {
  const double steps = std::round((value - thousandths / 1000.0) / kRampOwnStep);
  return static_cast<std::int16_t>(std::clamp(steps, -32767.0, 32767.0));
}

std::int16_t RampOwnOffset(double value, std::int32_t thousandths, int decimals, std::int64_t written) {
  const WrittenChannels channels(decimals);
  RampSample sample;
  sample.thousandths[0] = static_cast<std::int16_t>(thousandths);
  sample.own[0] = RampOwnOffset(value, thousandths);
  // A 16-bit value's offset is rounded to a step, which near the middle
  // between two written values may cross it: one step back keeps it on the
  // side the value lies.
  for (int tries = 0; tries < 4 && channels.Count(sample, 0) != written; ++tries)
    sample.own[0] = static_cast<std::int16_t>(sample.own[0] + (channels.Count(sample, 0) < written ? 1 : -1));
  return sample.own[0];
}

}  // namespace huestrip
