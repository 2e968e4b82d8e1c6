#include "app/output_texts.h"

#include <algorithm>
#include <array>
#include <initializer_list>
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

void Append(Text& text, std::initializer_list<std::u16string_view> pieces) {
  for (const std::u16string_view piece : pieces) text.append(piece);
}

bool IsIdentifierUnit(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') ||
         unit == u'_';
}

Text Ending(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::created: return u" created \r";
    case FileOutcome::notWritten: return u" could not be written \r";
    case FileOutcome::leftAlone: return u" not written \r";
  }
  return u" could not be written \r";
}

bool IsControlUnit(char16_t unit) { return unit < 0x20 || unit == 0x7F; }

}  // namespace

void AppendRgbText(Text& text, int red, int green, int blue) {
  Append(text, {u"  rgb < ", ChannelText(red), u", ", ChannelText(green), u", ", ChannelText(blue), u" >"});
}

Text RgbText(int red, int green, int blue) {
  Text text;
  AppendRgbText(text, red, green, blue);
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

// POV-Ray 3.5 and later refuse a colour #declare without its semicolon.
void AppendArrayEntryLine(Text& line, std::int64_t x, std::u16string_view rgbText) {
  Append(line, {u"#declare array_cm[", FormatInteger(x), u"] = ", rgbText, u";"});
}

Text ArrayEntryLine(std::int64_t x, const Text& rgbText) {
  Text line;
  AppendArrayEntryLine(line, x, rgbText);
  return line;
}

Text ColourMapDeclarationLine(const Text& baseName) { return u"#declare " + ColourMapIdentifier(baseName) + u" ="; }
Text ColourMapOpeningLine() { return u"color_map {"; }
void AppendColourMapEntryLine(Text& line, double rampPosition, std::u16string_view rgbText) {
  Append(line, {u"   [ ", FormatFixed(rampPosition, kPositionDecimals), u" ", rgbText, u" ]"});
}

Text ColourMapEntryLine(double rampPosition, const Text& rgbText) {
  Text line;
  AppendColourMapEntryLine(line, rampPosition, rgbText);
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

double RampPosition(std::int64_t x, std::int64_t width) {
  // A single column has no spread; 0 x infinity would give NaN, which POV-Ray
  // cannot parse.
  if (width == 1) return 0.0;
  const double reciprocal = 1.0 / static_cast<double>(width - 1);
  return static_cast<double>(x) * reciprocal;
}

Text ColourMapReportPiece(const Text& baseName, FileOutcome outcome) {
  return u"color map :  " + baseName + u"_cm.inc" + Ending(outcome);
}
Text ArrayReportPiece(const Text& baseName, FileOutcome outcome) {
  return u"map array :  " + baseName + u".inc" + Ending(outcome);
}
Text SceneReportPiece(const Text& baseName, FileOutcome outcome) {
  return u"POV file  :   POV_" + baseName + u".pov" + Ending(outcome);
}
Text UnreadPictureReportPiece(const Text& fileName) {
  return u"picture   :  " + fileName + u" could not be read \r";
}

}  // namespace huestrip
