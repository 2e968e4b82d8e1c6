#pragma once

// The lines of the three POV-Ray files and of the report.

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace huestrip {

// The colour of one pixel: "  rgb < r, g, b >" with the channels as fractions
// of 255 to 3 decimals.
Text RgbText(int red, int green, int blue);

// POV-Ray identifiers hold only ASCII letters, digits and "_"; every other
// unit of the base name becomes "_".
Text ColourMapIdentifier(const Text& baseName);

// The three comment lines at the top of both include files: the program
// that made them, the picture they come from, and the signature.
Text GeneratorCommentLine();
// A control character in the name (U+0000 to U+001F, U+007F) is written as
// "?": a CR or LF would end the comment and leave the rest for the parser.
Text PictureCommentLine(const Text& baseName);
Text SignatureCommentLine();

Text ImageMapLine(std::int64_t width, std::int64_t height);
Text CountXLine(std::int64_t width);
Text CountYLine(std::int64_t height);
Text ArrayDeclarationLine();
Text ArrayEntryLine(std::int64_t x, const Text& rgbText);

Text ColourMapDeclarationLine(const Text& baseName);
Text ColourMapOpeningLine();
Text ColourMapEntryLine(double rampPosition, const Text& rgbText);

// The same texts, appended to `text`: the loop over a row's pixels makes them
// in texts it reuses, without an allocation a pixel.
void AppendRgbText(Text& text, int red, int green, int blue);
void AppendArrayEntryLine(Text& line, std::int64_t x, std::u16string_view rgbText);
void AppendColourMapEntryLine(Text& line, double rampPosition, std::u16string_view rgbText);
Text ColourMapClosingLine();

Text BackgroundLine();
// The path as it stands between the include line's quotes: a quote
// becomes \", which POV-Ray reads back as the quote.
Text IncludePathText(const Text& colourMapPath);
Text IncludeLine(const Text& colourMapPath);
Text PanelLine();
Text PanelObjectLine(const Text& baseName);
Text CameraLine();

// The ramp position of column x: x times the double reciprocal of
// (width - 1), which is not always the same double as x / (width - 1).
double RampPosition(std::int64_t x, std::int64_t width);

enum class FileOutcome {
  created,
  notWritten,  // tried and failed
  leftAlone,   // not tried: the picture could not be read
};

Text ColourMapReportPiece(const Text& baseName, FileOutcome outcome);
Text ArrayReportPiece(const Text& baseName, FileOutcome outcome);
Text SceneReportPiece(const Text& baseName, FileOutcome outcome);
Text UnreadPictureReportPiece(const Text& fileName);

}  // namespace huestrip
