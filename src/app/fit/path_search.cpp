#include "app/fit/path_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "app/fit/delta_e_search.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {
namespace {

// Whether a search under a colour difference that has spent `spent` of
// its `allowed` and reached `farthest` of the row's `last` pixel should stop
// now: what it spent a pixel, over the whole row, is far more than it may
// spend. Its first layers may cost more a pixel than the rest (a dark
// colour's boxes are wider), so the first sixteenth of the row is allowed
// four times the budget and the first quarter twice; then a quarter more.
bool GivesUp(std::int64_t spent, std::int64_t allowed, std::int64_t farthest, std::int64_t last) {
  if (farthest <= 0 || allowed <= 0) return false;
  const double projected = static_cast<double>(spent) * static_cast<double>(last) / static_cast<double>(farthest);
  const double margin = farthest * 16 < last ? 4.0 : farthest * 4 < last ? 2.0 : 1.25;
  return projected > margin * static_cast<double>(allowed);
}

// The fewest entries whose segments all fit, by a breadth-first walk over
// the segments, layer by layer: the first layer that reaches the last pixel
// gives a shortest path. Each layer scans from its farthest pixel first, so
// that a row one long segment nearly covers, whose last layer holds nearly
// every pixel, ends with the first scan of that layer rather than after all
// of them. A scan passes the pixels that already have a path through hulls
// of their bounds: on a smooth row, where every pixel's wedge stays open
// for thousands of pixels, it costs a few binary searches up to where the
// search has not been yet, and only from there pixel by pixel.
//
// With `reach`, the pixel by which each pixel's scan at some tolerance no
// smaller found that no longer segment fits: a pixel whose reach ends
// before the first pixel without a path would add none, and is not scanned,
// which on a noisy row are most of them. The scans made put theirs in.
Path ShortestPath(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit,
                  std::vector<std::int64_t>* reach) {
  const std::int64_t width = scanner.Width();
  const std::int64_t last = width - 1;
  std::vector<std::int64_t> previous(static_cast<std::size_t>(width), -1);
  // The first pixel from each on that has no path yet, as a forest whose
  // links are shortened as they are followed.
  std::vector<std::int64_t> unreached(static_cast<std::size_t>(width + 1));
  for (std::int64_t pixel = 0; pixel <= width; ++pixel) unreached[static_cast<std::size_t>(pixel)] = pixel;
  const auto firstUnreached = [&](std::int64_t pixel) {
    while (unreached[static_cast<std::size_t>(pixel)] != pixel) {
      auto& link = unreached[static_cast<std::size_t>(pixel)];
      link = unreached[static_cast<std::size_t>(link)];
      pixel = link;
    }
    return pixel;
  };
  std::vector<std::int64_t> layer{0}, next;
  previous[0] = 0;
  unreached[0] = 1;
  scanner.StopScansAt(scanLimit);
  const std::int64_t before = scanner.Scanned();
  std::int64_t farthest = 0;
  // Under a colour difference the first layer, one scan, may have a third
  // of the budget: the layers after it each scan from many pixels.
  const bool deltaE = scanner.DeltaE() != nullptr;
  if (deltaE) scanner.StopScansAt(std::min(scanLimit, before + (scanLimit - before) / 3));
  for (std::int64_t entries = 1; previous[static_cast<std::size_t>(last)] < 0; ++entries) {
    if (deltaE && entries == 2) {
      const bool cut = scanner.Truncated();
      scanner.StopScansAt(scanLimit);
      if (cut) return {std::nullopt, true};
    }
    if (deltaE && GivesUp(scanner.Scanned() - before, scanLimit - before, farthest, last))
      return {std::nullopt, true};
    if (layer.empty() || entries + 1 > entryLimit) return {std::nullopt, scanner.Truncated()};
    std::sort(layer.begin(), layer.end(), std::greater<>());
    next.clear();
    for (const std::int64_t start : layer) {
      if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
      if (reach != nullptr && (*reach)[static_cast<std::size_t>(start)] < firstUnreached(start + 1)) continue;
      const std::int64_t closed = scanner.ScanPast(
          start, width,
          [&](std::int64_t j) {
            auto& from = previous[static_cast<std::size_t>(j)];
            if (from >= 0) return true;
            from = start;
            unreached[static_cast<std::size_t>(j)] = j + 1;
            next.push_back(j);
            farthest = std::max(farthest, j);
            return j != last;
          },
          [&](std::int64_t j) { return firstUnreached(j) - 1; },
          [&](std::int64_t j) { return previous[static_cast<std::size_t>(j)] < 0; });
      if (reach != nullptr) {
        auto& known = (*reach)[static_cast<std::size_t>(start)];
        known = std::min(known, closed);
      }
      if (previous[static_cast<std::size_t>(last)] >= 0) break;
    }
    std::swap(layer, next);
  }
  // A scan cut short may have missed a shorter path.
  if (scanner.Truncated()) return {std::nullopt, true};
  std::vector<std::int64_t> entries{last};
  while (entries.back() != 0) entries.push_back(previous[static_cast<std::size_t>(entries.back())]);
  std::reverse(entries.begin(), entries.end());
  return {std::move(entries)};
}

// Each entry followed by the farthest pixel whose segment fits within
// maxSpan: about two scans of the row on a picture's row, where the shortest
// path scans every pixel's reach. A scan may run far past its farthest fit,
// so a small maxSpan is what bounds it on any row.
Path LongestSteps(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit,
                  std::int64_t maxSpan) {
  const std::int64_t last = scanner.Width() - 1;
  std::vector<std::int64_t> entries{0};
  while (entries.back() != last) {
    if (static_cast<std::int64_t>(entries.size()) + 1 > entryLimit) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    std::int64_t farthest = entries.back() + 1;
    scanner.Scan(entries.back(), maxSpan, [&](std::int64_t j) {
      farthest = j;
      return true;
    });
    entries.push_back(farthest);
  }
  return {std::move(entries)};
}

// The breadth-first walk again, but each layer scans only from kBeamWidth
// of its pixels, spread evenly over it from its farthest: on a wide row the
// reach of every pixel is too long to scan from all of them.
constexpr std::size_t kBeamWidth = 16;

void SpreadOverLayer(std::vector<std::int64_t>& layer) {
  if (layer.size() <= kBeamWidth) return;
  std::sort(layer.begin(), layer.end(), std::greater<>());
  const std::size_t stride = (layer.size() - 1) / (kBeamWidth - 1);
  for (std::size_t n = 1; n < kBeamWidth; ++n) layer[n] = layer[n * stride];
  layer.resize(kBeamWidth);
}

Path BeamPath(const SegmentScanner& scanner, std::int64_t entryLimit, std::int64_t scanLimit) {
  const std::int64_t width = scanner.Width();
  const std::int64_t last = width - 1;
  std::vector<std::int64_t> previous(static_cast<std::size_t>(width), -1);
  previous[0] = 0;
  std::vector<std::int64_t> layer{0}, next;
  for (std::int64_t entries = 1; previous[static_cast<std::size_t>(last)] < 0; ++entries) {
    if (entries + 1 > entryLimit || layer.empty()) return {};
    if (scanner.Scanned() > scanLimit) return {std::nullopt, true};
    SpreadOverLayer(layer);
    next.clear();
    for (std::size_t n = 0; n < layer.size() && previous[static_cast<std::size_t>(last)] < 0; ++n)
      scanner.Scan(layer[n], width, [&](std::int64_t j) {
        auto& from = previous[static_cast<std::size_t>(j)];
        if (from >= 0) return true;
        from = layer[n];
        next.push_back(j);
        return j != last;
      });
    std::swap(layer, next);
  }
  std::vector<std::int64_t> entries{last};
  while (entries.back() != 0) entries.push_back(previous[static_cast<std::size_t>(entries.back())]);
  std::reverse(entries.begin(), entries.end());
  return {std::move(entries)};
}

// The span that bounds the last resort's scans: n pixels cost at most n
// times this, whatever the row.
constexpr std::int64_t kLastResortSpan = 64;

}  // namespace

// Rounds of the exact search that may take segments on the estimate.
constexpr int kEstimatedRounds = 2;

std::optional<std::vector<std::int64_t>> FewestEntries(const SegmentScanner& scanner, std::int64_t entryLimit,
                                                       SearchBudget& budget, std::vector<std::int64_t>* reach) {
  if (budget.exhausted) return std::nullopt;
  if (scanner.Width() <= kRampFitExactWidth && budget.proven) {
    const DeltaEBound* bound = scanner.DeltaE();
    // Under a colour difference the search may take segments on the
    // formula's estimate: none it refuses fits, so a path whose segments
    // all fit has the fewest entries. One that does not is searched again
    // without the segments that failed, and after a few rounds without
    // the estimate.
    for (int round = 0;; ++round) {
      if (bound != nullptr) bound->TrustEstimates(round < kEstimatedRounds);
      Path exact = ShortestPath(scanner, entryLimit, budget.exactLimit, bound == nullptr ? reach : nullptr);
      if (exact.outOfScans) break;
      if (bound == nullptr || !exact.entries) return std::move(exact.entries);
      const bool verified = bound->Verify(*exact.entries);
      scanner.Charge(bound->TakeComparisons());
      if (verified) return std::move(exact.entries);
    }
    if (bound != nullptr) bound->TrustEstimates(true);
  }
  budget.proven = false;
  if (scanner.DeltaE() != nullptr) {
    Path steps = DoublingSteps(scanner, entryLimit, budget.totalLimit);
    budget.exhausted = steps.outOfScans;
    return std::move(steps.entries);
  }
  Path steps = LongestSteps(scanner, entryLimit, budget.totalLimit, scanner.Width());
  if (!steps.outOfScans) {
    const std::int64_t beamLimit = steps.entries ? static_cast<std::int64_t>(steps.entries->size()) - 1 : entryLimit;
    Path beam = BeamPath(scanner, beamLimit, budget.totalLimit);
    if (beam.entries) return std::move(beam.entries);
    if (!beam.outOfScans) return std::move(steps.entries);
  }
  budget.exhausted = true;
  return std::move(steps.entries);
}

bool StillFits(const SegmentScanner& scanner, std::span<const std::int64_t> entries) {
  for (std::size_t n = 1; n < entries.size(); ++n) {
    const std::int64_t from = entries[n - 1], to = entries[n];
    bool reached = false;
    scanner.Scan(from, to - from, [&](std::int64_t j) {
      reached = j == to;
      return !reached;
    });
    if (!reached) return false;
  }
  return true;
}

std::optional<std::vector<std::int64_t>> LongestStepsWithin(const SegmentScanner& scanner, std::int64_t entryLimit) {
  const std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
  return std::move(LongestSteps(scanner, entryLimit, unlimited, scanner.Width()).entries);
}

std::optional<std::vector<std::int64_t>> LastResort(SegmentScanner& scanner, std::int64_t entryLimit) {
  if (const DeltaEBound* bound = scanner.DeltaE()) {
    scanner.SetDeltaE(nullptr);
    scanner.SetTolerances(0, scanner.Tolerances()[3]);
    auto entries = LongestSteps(scanner, entryLimit, std::numeric_limits<std::int64_t>::max(), kLastResortSpan).entries;
    scanner.SetDeltaE(bound);
    return entries;
  }
  return std::move(LongestSteps(scanner, entryLimit, std::numeric_limits<std::int64_t>::max(), kLastResortSpan).entries);
}

}  // namespace huestrip::fit
