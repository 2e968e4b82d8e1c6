#pragma once

// The fit under a colour difference (--delta-e).

#include <cstdint>
#include <span>
#include <vector>

#include "app/fit/path_search.h"
#include "app/fit/segment_scanner.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {

// With a colour-difference bound a scan checks every pixel of every segment
// it passes, so the bounded search takes steps from each entry that double
// while the segment fits, then halves the gap between the last that fitted
// and the first that did not a few times. The steps fit; the farthest fit is
// not sought. FewestEntries takes it on rows the exact search cannot
// prove.
// They go on from the last of `entries`, which they keep before their own.
Path DoublingSteps(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit,
                   std::vector<std::int64_t> entries = {0});

// Room for one more entry of a row `width` pixels wide. Past a few thousand
// entries, room for the rest of the row at the density so far and an eighth
// more: a noisy row of a million pixels keeps most of them, and a list that
// doubles holds its old and its new copy at once, the largest share of the
// fit's memory.
void MakeRoom(std::vector<std::int64_t>& entries, std::int64_t width);

// The fit under a colour-difference bound, with a fourth channel (and the
// colour channels, when a tolerance is given) held within a tolerance too.
RampFit FitWithinDeltaE(std::span<const RampSample> samples, const RampFitSettings& settings, std::int64_t entryLimit);

}  // namespace huestrip::fit
