#pragma once

// The colour profiles that pictures carry (a PNG's iCCP chunk, a JPEG's ICC
// segments), read and applied through Little CMS: a photo in a wide-gamut
// space gives, converted, the sRGB colours it shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "text/text.h"

namespace huestrip {

// The profile's own description ("Display P3"), or nothing when it cannot
// be read as a profile of RGB or grey colours. A description without one
// reads "no name".
std::optional<Text> ProfileDescription(std::span<const std::byte> profile);

// Converts colours from the profile's space to sRGB with the perceptual
// intent, in place: red, green, blue, red, ... each from 0 to
// 2^bitDepth - 1 (8 or 16). A grey profile takes the red channel as the
// grey. False, with the colours as they were, when the profile cannot be
// read or is for other colours.
bool ConvertToSrgb(std::span<const std::byte> profile, std::span<std::uint16_t> rgb, int bitDepth);

}  // namespace huestrip
