#include "app/output_texts.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "text/number_text.h"

namespace huestrip {
namespace {

constexpr int kChannelDecimals = 3;
constexpr int kPositionDecimals = 4;

// Every pixel needs three of the same 256 texts; they are made once.
const Text& ChannelText(int channel) {
  static const auto texts = [] {
    std::array<Text, 256> made;
    for (int value = 0; value < 256; ++value)
      made[static_cast<std::size_t>(value)] = FormatFixed(static_cast<double>(value) / 255.0, kChannelDecimals);
    return made;
  }();
  return texts[static_cast<std::size_t>(channel & 255)];
}

bool IsIdentifierUnit(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
         unit == u'_';
}

bool IsControlUnit(char16_t unit) { return unit < 0x20 || unit == 0x7F; }

}  // namespace

Text RgbText(int red, int green, int blue) { return ColourText(red, green, blue, 255, ColourSpace::plain, AlphaOutput::none); }

void AppendColourText(Text& text, int red, int green, int blue, int alpha, ColourSpace space,
                      AlphaOutput alphaOutput) {
  text.append(space == ColourSpace::srgb ? u"  srgb" : u"  rgb");
  if (alphaOutput == AlphaOutput::transmit) text.push_back(u't');
  if (alphaOutput == AlphaOutput::filter) text.push_back(u'f');
  text.append(u" < ").append(ChannelText(red)).append(u", ").append(ChannelText(green));
  text.append(u", ").append(ChannelText(blue));
  // 1 - alpha / 255 is the text of channel 255 - alpha: no quotient of 255
  // lies near enough to a rounding tie for the two doubles to print apart.
  if (alphaOutput != AlphaOutput::none) text.append(u", ").append(ChannelText(255 - alpha));
  text.append(u" >");
}

Text ColourText(int red, int green, int blue, int alpha, ColourSpace space, AlphaOutput alphaOutput) {
  Text text;
  text.reserve(40);
  AppendColourText(text, red, green, blue, alpha, space, alphaOutput);
  return text;
}

Text ColourMapIdentifier(const Text& baseName) {
  Text identifier = u"CM_";
  for (const char16_t unit : baseName) identifier.push_back(IsIdentifierUnit(unit) ? unit : u'_');
  return identifier;
}

Text GeneratorCommentLine() { return u"//     color_map generated with huestrip.exe "; }
Text PictureCommentLine(const Text& baseName) {
  Text line = u"//     png image : " + baseName + u".png";
  std::replace_if(line.begin(), line.end(), IsControlUnit, u'?');
  return line;
}
Text SignatureCommentLine() { return u"//     d.vantor 06.11.26"; }

Text ImageMapLine(std::int64_t width, std::int64_t height) {
  return u"// image map: " + FormatInteger(width) + u" x " + FormatInteger(height);
}
Text CountXLine(std::int64_t width) { return u"#declare cnt_X = " + FormatInteger(width) + u";"; }
Text CountYLine(std::int64_t height) { return u"#declare cnt_Y = " + FormatInteger(height) + u";"; }
Text ArrayDeclarationLine() { return u"#declare array_cm = array[cnt_X] ;"; }
Text ColumnArrayDeclarationLine() { return u"#declare array_cm = array[cnt_Y] ;"; }

// POV-Ray 3.5 and later refuse a colour #declare without its semicolon.
void AppendArrayEntryLine(Text& line, std::int64_t x, std::u16string_view colourText) {
  line.append(u"#declare array_cm[").append(FormatInteger(x)).append(u"] = ").append(colourText).append(u";");
}


Text ColourMapDeclarationLine(const Text& baseName) { return u"#declare " + ColourMapIdentifier(baseName) + u" ="; }
Text ColourMapOpeningLine() { return u"color_map {"; }
Text ColourMapEntryLine(double rampPosition, const Text& rgbText) {
  return ColourMapEntryLine(rampPosition, kPositionDecimals, rgbText);
}
void AppendColourMapEntryLine(Text& line, double rampPosition, int positionDecimals, std::u16string_view colourText) {
  line.append(u"   [ ").append(FormatFixed(rampPosition, positionDecimals)).append(u" ").append(colourText);
  line.append(u" ]");
}

Text ColourMapEntryLine(double rampPosition, int positionDecimals, const Text& colourText) {
  Text line;
  AppendColourMapEntryLine(line, rampPosition, positionDecimals, colourText);
  return line;
}
Text ColourMapClosingLine() { return u"}"; }

Text BackgroundLine() { return u"#background {.5}"; }
Text IncludePathText(const Text& colourMapPath) {
  Text escaped;
  escaped.reserve(colourMapPath.size());
  for (const char16_t unit : colourMapPath) {
    if (unit == u'"') escaped.push_back(u'\\');
    escaped.push_back(unit);
  }
  return escaped;
}
Text IncludeLine(const Text& colourMapPath) { return u"#include \"" + IncludePathText(colourMapPath) + u"\""; }
Text PanelLine() {
  return u"#declare panel = intersection { plane { <0,0,1>, 0 } box { <0,0,-1>,<1,1,1>} } ;";
}
Text PanelObjectLine(const Text& baseName) {
  return u"object { panel texture { pigment { gradient y color_map { " + ColourMapIdentifier(baseName) +
         u"} } } finish { emission 1} translate <-.5,-.5,0> } ";
}
Text CameraLine() {
  return u"camera { perspective location  <0, 0,-2.5> look_at <0,0,0> right x*image_width/image_height angle 70 } ";
}

Text SceneVersionLine() { return u"#version 3.7;"; }
Text AssumedGammaLine() { return u"global_settings { assumed_gamma 1.0 }"; }
Text SrgbPanelObjectLine(const Text& baseName) {
  return u"object { panel texture { pigment { gradient y color_map { " + ColourMapIdentifier(baseName) +
         u"} } } finish { ambient 0 diffuse 0 emission 1 } translate <-.5,-.5,0> } ";
}

}  // namespace huestrip
