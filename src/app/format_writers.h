#pragma once

// The writers of the files for programs other than POV-Ray: each makes its
// text from the export's content and the plan fitted for its program.

#include "app/output_files.h"

namespace huestrip {

void WriteSvgText(const ExportContent& content, TextTarget& out);
void WriteCssText(const ExportContent& content, TextTarget& out);
void WriteGgrText(const ExportContent& content, TextTarget& out);
void WriteBlenderText(const ExportContent& content, TextTarget& out);
void WriteCptText(const ExportContent& content, TextTarget& out);
void WriteMplText(const ExportContent& content, TextTarget& out);

// The name a format declares: the chosen one, or the base name; for SVG's
// id and CSS's custom property every unit beyond ASCII letters, digits, "_"
// and "-" becomes "_", and "_" goes before a name that would start with a
// digit or "-".
Text FormatIdentifier(const Text& baseName, const Text& chosenName);

// A text as a Python string literal between double quotes: the quote, the
// backslash, control characters and every unit beyond ASCII escaped, so the
// script means the same in any encoding it is read in.
Text PythonStringLiteral(const Text& text);

// `units` over 10^decimals, exactly, as "0.1234" or "-1.5": no double lies
// between the number and its text.
Text UnitsText(std::int64_t units, int decimals);

}  // namespace huestrip
