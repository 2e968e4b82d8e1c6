/*
 * Makes the POV-Ray lines one at a time, without line ends, and leaves their order to the caller.
 * Pixel colours and map entries are appended to a text the caller owns; the other lines come back
 * as values. Pixel channels are divided as doubles and rounded, while map entries are already
 * whole counts of decimal units and are only printed. One DeclaredNames should serve all the
 * declarations of an export, since the array's length refers to the counts by name. The only state
 * kept between calls is the table of channel texts, filled on first use.
 */
#include "app/output_texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "app/ramp_position.h"
#include "text/number_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr int kChannelDecimals = 3;
constexpr int kPositionDecimals = 4;

// Every pixel needs three of the same 256 texts; they are made once.
const Text& ChannelText(int channel) {
  // A function-local static is filled once even when several threads arrive together, and is only
  // read afterwards.
  static const auto texts = [] {
    std::array<Text, 256> made;
    for (int value = 0; value < 256; ++value)
      made[static_cast<std::size_t>(value)] = FormatFixed(static_cast<double>(value) / 255.0, kChannelDecimals);
    return made;
  }();
  // The mask keeps the index inside the table; a channel of 256 would wrap to the text of 0.
  return texts[static_cast<std::size_t>(channel & 255)];
}

// Spelled-out ASCII ranges keep the locale out of the decision.
bool IsIdentifierUnit(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
         unit == u'_';
}

bool IsControlUnit(char16_t unit) { return unit < 0x20 || unit == 0x7F; }

}  // namespace

// Integer arithmetic throughout, so nothing is rounded: 2500 units with 4 decimals split into 0
// and 2500 and give "0.2500"; -5 with 3 gives "-0.005".
void AppendUnitsText(Text& text, std::int64_t units, int wanted) {
  const int decimals = std::clamp(wanted, 0, 18);
  // Negating after the cast to unsigned keeps the smallest int64 defined; its magnitude, 2^63, has
  // no signed counterpart.
  const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  const std::uint64_t scale = kPowersOfTen[static_cast<std::size_t>(decimals)];
  // A minus sign, 20 digits, the point.
  std::array<char, 24> buffer{};
  char* end = buffer.data();
  // The sign is written on its own because the whole part of a small negative number is 0 and
  // could not carry it.
  if (units < 0) *end++ = '-';
  end = std::to_chars(end, buffer.data() + buffer.size(), magnitude / scale).ptr;
  if (decimals > 0) {
    *end++ = '.';
    std::uint64_t digits = magnitude % scale;
    // Filling from the right for exactly `decimals` places keeps the leading zeros: a remainder of
    // 5 with 3 decimals becomes "005".
    for (int at = decimals - 1; at >= 0; --at, digits /= 10) end[at] = static_cast<char>('0' + digits % 10);
    end += decimals;
  }
  text.append(buffer.data(), end);
}

void AppendColourText(Text& text, int red, int green, int blue, int alpha, ColourSpace space,
                      AlphaOutput alphaOutput) {
  text.append(space == ColourSpace::srgb ? u"  srgb" : u"  rgb");
  // The letter joins the keyword just written, making "srgbt" or "rgbt"; it must come before the
  // bracket and go with a fourth number below.
  if (alphaOutput == AlphaOutput::transmit) text.push_back(u't');
  if (alphaOutput == AlphaOutput::filter) text.push_back(u'f');
  text.append(u" < ").append(ChannelText(red)).append(u", ").append(ChannelText(green));
  text.append(u", ").append(ChannelText(blue));
  // 1 - alpha / 255 is the text of channel 255 - alpha: no quotient of 255
  // lies near enough to a rounding tie for the two doubles to print apart.
  if (alphaOutput != AlphaOutput::none) text.append(u", ").append(ChannelText(255 - alpha));
  text.append(u" >");
}

void AppendChannelsText(Text& text, const std::array<std::uint16_t, 4>& rgba, int bitDepth, int decimals,
                        ColourSpace space, AlphaOutput alphaOutput) {
  // bitDepth must be at least 8, or the shift count is negative.
  const int shift = bitDepth - 8;
  if (decimals <= kPlainChannelDecimals) {
    // A 16-bit 0x80FF shifts down to 128 and prints as 0.502, the same text an 8-bit 128 gets.
    AppendColourText(text, rgba[0] >> shift, rgba[1] >> shift, rgba[2] >> shift, rgba[3] >> shift, space, alphaOutput);
    return;
  }
  // The full-precision path: at 16 bits top is 65535, so 32768 with 5 decimals prints as 0.50001.
  const auto top = static_cast<std::uint32_t>((1u << bitDepth) - 1);
  const auto channel = [&](std::uint32_t value) { return FormatFixed(static_cast<double>(value) / top, decimals); };
  text.append(space == ColourSpace::srgb ? u"  srgb" : u"  rgb");
  if (alphaOutput == AlphaOutput::transmit) text.push_back(u't');
  if (alphaOutput == AlphaOutput::filter) text.push_back(u'f');
  text.append(u" < ").append(channel(rgba[0])).append(u", ").append(channel(rgba[1]));
  text.append(u", ").append(channel(rgba[2]));
  // The subtraction is unsigned, so alpha must not exceed top; a larger one would wrap to a huge
  // number.
  if (alphaOutput != AlphaOutput::none) text.append(u", ").append(channel(top - rgba[3]));
  text.append(u" >");
}


// The prefix supplies the leading letter, so a base name that starts with a digit still works.
// Different names can meet: "sky-2" and "sky_2" both give CM_sky_2.
Text ColourMapIdentifier(const Text& baseName) {
  Text identifier = u"CM_";
  for (const char16_t unit : baseName) identifier.push_back(IsIdentifierUnit(unit) ? unit : u'_');
  return identifier;
}

// Digits do not count as something kept, so "закат2" is still true; "123" is false because it has
// nothing beyond ASCII.
bool IdentifierSaysNothing(const Text& baseName) {
  const bool beyondAscii = std::any_of(baseName.begin(), baseName.end(), [](char16_t unit) { return unit >= 0x80; });
  const bool asciiLetter = std::any_of(baseName.begin(), baseName.end(), [](char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
  });
  return beyondAscii && !asciiLetter;
}

bool IsDeclaredNameAllowed(const Text& name) {
  // The empty test has to come first, as front() below needs a unit to read.
  if (name.empty() || name.size() > kLongestDeclaredName) return false;
  const bool letterFirst = (name.front() >= u'A' && name.front() <= u'Z') || (name.front() >= u'a' && name.front() <= u'z');
  const bool capital = std::any_of(name.begin(), name.end(), [](char16_t unit) { return unit >= u'A' && unit <= u'Z'; });
  return letterFirst && capital && std::all_of(name.begin(), name.end(), IsIdentifierUnit);
}

// The 40 is written out in the text, so it must change together with kLongestDeclaredName.
Text DeclaredNameRuleText() {
  return u"a name is ASCII letters, digits and \"_\", starts with a letter, holds a capital letter (POV-Ray's own"
         u" words are all lowercase) and has at most 40 characters";
}

// A chosen name goes in as it stands, so it must already satisfy IsDeclaredNameAllowed. "Sky"
// gives CM_Sky, Sky_cnt_X, Sky_cnt_Y and Sky.
DeclaredNames DeclaredNamesFor(const Text& baseName, const Text& chosenName) {
  if (chosenName.empty()) return {ColourMapIdentifier(baseName), u"cnt_X", u"cnt_Y", u"array_cm"};
  return {u"CM_" + chosenName, chosenName + u"_cnt_X", chosenName + u"_cnt_Y", chosenName};
}

Text GeneratorCommentText() { return u"//     color_map generated with huestrip.exe "; }
Text PictureCommentText(const Text& fileName) {
  Text comment = u"//     png image : " + fileName;
  // The file name is the only part that can hold control units, so replacing over the whole line
  // leaves the prefix alone.
  std::replace_if(comment.begin(), comment.end(), IsControlUnit, u'?');
  return comment;
}
Text SignatureCommentText() { return u"//     d.vantor 06.11.26"; }

Text ImageMapText(std::int64_t width, std::int64_t height) {
  return u"// image map: " + FormatInteger(width) + u" x " + FormatInteger(height);
}
Text CountXText(const DeclaredNames& names, std::int64_t width) {
  return u"#declare " + names.countX + u" = " + FormatInteger(width) + u";";
}
Text CountYText(const DeclaredNames& names, std::int64_t height) {
  return u"#declare " + names.countY + u" = " + FormatInteger(height) + u";";
}
// `samples` counts only for a straight line. The other two lengths are identifiers, as in
// array[cnt_X], so the matching count must be declared earlier in the scene.
Text ArrayDeclarationText(const DeclaredNames& names, SampleLine line, std::int64_t samples) {
  const Text length = line == SampleLine::straight ? FormatInteger(samples)
                      : line == SampleLine::column ? names.countY
                                                   : names.countX;
  return u"#declare " + names.array + u" = array[" + length + u"] ;";
}

// POV-Ray 3.5 and later refuse a colour #declare without its semicolon.
void AppendArrayEntryText(Text& text, const Text& arrayName, std::int64_t x, std::u16string_view colourText) {
  // `colourText` must not view `text` itself: the first append may move the units it points at.
  text.append(u"#declare ").append(arrayName).append(u"[").append(FormatInteger(x)).append(u"] = ");
  text.append(colourText).append(u";");
}


// The declaration stops at the equals sign; the opening line, the entries and the closing brace
// complete it.
Text ColourMapDeclarationText(const Text& colourMapName) { return u"#declare " + colourMapName + u" ="; }
Text ColourMapOpeningText() { return u"color_map {"; }
// The fourth channel is already transmit or filter and is printed as it is, unlike the alpha
// AppendColourText takes and inverts.
void AppendColourMapEntryText(Text& text, const ColourMapForm& form, const ColourMapEntry& entry) {
  text.append(u"   [ ");
  AppendUnitsText(text, entry.position, form.positionDecimals);
  text.append(form.space == ColourSpace::srgb ? u"   srgb" : u"   rgb");
  if (form.alpha == AlphaOutput::transmit) text.push_back(u't');
  if (form.alpha == AlphaOutput::filter) text.push_back(u'f');
  // Without alpha output the fourth channel is left out, whatever it holds, to match the
  // three-part keyword.
  const std::size_t channels = form.alpha == AlphaOutput::none ? 3 : 4;
  for (std::size_t channel = 0; channel < channels; ++channel) {
    text.append(channel == 0 ? u" < " : u", ");
    AppendUnitsText(text, entry.channels[channel], form.channelDecimals);
  }
  text.append(u" > ]");
}

Text ColourMapClosingText() { return u"}"; }

Text BackgroundText() { return u"#background {.5}"; }
// Only quotes are escaped; backslashes already in the path stay single. A path that
// EndsAPovRayString reports cannot be mended here: its own backslash would pair with the added one
// and leave the quote bare.
Text IncludePathText(const Text& colourMapPath) {
  Text escaped;
  escaped.reserve(colourMapPath.size());
  for (const char16_t unit : colourMapPath) {
    if (unit == u'"') escaped.push_back(u'\\');
    escaped.push_back(unit);
  }
  return escaped;
}
Text IncludeText(const Text& colourMapPath) { return u"#include \"" + IncludePathText(colourMapPath) + u"\""; }

// POV-Ray 3.7 reads a string up to a quotation mark that no backslash
// escapes, each backslash escaping the unit after it, and then turns only
// \" into ": an odd run of backslashes before a quote in the name would
// end the string there, and the rest of the name would be read as scene
// code. Such a name cannot stand in a string at all.
bool EndsAPovRayString(const Text& path) {
  std::size_t backslashes = 0;
  for (const char16_t unit : path) {
    if (unit == u'"' && backslashes % 2 == 1) return true;
    // Only backslashes directly before the quote matter, so any other unit resets the run: one
    // before a quote returns true, two do not.
    backslashes = unit == u'\\' ? backslashes + 1 : 0;
  }
  return false;
}

Text UnwritableIncludeText() {
  return u"#error \"huestrip could not write the colour map's file name in this scene: see its warning\"";
}

// The order decides the answer when several troubles apply. A path that ends the string also holds
// a quote, so the graver case is tested first. The length comes after the ASCII test, when units
// and bytes are the same count: 255 passes, 256 is too long.
IncludeTrouble IncludeTroubleOf(const Text& path) {
  if (EndsAPovRayString(path)) return IncludeTrouble::endsTheString;
  if (!IsAsciiText(path)) return IncludeTrouble::beyondAscii;
  if (path.find(u'"') != Text::npos) return IncludeTrouble::quote;
  if (path.size() >= kLongestPovRayString) return IncludeTrouble::tooLong;
  return IncludeTrouble::none;
}
// The plane keeps the half with z at or below 0, which cuts the box to a closed unit cube from z =
// -1 to 0.
Text PanelText() {
  return u"#declare panel = intersection { plane { <0,0,1>, 0 } box { <0,0,-1>,<1,1,1>} } ;";
}
// Declares the same name, panel, over the same unit square in x and y, so either panel object line
// works with it.
Text FlatPanelText() { return u"#declare panel = polygon { 4, <0,0,0>, <1,0,0>, <1,1,0>, <0,1,0> } ;"; }
// gradient y runs through the map once per unit of height, exactly the panel's. The texture comes
// before the translate and so moves with the panel, which ends up centred on the camera's axis.
Text PanelObjectText(const Text& colourMapName) {
  return u"object { panel texture { pigment { gradient y color_map { " + colourMapName +
         u"} } } finish { emission 1} translate <-.5,-.5,0> } ";
}
// Scaling `right` by the image's aspect ratio keeps the panel square at any render size.
Text CameraText() {
  return u"camera { perspective location  <0, 0,-2.5> look_at <0,0,0> right x*image_width/image_height angle 70 } ";
}

Text SceneVersionText() { return u"#version 3.7;"; }
Text SceneVersion38Text() { return u"#version 3.8;"; }
Text BlendAsStoredText() { return u"  blend_mode 2 blend_gamma srgb"; }
Text AssumedGammaText() { return u"global_settings { assumed_gamma 1.0 }"; }
// With ambient and diffuse at 0, the finish adds only emission, so the colours do not depend on
// lights in the scene.
Text SrgbPanelObjectText(const Text& colourMapName) {
  return u"object { panel texture { pigment { gradient y color_map { " + colourMapName +
         u"} } } finish { ambient 0 diffuse 0 emission 1 } translate <-.5,-.5,0> } ";
}

}  // namespace huestrip
