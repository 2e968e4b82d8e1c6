#pragma once

// The lines of the three POV-Ray files and of the report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/export_options.h"
#include "app/ramp_position.h"
#include "image/sample_choice.h"
#include "text/text.h"

namespace huestrip {

// POV-Ray identifiers hold only ASCII letters, digits and "_"; every other
// unit of the base name becomes "_".
Text ColourMapIdentifier(const Text& baseName);
// Whether that identifier keeps nothing of a name written in letters
// beyond ASCII: no ASCII letter is left, so "закат" and "восход" both give
// CM_ and underscores, and two such pictures' maps clash in one scene.
bool IdentifierSaysNothing(const Text& baseName);

// What a name given for the declarations must be: ASCII letters, digits and
// "_", a letter first, at most kLongestDeclaredName units, and at least one
// capital letter, since every word of POV-Ray's own is lowercase and a name
// such as "sky" would stop the parser.
inline constexpr std::size_t kLongestDeclaredName = 40;
bool IsDeclaredNameAllowed(const Text& name);
// The rule above in words, for the message that refuses a name.
Text DeclaredNameRuleText();

// The identifiers the include files declare. POV-Ray has one namespace for a
// whole scene, so two exports that one scene includes need names of their
// own.
struct DeclaredNames {
  Text colourMap;  // CM_ and the base name's identifier, or CM_NAME
  Text countX;     // cnt_X, or NAME_cnt_X
  Text countY;     // cnt_Y, or NAME_cnt_Y
  Text array;      // array_cm, or NAME
};

// The names of an export: from the base name as ever, or from the chosen
// name when there is one.
DeclaredNames DeclaredNamesFor(const Text& baseName, const Text& chosenName);

// The three comment lines at the top of both include files: the program
// that made them, the picture they come from, and the signature.
Text GeneratorCommentText();
// The picture's own file name, whatever its ending. A control character in
// it (U+0000 to U+001F, U+007F) is written as "?": a CR or LF would end the
// comment and leave the rest for the parser.
Text PictureCommentText(const Text& fileName);
Text SignatureCommentText();

Text ImageMapText(std::int64_t width, std::int64_t height);
Text CountXText(const DeclaredNames& names, std::int64_t width);
Text CountYText(const DeclaredNames& names, std::int64_t height);
// A row's array holds one entry a column, a column's one a row.
// A straight line's array holds one entry a sample, a count of its own.
Text ArrayDeclarationText(const DeclaredNames& names, SampleLine line, std::int64_t samples = 0);

Text ColourMapDeclarationText(const Text& colourMapName);

// One entry of a colour map as it is written: its position and each channel
// an exact count of units of 10^-decimals. The entry's line is made from
// these numbers, so that whoever takes them takes the file's own.
struct ColourMapEntry {
  std::int64_t position = 0;
  std::array<std::int64_t, 4> channels{};  // red, green, blue, then transmit or filter
};

// What every entry of one map shares.
struct ColourMapForm {
  ColourSpace space = ColourSpace::plain;
  AlphaOutput alpha = AlphaOutput::none;
  int positionDecimals = 4;
  int channelDecimals = kPlainChannelDecimals;
};

// A map's entries in order; the file's entry lines are made from them.
struct ColourMapValues {
  ColourMapForm form;
  std::vector<ColourMapEntry> entries;
};

// An entry's line, "   [ 0.2500   srgbt < 1.000, 0.502, 0.000, 0.000 > ]",
// appended to `text`.
void AppendColourMapEntryText(Text& text, const ColourMapForm& form, const ColourMapEntry& entry);
Text ColourMapOpeningText();
Text ColourMapClosingText();

// A pixel's colour as the options ask ("  rgb < r, g, b >", "  srgbt < r, g,
// b, t >", the channels as fractions of 255 to 3 decimals, t or f being
// 1 - alpha / 255) and the array's entry line ("#declare array_cm[x] =
// colour;"), appended to `text`: the loop over the samples makes them in
// texts it reuses, without an allocation a pixel.
void AppendColourText(Text& text, int red, int green, int blue, int alpha, ColourSpace space,
                      AlphaOutput alphaOutput);
// The same for channels from 0 to 2^bitDepth - 1 written with `decimals`
// decimals: with 3, the 8 bits of each (the high byte of a 16-bit channel),
// exactly as AppendColourText; with more, the whole value over the top of
// its range, and t or f as (top - alpha) / top.
void AppendChannelsText(Text& text, const std::array<std::uint16_t, 4>& rgba, int bitDepth, int decimals,
                        ColourSpace space, AlphaOutput alphaOutput);
// `units` over 10^decimals (0 to 18), exactly: the digits FormatFixed gives
// for the number those units were rounded from.
void AppendUnitsText(Text& text, std::int64_t units, int decimals);
void AppendArrayEntryText(Text& text, const Text& arrayName, std::int64_t x, std::u16string_view colourText);

Text BackgroundText();
// The path as it stands between the include line's quotes: a quote
// becomes \", which POV-Ray reads back as the quote.
Text IncludePathText(const Text& colourMapPath);
Text IncludeText(const Text& colourMapPath);

// Why POV-Ray 3.7 cannot open an include path: it reads letters beyond
// ASCII as blanks (or "?"), even under charset utf8; strings of 256 bytes or
// more stop it with "String too long"; and it cannot read a quote back.
// A backslash before a quote (an odd run of them) would end POV-Ray's
// string early and cannot be written in one at all.
enum class IncludeTrouble { none, beyondAscii, tooLong, quote, endsTheString };

// POV-Ray 3.7 reads strings of at most this many bytes less one.
inline constexpr std::size_t kLongestPovRayString = 256;

// POV-Ray 3.7 refuses a colour map of more entries than this ("Blend_Map too
// long"); 3.8 lifted the limit.
inline constexpr std::int64_t kPovRay37Entries = 256;

IncludeTrouble IncludeTroubleOf(const Text& path);
// In place of the include line, where not even the bare name can be
// written: POV-Ray stops on it with a message.
Text UnwritableIncludeText();
Text PanelText();
// The panel of a scene whose colours carry transparency: one square of no
// depth, so that the background shows through the ramp once. The closed
// panel of PanelText shows its back and side faces through its front and
// applies the transparency twice.
Text FlatPanelText();
Text PanelObjectText(const Text& colourMapName);
Text CameraText();

// The lines of a gamma-correct scene, which renders srgb colours as the
// picture shows them: the two lines before the rest, and the panel without
// POV-Ray's default ambient light added to its emission.
Text SceneVersionText();
Text AssumedGammaText();
Text SrgbPanelObjectText(const Text& colourMapName);
// POV-Ray 3.8's scene declares its version; its colour map of srgb entries
// blends them as stored.
Text SceneVersion38Text();
Text BlendAsStoredText();

}  // namespace huestrip
