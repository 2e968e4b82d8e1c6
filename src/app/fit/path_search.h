#pragma once

// The searches for the entries whose segments all fit: the exact one, the
// bounded ones that take over on wide rows or once its budget is spent, and
// the search for an entry count, which bisects the tolerance.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/fit/fit_units.h"
#include "app/fit/search_budget.h"
#include "app/fit/segment_scanner.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {

// How a search ended: the entries, none within the entry limit, or none
// before the scans passed scanLimit.
struct Path {
  std::optional<std::vector<std::int64_t>> entries;
  bool outOfScans = false;
};

// The exact search while the row is narrow enough and the budget allows;
// otherwise the better of the bounded searches; nothing once the budget is
// spent (then LastResort: the longest steps within a short span). Under a
// tolerance, `reach` holds for each pixel the one by which its scans at a
// tolerance no smaller than the one set found that no longer segment fits
// (Width() where none did): the exact search scans no pixel that would add
// nothing, and puts in what its own scans find.
std::optional<std::vector<std::int64_t>> FewestEntries(const SegmentScanner& scanner, std::int64_t entryLimit,
                                                       SearchBudget& budget,
                                                       std::vector<std::int64_t>* reach = nullptr);

// The farthest steps within a short span. Under a colour-difference bound,
// which would cost a comparison for each pixel a step passes, the colour
// channels are held exactly instead: a map that gives every pixel its own
// colour meets any bound.
std::optional<std::vector<std::int64_t>> LastResort(SegmentScanner& scanner, std::int64_t entryLimit);

// Whether every segment of `entries` fits at the tolerance set: about one
// scan of the row, where the exact search scans every pixel's reach.
bool StillFits(const SegmentScanner& scanner, std::span<const std::int64_t> entries);

// The longest steps, when they take at most entryLimit entries: about two
// scans of the row.
std::optional<std::vector<std::int64_t>> LongestStepsWithin(const SegmentScanner& scanner, std::int64_t entryLimit);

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
//
// Only whether each tolerance passes steers the bisection, and only the
// entries of the last that passed are kept. Under a tolerance on a row the
// exact search takes, a map found cheaply answers that a tolerance passes:
// the map of the last tolerance that passed if it still fits, or the
// longest steps. The exact search runs only where neither does, and once
// more at the end for the entries it would have kept.
template <typename SetLevel>
Fitted BestWithin(SegmentScanner& scanner, std::int64_t entryLimit, SearchBudget& budget, SetLevel setLevel,
                  std::int64_t fullLevel, std::optional<Fitted> known = std::nullopt) {
  setLevel(0);
  if (auto exact = FewestEntries(scanner, entryLimit, budget)) return {std::move(*exact), 0};
  std::int64_t failing = 0;
  std::int64_t passing = known ? known->toleranceUnits : static_cast<std::int64_t>(kUnitsPerStep);
  std::vector<std::int64_t> kept = known ? std::move(known->entries) : std::vector<std::int64_t>{};
  // Whether kept is the exact search's at the last tolerance that passed.
  bool keptExact = true;
  const bool cheaply = scanner.DeltaE() == nullptr && scanner.Width() <= kRampFitExactWidth;
  // The longest steps take more entries than the exact search, most on a
  // noisy row: below a tolerance where they took too many, they seldom
  // take few enough, and are not tried.
  std::int64_t stepsTooMany = -1;
  // Each pixel's reach at the last tolerance the exact search passed, which
  // every later tolerance lies below; a tolerance that fails keeps its own
  // to itself, as later ones lie above it.
  std::vector<std::int64_t> reach, reachHere;
  if (cheaply) reach.assign(static_cast<std::size_t>(scanner.Width()), scanner.Width());
  // Keeps the entries of the last tolerance that passed; once the budget is
  // spent, every later tolerance counts as failing.
  const auto probe = [&](std::int64_t tolerance) {
    if (budget.exhausted) return false;
    setLevel(tolerance);
    if (cheaply && budget.proven) {
      if (kept.size() >= 2 && static_cast<std::int64_t>(kept.size()) <= entryLimit && StillFits(scanner, kept)) {
        keptExact = false;
        return true;
      }
      if (tolerance > stepsTooMany) {
        if (auto steps = LongestStepsWithin(scanner, entryLimit)) {
          kept = std::move(*steps);
          keptExact = false;
          return true;
        }
        stepsTooMany = tolerance;
      }
    }
    reachHere = reach;
    auto entries = FewestEntries(scanner, entryLimit, budget, cheaply ? &reachHere : nullptr);
    if (!entries) return false;
    std::swap(reach, reachHere);
    kept = std::move(*entries);
    keptExact = true;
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
  if (!keptExact && !budget.exhausted) {
    setLevel(passing);
    if (auto entries = FewestEntries(scanner, entryLimit, budget, cheaply ? &reach : nullptr))
      kept = std::move(*entries);
  }
  return {std::move(kept), passing};
}

}  // namespace huestrip::fit
