#include "app/fit/delta_e_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "app/fit/delta_e_bound.h"
#include "app/fit/delta_e_windows.h"
#include "app/fit/entry_colours.h"
#include "app/fit/fit_units.h"
#include "app/fit/map_measure.h"
#include "app/fit/search_budget.h"

namespace huestrip::fit {
namespace {

constexpr int kStepHalvings = 4;
// A step at least this long whose end does not fit tries the few pixels
// before it.
constexpr std::int64_t kNeighbourSpan = 32;
constexpr std::int64_t kNeighbours = 8;

// CIEDE2000 in millionths, as the entry-count search probes it; no two sRGB
// colours are 200 apart.
constexpr double kUnitsPerDeltaE = 1e6;
constexpr std::int64_t kFullDeltaEUnits = 200'000'000;

std::int64_t DeltaEUnits(double deltaE) {
  return static_cast<std::int64_t>(std::floor(std::clamp(deltaE, 0.0, 100.0) * kUnitsPerDeltaE + 1e-6));
}


// The positions' decimals and, when asked for, the entries' own colours of
// a fit under a colour difference, whose search chose `entries`.
RampFit FinishDeltaEFit(std::span<const RampSample> samples, const RampFitSettings& settings,
                        const DeltaEBound& bound, std::vector<std::int64_t> entries, bool toleranceMet,
                        std::int64_t deltaEUnits, double allowance, bool proven,
                        std::optional<std::int64_t> colourUnits, std::optional<std::int64_t> fourthUnits) {
  RampFit fit;
  const int channels = std::clamp(settings.channels, 3, 4);
  fit.entries = std::move(entries);
  fit.toleranceMet = toleranceMet;
  fit.proven = proven;

  // The tolerance holds the colour channels when given, else only a fourth.
  const int firstBounded = colourUnits ? 0 : 3;
  const double deltaETarget = static_cast<double>(deltaEUnits) / kUnitsPerDeltaE + allowance;
  const double deviationTarget = std::max(
      static_cast<double>(colourUnits.value_or(fourthUnits.value_or(0))) / kUnitsPerStep + kRoundingAllowance,
      WrittenFloor(samples, fit.entries, firstBounded, firstBounded < channels ? channels : 0,
                   settings.weighByOpacity, settings.channelDecimals));
  // The pixels a count of decimals put out of the bound, which most often
  // put the next count out too.
  std::vector<std::int64_t> suspects;
  for (fit.positionDecimals = kMinimumDecimals;; ++fit.positionDecimals) {
    // A count of decimals that fails is left as soon as it does.
    const bool last = fit.positionDecimals == kMaximumDecimals;
    fit.largestDeltaE = LargestDeltaEFrom(samples, bound.Labs(), fit.entries, fit.positionDecimals,
                                          settings.interpolation,
                                          last ? std::numeric_limits<double>::infinity() : deltaETarget, suspects,
                                          settings.weighByOpacity, settings.channelDecimals);
    // The deviation counts once the colour difference is met, or as the
    // last count's; with no channel under a tolerance there is none.
    const bool deltaEMet = fit.largestDeltaE <= deltaETarget;
    fit.largestDeviation =
        (deltaEMet || last) && firstBounded < channels
            ? LargestPixelDeviation(samples, fit.entries, fit.positionDecimals, firstBounded, channels,
                                    settings.interpolation, {}, settings.weighByOpacity, settings.channelDecimals)
            : 0.0;
    const bool met = deltaEMet && fit.largestDeviation <= deviationTarget;
    if (met || last) break;
  }
  if (settings.freeColours) {
    const bool dropping = fit.toleranceMet && fit.largestDeltaE <= deltaETarget &&
                          fit.largestDeviation <= deviationTarget;
    ChooseDeltaEColours(samples, bound.Labs(), settings,
                        dropping ? deltaETarget : fit.largestDeltaE, dropping, firstBounded,
                        std::max(deviationTarget, fit.largestDeviation), fit);
  }
  return fit;
}

}  // namespace

void MakeRoom(std::vector<std::int64_t>& entries, std::int64_t width) {
  constexpr std::size_t kDoublingEntries = 4096;
  if (entries.size() < entries.capacity() || entries.size() < kDoublingEntries) return;
  const auto size = static_cast<double>(entries.size());
  const double reached = static_cast<double>(std::max<std::int64_t>(entries.back(), 1));
  const double expected = size * static_cast<double>(width) / reached * 1.125;
  entries.reserve(static_cast<std::size_t>(
      std::clamp(expected, size + size / 8 + 16, static_cast<double>(std::max<std::int64_t>(width, 1)))));
}

Path DoublingSteps(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit,
                   std::vector<std::int64_t> entries) {
  const DeltaEBound& bound = *scanner.DeltaE();
  const std::int64_t last = scanner.Width() - 1;
  bool overBudget = false;
  const auto fits = [&](std::int64_t start, std::int64_t end) {
    overBudget = overBudget || scanner.Scanned() > scanLimit;
    if (overBudget) return false;
    const bool fit = bound.Fits(start, end, true);
    scanner.Charge(bound.TakeComparisons(), kSteppedComparisonCost);
    scanner.Charge(bound.TakeToleranceChecks(), kSteppedToleranceCost);
    return fit;
  };
  // The end itself or, on a long step with the channels under a tolerance,
  // one of the few pixels before it (after `fitting`) whose segment fits; -1
  // if none. Under a tolerance a dithered row's long segment fits to some
  // pixels and not to their neighbours, whose dither tilts it: without them
  // the steps would stop at the first that does not, a few pixels on.
  const bool nearToo = bound.HoldsChannels();
  const auto fitsNear = [&](std::int64_t start, std::int64_t end, std::int64_t fitting) -> std::int64_t {
    if (fits(start, end)) return end;
    if (!nearToo || end - start < kNeighbourSpan) return -1;
    for (std::int64_t near = end - 1; near > std::max(fitting, end - 1 - kNeighbours); --near)
      if (fits(start, near)) return near;
    return -1;
  };
  while (entries.back() != last) {
    if (static_cast<std::int64_t>(entries.size()) + 1 > entryLimit) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    const std::int64_t start = entries.back();
    std::int64_t fitting = start + 1, failing = last + 1;
    for (std::int64_t span = 2;; span *= 2) {
      const std::int64_t end = std::min(start + span, last);
      const std::int64_t near = fitsNear(start, end, fitting);
      if (near >= 0) fitting = near;
      if (near != end) {
        failing = end;
        if (near < 0 || end == last) break;
      } else if (end == last) {
        break;
      }
    }
    for (int halving = 0; halving < kStepHalvings && failing - fitting > 1; ++halving) {
      const std::int64_t middle = fitting + (failing - fitting) / 2;
      const std::int64_t near = fitsNear(start, middle, fitting);
      if (near >= 0) fitting = near;
      if (near != middle) failing = middle;
    }
    if (overBudget) return {std::nullopt, true};
    MakeRoom(entries, scanner.Width());
    entries.push_back(fitting);
  }
  return {std::move(entries)};
}

RampFit FitWithinDeltaE(std::span<const RampSample> samples, const RampFitSettings& settings, std::int64_t entryLimit) {
  RampFit fit;
  const auto width = static_cast<std::int64_t>(samples.size());
  const int channels = std::clamp(settings.channels, 3, 4);
  const std::optional<std::int64_t> colourUnits =
      settings.tolerance ? std::optional(ToleranceUnits(*settings.tolerance)) : std::nullopt;
  const std::optional<std::int64_t> fourthUnits =
      channels == 4 ? std::optional(colourUnits.value_or(ToleranceUnits(1.0))) : std::nullopt;
  DeltaEBound bound(samples, settings.interpolation, colourUnits, fourthUnits, channels, settings.weighByOpacity,
                    settings.channelDecimals);
  SegmentScanner scanner(samples, channels, settings.interpolation, settings.channelDecimals);
  scanner.WeighByOpacity(settings.weighByOpacity);
  scanner.SetTolerances(colourUnits.value_or(kFullChannelUnits), fourthUnits.value_or(kFullChannelUnits));
  scanner.SetDeltaE(&bound);
  SearchBudget budget{kExactScanLimit, kTotalScanLimit - kDeltaEExportCostPerPixel * width};

  std::int64_t deltaEUnits = DeltaEUnits(*settings.deltaE);
  bound.SetLimit(static_cast<double>(deltaEUnits) / kUnitsPerDeltaE);
  // As under a tolerance: searched as the bound alone searches it, so that
  // an entry limit the bound's fit keeps to changes nothing.
  const bool choosing = settings.freeColours && kColourWorkPerPixel * width < kColourWorkLimit;
  const std::int64_t searchLimit = choosing ? std::numeric_limits<std::int64_t>::max() : entryLimit;
  // A row wider than the exact search takes: the exact search in windows
  // while they keep many entries and the budget lasts.
  std::optional<std::vector<std::int64_t>> within;
  if (width > kRampFitExactWidth && searchLimit == std::numeric_limits<std::int64_t>::max()) {
    within = WindowedEntries(samples, settings, colourUnits, fourthUnits, bound, scanner, budget);
    budget.proven = false;
  }
  if (!within && !budget.exhausted) within = FewestEntries(scanner, searchLimit, budget);
  if (!within && budget.exhausted) within = LastResort(scanner, searchLimit);
  if (within && static_cast<std::int64_t>(within->size()) > entryLimit) {
    RampFit alone = FinishDeltaEFit(samples, settings, bound, std::move(*within), true, deltaEUnits,
                                    kRoundingAllowance, budget.proven, colourUnits, fourthUnits);
    if (static_cast<std::int64_t>(alone.entries.size()) <= entryLimit) return alone;
    within.reset();
    if (budget.exhausted)
      budget = SearchBudget{scanner.Scanned() + kExactScanLimit,
                            scanner.Scanned() + kTotalScanLimit - kDeltaEExportCostPerPixel * width};
  }
  double allowance = kRoundingAllowance;
  if (within) {
    fit.entries = std::move(*within);
  } else {
    fit.toleranceMet = false;
    // The map of the smallest deviation in 1/255 with these entries, cheap
    // to find, bounds the colour difference to beat: the search starts at its
    // CIEDE2000 and keeps it if the budget allows nothing better.
    SegmentScanner byChannel(samples, channels, settings.interpolation, settings.channelDecimals);
    byChannel.WeighByOpacity(settings.weighByOpacity);
    SearchBudget channelBudget{budget.exactLimit - scanner.Scanned(), budget.totalLimit - scanner.Scanned()};
    channelBudget.exhausted = channelBudget.totalLimit < 0;
    Fitted known = BestWithin(
        byChannel, entryLimit, channelBudget,
        [&](std::int64_t units) { byChannel.SetTolerances(units, fourthUnits.value_or(units)); },
        kFullChannelUnits);
    known.toleranceUnits = static_cast<std::int64_t>(
        std::ceil(LargestDeltaE(samples, bound.Labs(), known.entries, kMaximumDecimals, settings.interpolation,
                                std::numeric_limits<double>::infinity(), {}, settings.weighByOpacity,
                                settings.channelDecimals) *
                  kUnitsPerDeltaE));
    budget.proven = budget.proven && channelBudget.proven;
    scanner.AddCost(byChannel);
    Fitted fitted = BestWithin(
        scanner, entryLimit, budget,
        [&](std::int64_t units) { bound.SetLimit(static_cast<double>(units) / kUnitsPerDeltaE); }, kFullDeltaEUnits,
        std::move(known));
    fit.entries = std::move(fitted.entries);
    deltaEUnits = fitted.toleranceUnits;
    allowance = kEntriesRoundingAllowance;
  }
  return FinishDeltaEFit(samples, settings, bound, std::move(fit.entries), fit.toleranceMet, deltaEUnits, allowance,
                         budget.proven, colourUnits, fourthUnits);
}

}  // namespace huestrip::fit
