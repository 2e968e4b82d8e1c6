#include "app/fit/delta_e_windows.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/fit/delta_e_search.h"
#include "app/fit/fit_units.h"
#include "app/fit/path_search.h"

namespace huestrip::fit {
namespace {

// A window whose fewest entries are fewer than this has segments too long
// for windows: each window's end would cost too large a share.
constexpr std::size_t kFewestWindowEntries = 64;
// What a window's boxes cost a pixel, in scan cost (about a microsecond),
// and what its search may spend a pixel: a noisy row's takes about half,
// a smooth row's, whose segments are long, far more, and stops there.
constexpr std::int64_t kBoxCostPerPixel = 250;
constexpr std::int64_t kWindowScanPerPixel = 1500;

}  // namespace

std::optional<std::vector<std::int64_t>> WindowedEntries(std::span<const RampSample> samples,
                                                         const RampFitSettings& settings,
                                                         std::optional<std::int64_t> colourUnits,
                                                         std::optional<std::int64_t> fourthUnits,
                                                         const DeltaEBound& bound, const SegmentScanner& scanner,
                                                         SearchBudget& budget) {
  const auto last = static_cast<std::int64_t>(samples.size()) - 1;
  const int channels = std::clamp(settings.channels, 3, 4);
  const std::int64_t windowsLimit = scanner.Scanned() + (budget.totalLimit - scanner.Scanned()) / 3;
  std::vector<std::int64_t> entries{0};
  while (entries.back() != last && scanner.Scanned() < windowsLimit) {
    const std::int64_t start = entries.back();
    const std::int64_t end = std::min(last, start + kDeltaEWindow - 1);
    const std::span<const RampSample> window = samples.subspan(static_cast<std::size_t>(start),
                                                               static_cast<std::size_t>(end - start + 1));
    DeltaEBound windowBound(window, settings.interpolation, colourUnits, fourthUnits, channels,
                            settings.weighByOpacity, settings.channelDecimals,
                            bound.Labs().subspan(static_cast<std::size_t>(start), window.size()));
    windowBound.SetLimit(bound.Limit());
    SegmentScanner windowScanner(window, channels, settings.interpolation, settings.channelDecimals);
    windowScanner.WeighByOpacity(settings.weighByOpacity);
    windowScanner.SetTolerances(colourUnits.value_or(kFullChannelUnits), fourthUnits.value_or(kFullChannelUnits));
    windowScanner.SetDeltaE(&windowBound);
    const auto pixels = static_cast<std::int64_t>(window.size());
    windowScanner.Charge(pixels, kBoxCostPerPixel);
    const std::int64_t share = std::min(windowsLimit - scanner.Scanned(), pixels * kWindowScanPerPixel);
    SearchBudget windowBudget{share, share};
    const auto path = FewestEntries(windowScanner, std::numeric_limits<std::int64_t>::max(), windowBudget);
    scanner.AddCost(windowScanner);
    if (!path || !windowBudget.proven || (end != last && path->size() < kFewestWindowEntries)) break;
    for (std::size_t e = 1; e < path->size(); ++e) {
      const std::int64_t pixel = start + (*path)[e];
      // Past the overlap the next window decides, from the last entry kept.
      if (end != last && pixel > end - kDeltaEOverlap && entries.back() != start) break;
      MakeRoom(entries, last + 1);
      entries.push_back(pixel);
    }
  }
  if (entries.back() == last) return entries;
  Path rest = DoublingSteps(scanner, std::numeric_limits<std::int64_t>::max(), budget.totalLimit, std::move(entries));
  budget.exhausted = rest.outOfScans;
  return std::move(rest.entries);
}

}  // namespace huestrip::fit
