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

struct TransformDelete {
  void operator()(cmsHTRANSFORM transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDelete>;

// Little CMS reports what it cannot read through a handler of its own; a
// profile that cannot be used is said by the result, not on the console.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

Profile OpenProfile(std::span<const std::byte> bytes) {
  static const bool quiet = [] {
    cmsSetLogErrorHandler(&Quiet);
    return true;
  }();
  (void)quiet;
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return nullptr;
  Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile) return nullptr;
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
  if (space != cmsSigRgbData && space != cmsSigGrayData) return nullptr;
  return profile;
}

}  // namespace

std::optional<Text> ProfileDescription(std::span<const std::byte> bytes) {
  const Profile profile = OpenProfile(bytes);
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

bool ConvertToSrgb(std::span<const std::byte> bytes, std::span<std::uint16_t> rgb, int bitDepth) {
  const Profile profile = OpenProfile(bytes);
  const Profile srgb(cmsCreate_sRGBProfile());
  if (!profile || !srgb || rgb.size() % 3 != 0) return false;
  const bool grey = cmsGetColorSpace(profile.get()) == cmsSigGrayData;
  // In doubles: Little CMS then works out every step instead of looking it
  // up in 16-bit tables, whose steps show in dark colours at six decimals.
  const Transform transform(cmsCreateTransform(profile.get(), grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL, srgb.get(),
                                               TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0));
  if (!transform) return false;
  const double top = bitDepth == 16 ? 65535.0 : 255.0;
  const std::size_t pixels = rgb.size() / 3;
  std::vector<double> input(grey ? pixels : rgb.size());
  for (std::size_t at = 0; at < input.size(); ++at) input[at] = rgb[grey ? at * 3 : at] / top;
  std::vector<double> output(rgb.size());
  cmsDoTransform(transform.get(), input.data(), output.data(), static_cast<cmsUInt32Number>(pixels));
  for (std::size_t at = 0; at < rgb.size(); ++at)
    rgb[at] = static_cast<std::uint16_t>(std::lround(std::clamp(output[at], 0.0, 1.0) * top));
  return true;
}

}  // namespace huestrip
