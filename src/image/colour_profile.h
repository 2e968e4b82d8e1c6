#pragma once

// The colour profiles that pictures carry (a PNG's iCCP chunk, a JPEG's ICC
// segments), read and applied through Little CMS: a photo in a wide-gamut
// space gives, converted, the sRGB colours it shows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "text/text.h"

namespace huestrip {

// The largest profile a picture may carry and still be read: calibrated
// display profiles with large tables run to a few megabytes.
inline constexpr std::size_t kLargestColourProfile = std::size_t{4} << 20;

// The colours a picture's samples hold, which its profile must describe.
enum class PictureColours { rgb, grey };

// Whether a picture's profile can turn its colours into sRGB, and if not,
// why not.
enum class ProfileFit {
  none,           // the picture carries no profile (or says its colours are sRGB)
  fits,           // a profile of the picture's own colours
  unreadable,     // not a profile Little CMS can read
  tooLarge,       // larger than kLargestColourProfile, and not read
  greyOnColour,   // a grey profile in a colour picture
  colourOnGrey,   // an RGB profile in a grey picture
  cmyk,           // a profile of CMYK colours
  lab,            // a profile of Lab colours
  otherColours,   // a profile of some other colour space (XYZ, HSV, ...)
  deviceLink,     // a link between two devices, not a device's colours
  abstract,       // an abstract profile, from Lab to Lab
};

// How the profile's bytes fit a picture of the given colours.
ProfileFit JudgeProfile(std::span<const std::byte> profile, PictureColours colours);

// The profile's own description ("Display P3"), or nothing when it cannot
// be read as a profile. A description without one reads "no name".
std::optional<Text> ProfileDescription(std::span<const std::byte> profile);

// A conversion from a profile's space to sRGB with the perceptual intent,
// made once and used for any number of colours.
class SrgbConversion {
 public:
  // Nothing when the profile cannot be read or is not an RGB or grey
  // profile of a device. `bitDepth` is 8 or 16.
  static std::optional<SrgbConversion> Make(std::span<const std::byte> profile, int bitDepth);

  // In place: red, green, blue, red, ... each from 0 to 2^bitDepth - 1. A
  // grey profile takes the red channel as the grey.
  void Convert(std::span<std::uint16_t> rgb) const;

 private:
  struct Transform;
  std::shared_ptr<Transform> transform_;
  bool grey_ = false;
  double top_ = 255.0;
};

// Converts colours as SrgbConversion does, in place. False, with the
// colours as they were, when the profile cannot be read or is for other
// colours.
bool ConvertToSrgb(std::span<const std::byte> profile, std::span<std::uint16_t> rgb, int bitDepth);

}  // namespace huestrip
