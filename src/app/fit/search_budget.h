#pragma once

// What the searches of one fit may spend.

#include <cstdint>

namespace huestrip::fit {

// What one fit's searches may spend, in scan cost (3 to 5 ns each on the
// machine the benchmark ran on): the exact search about 1.5 s, all searches
// together about 2 s less what the rest of the export costs a pixel, so that
// a row of a million pixels stays within 3 s. Rows of pictures need far
// less, except noisy rows of 30,000 pixels fitted to a few hundred entries.
inline constexpr std::int64_t kExactScanLimit = 360'000'000;
inline constexpr std::int64_t kTotalScanLimit = 420'000'000;
inline constexpr std::int64_t kExportCostPerPixel = 100;
// Under a colour difference the measure of the map as written costs a
// CIEDE2000 a pixel for each count of decimals tried, about 150 ns each.
inline constexpr std::int64_t kDeltaEExportCostPerPixel = 150;
// What the doubling steps' check of one pixel of a segment against the
// bound costs, measured the same way: about 145 ns. On a row of a million
// pixels they check each pixel four to six times.
inline constexpr std::int64_t kSteppedComparisonCost = 48;
// And what a check of the channel tolerances alone costs, a tenth of that
// or less.
inline constexpr std::int64_t kSteppedToleranceCost = 5;

// What the searches of one fit may spend, in scan cost (SegmentScanner's
// Scanned), and how it went. The exact search is quadratic on a row that one
// long segment nearly covers; past its limit the bounded searches take over,
// and past the total limit an entry-count search stops refining.
struct SearchBudget {
  std::int64_t exactLimit;
  std::int64_t totalLimit;
  bool proven = true;     // every search so far was exact
  bool exhausted = false;  // the total limit was passed
};

}  // namespace huestrip::fit
