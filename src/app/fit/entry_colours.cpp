#include "app/fit/entry_colours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "app/fit/fit_units.h"
#include "app/fit/map_measure.h"

namespace huestrip::fit {
namespace {

// What the choice of colours may spend on a row of `width` pixels.
std::int64_t ColourWork(std::int64_t width) {
  return std::max<std::int64_t>(0, kColourWorkLimit - kColourWorkPerPixel * width);
}

// Entry colours of the fit's own choosing. The entries of a pixel-coloured
// fit stay where they are; each entry's colour, channel by channel, moves to
// the written value that makes the largest deviation of the pixels it
// blends into smaller, and a move is taken only when it does. Then entries
// are dropped where their neighbours, with colours chosen again, keep every
// pixel they reach within `bound`. The pixels a change does not reach keep
// their deviation, so the largest never grows, and with a bound no pixel
// leaves it.
class EntryColours {
 public:
  EntryColours(std::span<const RampSample> samples, std::vector<std::int64_t> entries, int decimals, int channels,
               RampInterpolation interpolation, bool weighed = false)
      : samples_(samples),
        weighed_(weighed && channels == 4),
        entries_(std::move(entries)),
        colours_(PixelColours(samples, entries_)),
        written_(WrittenPositions(entries_, static_cast<std::int64_t>(samples.size()), decimals)),
        scale_(std::pow(10.0, decimals)),
        channels_(channels),
        interpolation_(interpolation),
        work_(ColourWork(static_cast<std::int64_t>(samples.size()))) {}

  // Every entry's colour, `sweeps` times over.
  void ChooseColours(int sweeps) {
    for (int sweep = 0; sweep < sweeps; ++sweep)
      for (std::size_t entry = 0; entry < entries_.size() && work_ > 0; ++entry) ChooseColour(entry);
  }

  // Drops each inner entry whose neighbours can take over its pixels within
  // limit: a fraction of a channel, or with a score, its largest. What an
  // erase costs, and that each try moves on by one entry, bound how many it
  // can drop (ColoursMayDropTo), which the fit relies on.
  void DropEntries(double limit) {
    for (std::size_t entry = 1; entry + 1 < entries_.size() && work_ > 0;) {
      const std::int64_t pixel = entries_[entry], written = written_[entry];
      const RampSample colour = colours_[entry], before = colours_[entry - 1], after = colours_[entry + 1];
      Erase(entry);
      for (int sweep = 0; sweep < 2; ++sweep) {
        ChooseColour(entry - 1);
        ChooseColour(entry);
      }
      const std::size_t low = entry >= 2 ? entry - 2 : 0, high = std::min(entry + 1, entries_.size() - 1);
      if (work_ > 0 &&
          Largest(low, high, 0, channels_, true, std::nextafter(limit, std::numeric_limits<double>::infinity())) <=
              limit)
        continue;
      Insert(entry, pixel, written, colour);
      colours_[entry - 1] = before;
      colours_[entry + 1] = after;
      ++entry;
    }
  }

  // A pixel's share of its bounds that the map there uses, 1 at a bound:
  // with a score, every channel's colour is chosen by it and Largest is its
  // largest. `cost` is what one score costs in the units of the work.
  // A score that the bounds keep below `floor`, the largest so far, may be
  // given as any value up to it.
  using Score = std::function<double(std::int64_t, const std::array<double, 4>&, double floor)>;
  void SetScore(Score score, std::int64_t cost) {
    score_ = std::move(score);
    scoreCost_ = cost;
  }

  std::vector<std::int64_t>& Entries() { return entries_; }
  std::vector<RampSample>& Colours() { return colours_; }

 private:
  // Pattern search over one channel's written values: the steps halve once
  // neither direction helps.
  void ChooseColour(std::size_t entry) {
    const std::size_t low = entry > 0 ? entry - 1 : 0, high = std::min(entry + 1, entries_.size() - 1);
    for (int channel = 0; channel < channels_ && work_ > 0; ++channel) {
      std::int16_t& value = colours_[entry].thousandths[static_cast<std::size_t>(channel)];
      const int first = score_ ? 0 : channel, end = score_ ? channels_ : channel + 1;
      double best = Largest(low, high, first, end, false);
      for (std::int32_t step = 16; step >= 1 && work_ > 0; step /= 2) {
        for (bool moved = true; moved && work_ > 0;) {
          moved = false;
          for (const std::int32_t direction : {step, -step}) {
            const std::int32_t current = value, candidate = std::clamp(current + direction, 0, 1000);
            if (candidate == current) continue;
            value = static_cast<std::int16_t>(candidate);
            const double deviation = Largest(low, high, first, end, false, best);
            if (deviation < best) {
              best = deviation;
              moved = true;
              break;
            }
            value = static_cast<std::int16_t>(current);
          }
        }
      }
    }
  }

  // The largest deviation of channels first to end - 1 over the pixels from
  // entry low to entry high, with those two pixels or without them; entry
  // low's own pixel lies on its segment or at it. Once it reaches `enough`
  // the rest are not read: a change is judged by whether it stays below.
  double Largest(std::size_t low, std::size_t high, int first, int end, bool withEnds,
                 double enough = std::numeric_limits<double>::infinity()) {
    const std::int64_t from = entries_[low] + (withEnds || low == 0 ? 0 : 1);
    const std::int64_t to = entries_[high] - (withEnds || high + 1 == entries_.size() ? 0 : 1);
    if (from > to) return 0;
    // The work decides where the choice stops, so it is counted as if each
    // pixel blended channels 0 to end - 1 and found its place, about
    // two more; an srgb channel's blend costs a power, about three plain ones.
    work_ -= (to - from + 1) * ((end + 2) * (interpolation_ == RampInterpolation::srgbLight ? 3 : 1) + scoreCost_);
    double largest = 0;
    const WrittenEntries map{entries_, colours_, written_, scale_};
    if (score_) {
      ReadWrittenMap(
          samples_, map, from, to, low, end, interpolation_,
          [&](std::int64_t pixel, const std::array<double, 4>& mapped) {
            largest = std::max(largest, score_(pixel, mapped, largest));
            return largest < enough;
          },
          first);
      return largest;
    }
    ReadWrittenMap(
        samples_, map, from, to, low, end, interpolation_,
        [&](std::int64_t pixel, const std::array<double, 4>& mapped, bool blended) {
          const RampSample& value = samples_[static_cast<std::size_t>(pixel)];
          for (int channel = first; channel < end; ++channel)
            largest = std::max(largest, Deviation(mapped, value, channel, weighed_,
                                                  blended && IsSrgbChannel(channel, interpolation_), largest));
          return largest < enough;
        },
        first);
    return largest;
  }

  void Erase(std::size_t entry) {
    work_ -= static_cast<std::int64_t>(entries_.size() - entry);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(entry));
    written_.erase(written_.begin() + static_cast<std::ptrdiff_t>(entry));
    colours_.erase(colours_.begin() + static_cast<std::ptrdiff_t>(entry));
  }
  void Insert(std::size_t entry, std::int64_t pixel, std::int64_t written, const RampSample& colour) {
    work_ -= static_cast<std::int64_t>(entries_.size() - entry);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(entry), pixel);
    written_.insert(written_.begin() + static_cast<std::ptrdiff_t>(entry), written);
    colours_.insert(colours_.begin() + static_cast<std::ptrdiff_t>(entry), colour);
  }

  std::span<const RampSample> samples_;
  bool weighed_;
  std::vector<std::int64_t> entries_;
  std::vector<RampSample> colours_;
  std::vector<std::int64_t> written_;
  double scale_;
  int channels_;
  RampInterpolation interpolation_;
  std::int64_t work_;
  Score score_;
  std::int64_t scoreCost_ = 0;
};

// What one CIEDE2000 costs in the work of choosing entry colours.
constexpr std::int64_t kDeltaEColourCost = 60;

}  // namespace

bool ColoursMayDropTo(std::int64_t entries, std::int64_t width, std::int64_t target) {
  if (entries <= target) return true;
  // The work only falls, and DropEntries tries an entry only while some is
  // left. Each entry it drops is first erased, which costs one for each
  // entry from it to the end: those not tried yet, as every try moves on by
  // one entry of the fit it was given. The drops of the fit's inner entries
  // thus cost distinct amounts from 2 to entries - 1 and must leave work
  // over, so the fewest that reach `target` cost at least 2 + 3 + ... +
  // (drops + 1).
  const std::int64_t work = ColourWork(width);
  if (work == 0) return false;
  const std::int64_t drops = entries - target;
  if (drops > entries - 2) return false;
  return drops * (drops + 3) / 2 < work;
}

void ChooseEntryColours(std::span<const RampSample> samples, const RampFitSettings& settings,
                        std::optional<double> bound, RampFit& fit) {
  // Rows this wide have spent the whole export's time on the fit already.
  if (kColourWorkPerPixel * static_cast<std::int64_t>(samples.size()) >= kColourWorkLimit) return;
  const int channels = std::clamp(settings.channels, 3, 4);
  EntryColours chosen(samples, fit.entries, fit.positionDecimals, channels, settings.interpolation,
                      settings.weighByOpacity);
  chosen.ChooseColours(1);
  if (bound) {
    chosen.DropEntries(*bound / 255.0);
    chosen.ChooseColours(1);
  }
  const double deviation = RampDeviation(samples, chosen.Entries(), fit.positionDecimals, channels,
                                         settings.interpolation, chosen.Colours(), settings.weighByOpacity);
  if (deviation > (bound ? *bound : fit.largestDeviation) || chosen.Entries().size() > fit.entries.size()) return;
  fit.entries = std::move(chosen.Entries());
  fit.colours = std::move(chosen.Colours());
  fit.largestDeviation = deviation;
}

void ChooseDeltaEColours(std::span<const RampSample> samples, std::span<const Lab> labs,
                         const RampFitSettings& settings, double deltaEBound, bool dropping, int firstBounded,
                         double deviationTarget, RampFit& fit) {
  if (kColourWorkPerPixel * static_cast<std::int64_t>(samples.size()) >= kColourWorkLimit) return;
  const int channels = std::clamp(settings.channels, 3, 4);
  const bool weighed = settings.weighByOpacity && channels == 4;
  EntryColours chosen(samples, fit.entries, fit.positionDecimals, channels, settings.interpolation);
  const double deltaELimit = std::max(deltaEBound, 1e-9), channelLimit = std::max(deviationTarget, 1e-9) / 255.0;
  chosen.SetScore(
      [&](std::int64_t pixel, const std::array<double, 4>& mapped, double floor) {
        const RampSample& value = samples[static_cast<std::size_t>(pixel)];
        double score = 0;
        for (int channel = firstBounded; channel < channels; ++channel)
          score = std::max(score, std::abs(mapped[static_cast<std::size_t>(channel)] - OwnValue(value, channel)) *
                                      ChannelWeight(value, channel, weighed) / channelLimit);
        const double shown = ChannelWeight(value, 0, weighed);
        if (shown == 0) return score;
        const Lab lab = LabFromSrgb(mapped[0], mapped[1], mapped[2]);
        const Lab& target = labs[static_cast<std::size_t>(pixel)];
        if (Ciede2000Bounds(lab, target).high * shown / deltaELimit < std::max(floor, score)) return score;
        return std::max(score, Ciede2000(lab, target) * shown / deltaELimit);
      },
      kDeltaEColourCost);
  chosen.ChooseColours(1);
  if (dropping) {
    chosen.DropEntries(1.0);
    chosen.ChooseColours(1);
  }
  const double deltaE = LargestDeltaE(samples, labs, chosen.Entries(), fit.positionDecimals, settings.interpolation,
                                      std::numeric_limits<double>::infinity(), chosen.Colours(), weighed);
  const double deviation =
      LargestPixelDeviation(samples, chosen.Entries(), fit.positionDecimals, firstBounded,
                            firstBounded < channels ? channels : 0, settings.interpolation, chosen.Colours(), weighed);
  if (deltaE > deltaEBound || deviation > deviationTarget || chosen.Entries().size() > fit.entries.size()) return;
  fit.entries = std::move(chosen.Entries());
  fit.colours = std::move(chosen.Colours());
  fit.largestDeltaE = deltaE;
  fit.largestDeviation = deviation;
}

}  // namespace huestrip::fit
