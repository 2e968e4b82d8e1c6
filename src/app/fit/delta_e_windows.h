#pragma once

// The exact search under a colour difference on a row wider than it takes
// whole, window by window.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/fit/delta_e_bound.h"
#include "app/fit/search_budget.h"
#include "app/fit/segment_scanner.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {

// The fewest entries of each window of kDeltaEWindow pixels, from the last
// entry kept: each window's path is kept up to kDeltaEOverlap pixels before
// its end, where the next window starts again, so that a window's end
// costs no entry. Once a window keeps few entries (its segments are long,
// and its end would cost one of few) or the windows have spent a third of the
// budget, the doubling steps of the whole row's scanner take the rest.
// Nothing when the budget ran out.
inline constexpr std::int64_t kDeltaEWindow = 1024;
inline constexpr std::int64_t kDeltaEOverlap = 64;
std::optional<std::vector<std::int64_t>> WindowedEntries(std::span<const RampSample> samples,
                                                         const RampFitSettings& settings,
                                                         std::optional<std::int64_t> colourUnits,
                                                         std::optional<std::int64_t> fourthUnits,
                                                         const DeltaEBound& bound, const SegmentScanner& scanner,
                                                         SearchBudget& budget);

}  // namespace huestrip::fit
