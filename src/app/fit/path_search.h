#pragma once

// The searches for the entries whose segments all fit: the exact one, the
// bounded ones that take over on wide rows or once its budget is spent, and
// the search for an entry count, which bisects the tolerance.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "app/fit/fit_units.h"
#include "app/fit/search_budget.h"
#include "app/fit/segment_scanner.h"

namespace huestrip::fit {

// How a search ended: the entries, none within the entry limit, or none
// before the scans passed scanLimit.
struct Path {
  std::optional<std::vector<std::int64_t>> entries;
  bool outOfScans = false;
};

// The exact search while the row is narrow enough and the budget allows;
// otherwise the better of the bounded searches; nothing once the budget is
// spent (then LastResort: the longest steps within a short span).
std::optional<std::vector<std::int64_t>> FewestEntries(const SegmentScanner& scanner, std::int64_t entryLimit,
                                                       SearchBudget& budget);

// The farthest steps within a short span. Under a colour-difference bound,
// which would cost a comparison for each pixel a step passes, the colour
// channels are held exactly instead: a map that gives every pixel its own
// colour meets any bound.
std::optional<std::vector<std::int64_t>> LastResort(SegmentScanner& scanner, std::int64_t entryLimit);

struct Fitted {
  std::vector<std::int64_t> entries;
  std::int64_t toleranceUnits;
};

// The entries, at most entryLimit, with the smallest tolerance that allows
// them: more tolerance never needs more entries. The search starts at 1/255
// (or a ΔE of 1) and doubles or halves from there before it bisects, because
// a tolerance far above the answer makes every segment long and every scan
// slow. setLevel sets the tolerance in units; at fullLevel the two ends fit.
// A known map within some level starts the search there instead.
template <typename SetLevel>
Fitted BestWithin(SegmentScanner& scanner, std::int64_t entryLimit, SearchBudget& budget, SetLevel setLevel,
                  std::int64_t fullLevel, std::optional<Fitted> known = std::nullopt) {
  setLevel(0);
  if (auto exact = FewestEntries(scanner, entryLimit, budget)) return {std::move(*exact), 0};
  std::int64_t failing = 0;
  std::int64_t passing = known ? known->toleranceUnits : static_cast<std::int64_t>(kUnitsPerStep);
  std::vector<std::int64_t> kept = known ? std::move(known->entries) : std::vector<std::int64_t>{};
  // Keeps the entries of the last tolerance that passed; once the budget is
  // spent, every later tolerance counts as failing.
  const auto probe = [&](std::int64_t tolerance) {
    if (budget.exhausted) return false;
    setLevel(tolerance);
    auto entries = FewestEntries(scanner, entryLimit, budget);
    if (!entries) return false;
    kept = std::move(*entries);
    return true;
  };
  if (known || probe(passing)) {
    while (passing / 2 > failing && probe(passing / 2)) passing /= 2;
    failing = std::max(failing, passing / 2);
  } else {
    failing = passing;
    for (passing = std::min(2 * failing, fullLevel); passing < fullLevel && !probe(passing);
         passing = std::min(2 * failing, fullLevel))
      failing = passing;
    if (passing == fullLevel) kept = {0, scanner.Width() - 1};
  }
  while (passing - failing > kEntriesSearchResolution) {
    const std::int64_t middle = failing + (passing - failing) / 2;
    (probe(middle) ? passing : failing) = middle;
  }
  return {std::move(kept), passing};
}

}  // namespace huestrip::fit
