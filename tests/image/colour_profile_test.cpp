// Colour profiles: Adobe RGB-like and Display P3 profiles made with Little
// CMS, read back by their description, and sampled colours converted to sRGB
// against the same conversion worked out here from the primaries.

#include "image/colour_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <vector>

#include "picture_files.h"
#include "support/colour_maps.h"

namespace huestrip {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

using Space = pictures::ProfileSpace;
using pictures::kD65;
constexpr const Space& kSrgb = pictures::kSrgbSpace;
constexpr const Space& kAdobe = pictures::kAdobeSpace;
constexpr const Space& kP3 = pictures::kDisplayP3Space;
using pictures::MakeColourProfile;

// --- the conversion from the primaries, with no colour library ---------------

Matrix Inverse(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix inverse{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  return inverse;
}

std::array<double, 3> Times(const Matrix& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Linear RGB to XYZ: the primaries' XYZ scaled so that white is D65.
Matrix ToXyz(const Space& space) {
  Matrix primaries{};
  const std::array<std::array<double, 2>, 3> xy{space.red, space.green, space.blue};
  for (int c = 0; c < 3; ++c) {
    primaries[0][c] = xy[c][0] / xy[c][1];
    primaries[1][c] = 1.0;
    primaries[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
  }
  const std::array<double, 3> white{kD65[0] / kD65[1], 1.0, (1 - kD65[0] - kD65[1]) / kD65[1]};
  const std::array<double, 3> scale = Times(Inverse(primaries), white);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) primaries[r][c] *= scale[c];
  return primaries;
}

double Decode(const Space& space, double value) {
  return space.gamma > 0 ? std::pow(value, space.gamma) : LinearFromSrgb(value);
}

double EncodeSrgb(double value) { return SrgbFromLinear(std::clamp(value, 0.0, 1.0)); }

std::array<double, 3> ExpectedSrgb(const Space& space, const std::array<double, 3>& colour) {
  const std::array<double, 3> linear{Decode(space, colour[0]), Decode(space, colour[1]), Decode(space, colour[2])};
  const std::array<double, 3> srgb = Times(Inverse(ToXyz(kSrgb)), Times(ToXyz(space), linear));
  return {EncodeSrgb(srgb[0]), EncodeSrgb(srgb[1]), EncodeSrgb(srgb[2])};
}

TEST(ColourProfile, TheDescriptionNamesTheProfile) {
  EXPECT_EQ(ProfileDescription(MakeColourProfile(kP3)), Text(u"Display P3"));
  EXPECT_EQ(ProfileDescription(MakeColourProfile(kAdobe)), Text(u"Adobe RGB (1998) compatible"));
  std::vector<std::byte> cut = MakeColourProfile(kP3);
  cut.resize(100);
  EXPECT_FALSE(ProfileDescription(cut)) << "a profile cut inside its header";
  EXPECT_FALSE(ProfileDescription(std::vector<std::byte>(200, std::byte{7})));
  EXPECT_FALSE(ProfileDescription({}));
}

// 16-bit colours from each profile's space, sRGB included, against the
// conversion from the primaries; 8-bit ones to the nearest value of 255.
TEST(ColourProfile, ColoursBecomeSrgb) {
  const std::vector<std::array<double, 3>> colours = {
      {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {0.8, 0.4, 0.2}, {0.1, 0.6, 0.3}, {0.3, 0.2, 0.9}, {1, 0, 0}, {0, 1, 0}};
  for (const Space* space : {&kSrgb, &kAdobe, &kP3}) {
    SCOPED_TRACE(space->name);
    const std::vector<std::byte> profile = MakeColourProfile(*space);
    for (const int bitDepth : {16, 8}) {
      const double top = bitDepth == 16 ? 65535.0 : 255.0;
      std::vector<std::uint16_t> rgb;
      for (const auto& colour : colours)
        for (const double channel : colour) rgb.push_back(static_cast<std::uint16_t>(std::lround(channel * top)));
      ASSERT_TRUE(ConvertToSrgb(profile, rgb, bitDepth));
      for (std::size_t index = 0; index < colours.size(); ++index) {
        std::array<double, 3> given{};
        for (std::size_t c = 0; c < 3; ++c) given[c] = std::lround(colours[index][c] * top) / top;
        const std::array<double, 3> expected = ExpectedSrgb(*space, given);
        for (std::size_t c = 0; c < 3; ++c) {
          // The profile keeps its matrix in 16.16 fixed point: a few 16-bit
          // steps; an 8-bit result is the nearest value, or one beside it.
          const double slack = bitDepth == 16 ? 0.0005 : 1.0 / 255 + 1e-9;
          EXPECT_NEAR(rgb[index * 3 + c] / top, expected[c], slack)
              << "colour " << index << " channel " << c << " at " << bitDepth << " bits";
        }
      }
    }
  }
  // A wide-gamut colour really moves: P3's own red is beyond sRGB's.
  std::vector<std::uint16_t> red{255, 0, 0};
  ASSERT_TRUE(ConvertToSrgb(MakeColourProfile(kP3), red, 8));
  EXPECT_EQ(red[0], 255);
  std::vector<std::uint16_t> mid{128, 64, 200};
  ASSERT_TRUE(ConvertToSrgb(MakeColourProfile(kP3), mid, 8));
  EXPECT_NE(mid, (std::vector<std::uint16_t>{128, 64, 200}));
}

TEST(ColourProfile, AProfileThatCannotBeUsedLeavesTheColours) {
  std::vector<std::uint16_t> rgb{10, 20, 30};
  EXPECT_FALSE(ConvertToSrgb(std::vector<std::byte>(300, std::byte{1}), rgb, 8));
  EXPECT_FALSE(ConvertToSrgb({}, rgb, 8));
  // A CMYK profile is for other colours than a sampled line's.
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(lab, nullptr, &size);
  std::vector<std::byte> labBytes(size);
  cmsSaveProfileToMem(lab, labBytes.data(), &size);
  cmsCloseProfile(lab);
  EXPECT_FALSE(ConvertToSrgb(labBytes, rgb, 8));
  EXPECT_EQ(rgb, (std::vector<std::uint16_t>{10, 20, 30}));
}

}  // namespace
}  // namespace huestrip

namespace huestrip {
namespace {

// Which profiles may turn which pictures' colours into sRGB, and the reason
// of each that may not; the ones that may not convert no colours either.
TEST(ColourProfile, AProfileMustFitThePicturesColours) {
  using pictures::OtherProfile;
  const std::vector<std::byte> rgb = MakeColourProfile(kP3);
  const std::vector<std::byte> grey = pictures::MakeOtherProfile(OtherProfile::grey);
  struct Case {
    const char* what;
    std::vector<std::byte> profile;
    PictureColours colours;
    ProfileFit fit;
  };
  const Case cases[] = {
      {"RGB on colour", rgb, PictureColours::rgb, ProfileFit::fits},
      {"grey on grey", grey, PictureColours::grey, ProfileFit::fits},
      {"grey on colour", grey, PictureColours::rgb, ProfileFit::greyOnColour},
      {"RGB on grey", rgb, PictureColours::grey, ProfileFit::colourOnGrey},
      {"CMYK", pictures::MakeOtherProfile(OtherProfile::cmyk), PictureColours::rgb, ProfileFit::cmyk},
      {"Lab", pictures::MakeOtherProfile(OtherProfile::lab), PictureColours::rgb, ProfileFit::lab},
      {"device link", pictures::MakeOtherProfile(OtherProfile::deviceLink), PictureColours::rgb,
       ProfileFit::deviceLink},
      {"abstract", pictures::MakeOtherProfile(OtherProfile::abstract), PictureColours::rgb, ProfileFit::abstract},
      {"junk", std::vector<std::byte>(300, std::byte{1}), PictureColours::rgb, ProfileFit::unreadable},
      {"a sound header over damaged tags", [&] {
         // Every byte after the tag table is junk: the header says an RGB
         // display profile, and no curve or matrix can be read.
         std::vector<std::byte> damaged = rgb;
         const auto tags = (std::to_integer<std::size_t>(damaged[128]) << 24) | (std::to_integer<std::size_t>(damaged[129]) << 16) |
                           (std::to_integer<std::size_t>(damaged[130]) << 8) | std::to_integer<std::size_t>(damaged[131]);
         std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(132 + 12 * tags), damaged.end(), std::byte{0xEE});
         return damaged;
       }(), PictureColours::rgb, ProfileFit::unreadable},
      {"empty", {}, PictureColours::rgb, ProfileFit::unreadable},
      {"beyond the limit", std::vector<std::byte>(kLargestColourProfile + 1), PictureColours::rgb,
       ProfileFit::tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JudgeProfile(c.profile, c.colours), c.fit);
    if (c.fit == ProfileFit::fits || c.fit == ProfileFit::greyOnColour || c.fit == ProfileFit::colourOnGrey) continue;
    // What cannot convert a picture's colours converts none at all.
    std::vector<std::uint16_t> colours{10, 20, 30};
    EXPECT_FALSE(ConvertToSrgb(c.profile, colours, 8));
    EXPECT_EQ(colours, (std::vector<std::uint16_t>{10, 20, 30}));
  }
  // A profile of other colours still has its name, for the note that says
  // why it is not applied.
  EXPECT_TRUE(ProfileDescription(pictures::MakeOtherProfile(OtherProfile::cmyk)));
}

// A conversion made once gives each colour what a conversion of it alone
// gives, however the colours are split, as a band converts a row at a time.
TEST(ColourProfile, AConversionMadeOnceConvertsPieceByPiece) {
  const std::vector<std::byte> profile = MakeColourProfile(kAdobe);
  std::vector<std::uint16_t> whole;
  for (int value = 0; value < 256; value += 5) whole.insert(whole.end(), {std::uint16_t(value), std::uint16_t(255 - value), std::uint16_t(value / 2)});
  std::vector<std::uint16_t> pieces = whole;
  ASSERT_TRUE(ConvertToSrgb(profile, whole, 8));
  const std::optional<SrgbConversion> conversion = SrgbConversion::Make(profile, 8);
  ASSERT_TRUE(conversion);
  for (std::size_t at = 0; at < pieces.size(); at += 3) conversion->Convert(std::span(pieces).subspan(at, 3));
  EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace huestrip
