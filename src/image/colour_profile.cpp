#include "image/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace huestrip {
namespace {

struct ProfileClose {
  void operator()(cmsHPROFILE profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

// Little CMS reports what it cannot read through a handler of its own; a
// profile that cannot be used is said by the result, not on the console.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

// Any profile Little CMS can read, whatever its colours.
Profile OpenAnyProfile(std::span<const std::byte> bytes) {
  static const bool quiet = [] {
    cmsSetLogErrorHandler(&Quiet);
    return true;
  }();
  (void)quiet;
  if (bytes.empty() || bytes.size() > kLargestColourProfile) return nullptr;
  return Profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// What the profile describes, leaving aside the picture it is in: fits for
// a device's RGB or grey colours.
ProfileFit KindOf(cmsHPROFILE profile) {
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
  if (kind == cmsSigLinkClass) return ProfileFit::deviceLink;
  if (kind == cmsSigAbstractClass) return ProfileFit::abstract;
  switch (cmsGetColorSpace(profile)) {
    case cmsSigRgbData:
    case cmsSigGrayData: break;
    case cmsSigCmykData: return ProfileFit::cmyk;
    case cmsSigLabData: return ProfileFit::lab;
    default: return ProfileFit::otherColours;
  }
  // A named-colour profile lists colours by name and converts none.
  return kind == cmsSigNamedColorClass ? ProfileFit::otherColours : ProfileFit::fits;
}

}  // namespace

ProfileFit JudgeProfile(std::span<const std::byte> bytes, PictureColours colours) {
  if (bytes.size() > kLargestColourProfile) return ProfileFit::tooLarge;
  const Profile profile = OpenAnyProfile(bytes);
  if (!profile) return ProfileFit::unreadable;
  const ProfileFit kind = KindOf(profile.get());
  if (kind != ProfileFit::fits) return kind;
  const bool greyProfile = cmsGetColorSpace(profile.get()) == cmsSigGrayData;
  if (greyProfile && colours == PictureColours::rgb) return ProfileFit::greyOnColour;
  if (!greyProfile && colours == PictureColours::grey) return ProfileFit::colourOnGrey;
  // A sound header over tags that cannot be read fits nothing: only a
  // conversion that can be made is offered to --icc.
  if (!SrgbConversion::Make(bytes, 8)) return ProfileFit::unreadable;
  return ProfileFit::fits;
}

std::optional<Text> ProfileDescription(std::span<const std::byte> bytes) {
  const Profile profile = OpenAnyProfile(bytes);
  if (!profile) return std::nullopt;
  std::array<char, 256> text{};
  const cmsUInt32Number length =
      cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", text.data(), text.size());
  Text description;
  // Printable ASCII only: the description is the file's to choose.
  for (cmsUInt32Number at = 0; at < length && text[at] != '\0'; ++at)
    if (text[at] >= 0x20 && text[at] < 0x7F) description.push_back(static_cast<char16_t>(text[at]));
  if (description.empty()) description = u"no name";
  return description;
}

struct SrgbConversion::Transform {
  explicit Transform(cmsHTRANSFORM handle) : handle(handle) {}
  ~Transform() { cmsDeleteTransform(handle); }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  cmsHTRANSFORM handle;
};

std::optional<SrgbConversion> SrgbConversion::Make(std::span<const std::byte> bytes, int bitDepth) {
  const Profile profile = OpenAnyProfile(bytes);
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!profile || !srgb || KindOf(profile.get()) != ProfileFit::fits) return std::nullopt;
  SrgbConversion conversion;
  conversion.grey_ = cmsGetColorSpace(profile.get()) == cmsSigGrayData;
  conversion.top_ = bitDepth == 16 ? 65535.0 : 255.0;
  // In doubles: Little CMS then works out every step instead of looking it
  // up in 16-bit tables, whose steps show in dark colours at six decimals.
  cmsHTRANSFORM handle = cmsCreateTransform(profile.get(), conversion.grey_ ? TYPE_GRAY_DBL : TYPE_RGB_DBL,
                                            srgb.get(), TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  if (handle == nullptr) return std::nullopt;
  conversion.transform_ = std::make_shared<Transform>(handle);
  return conversion;
}

void SrgbConversion::Convert(std::span<std::uint16_t> rgb) const {
  const std::size_t pixels = rgb.size() / 3;
  if (pixels == 0) return;
  std::vector<double> input(grey_ ? pixels : pixels * 3);
  for (std::size_t at = 0; at < input.size(); ++at) input[at] = rgb[grey_ ? at * 3 : at] / top_;
  std::vector<double> output(pixels * 3);
  cmsDoTransform(transform_->handle, input.data(), output.data(), static_cast<cmsUInt32Number>(pixels));
  for (std::size_t at = 0; at < output.size(); ++at)
    rgb[at] = static_cast<std::uint16_t>(std::lround(std::clamp(output[at], 0.0, 1.0) * top_));
}

bool ConvertToSrgb(std::span<const std::byte> bytes, std::span<std::uint16_t> rgb, int bitDepth) {
  if (rgb.size() % 3 != 0) return false;
  const std::optional<SrgbConversion> conversion = SrgbConversion::Make(bytes, bitDepth);
  if (!conversion) return false;
  conversion->Convert(rgb);
  return true;
}

}  // namespace huestrip
