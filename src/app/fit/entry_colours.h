#pragma once

// Entry colours of the fit's own choosing (RampFitSettings::freeColours).

#include <cstdint>
#include <optional>
#include <span>

#include "app/colour_difference.h"
#include "app/ramp_fit.h"

namespace huestrip::fit {

// The work the choice of entry colours may do, in channels blended: about
// a fifth of a second, less for wide rows, whose fit has spent more already.
inline constexpr std::int64_t kColourWorkLimit = 25'000'000;
inline constexpr std::int64_t kColourWorkPerPixel = 25;

// Gives a pixel-coloured fit colours of its own choosing, with no more
// entries and no larger deviation; within `bound` (1/255) when given, then
// with entries dropped where the bound allows. The map as a whole is
// measured again as written, and the pixel colours stay where it would not
// keep its promise.
void ChooseEntryColours(std::span<const RampSample> samples, const RampFitSettings& settings,
                        std::optional<double> bound, RampFit& fit);

// Whether ChooseEntryColours, given a fit of `entries` entries on a row of
// `width` pixels and a bound, could leave `target` entries or fewer. When
// it says no, the choice need not be made to learn that it keeps too many.
bool ColoursMayDropTo(std::int64_t entries, std::int64_t width, std::int64_t target);

// Entry colours of the fit's own choosing under a colour difference: a
// pixel's score is the largest share it uses of the CIEDE2000 bound and of
// the tolerances. deltaEBound is the bound met, or without dropping, the
// largest of the pixel-coloured map, which no change may then pass.
void ChooseDeltaEColours(std::span<const RampSample> samples, std::span<const Lab> labs,
                         const RampFitSettings& settings, double deltaEBound, bool dropping, int firstBounded,
                         double deviationTarget, RampFit& fit);

}  // namespace huestrip::fit
