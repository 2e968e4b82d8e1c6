#pragma once

#include <string>
#include <string_view>

#include "text/text.h"

namespace huestrip {

// UTF-8 bytes to text. A byte that does not start a valid UTF-8 sequence
// becomes the lone surrogate U+DC80..U+DCFF that stands for it, so that a file
// name the file system hands us comes back to exactly the same bytes.
Text TextFromUtf8(std::string_view bytes);

// Text to UTF-8 for the file system: the inverse of TextFromUtf8, so a lone
// surrogate U+DC80..U+DCFF becomes its byte again. Any other lone surrogate
// becomes U+FFFD.
std::string FileSystemBytes(const Text& text);

// Text to UTF-8 for file contents: every lone surrogate becomes U+FFFD, the
// form a strict converter produces.
std::string Utf8FromText(const Text& text);

// Whether every unit of the text is below U+0080.
bool IsAsciiText(std::u16string_view text);

constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// When every unit of the text is below U+0080, appends each as its byte and
// gives true; otherwise leaves `bytes` as it was and gives false.
bool AppendAsciiText(std::u16string_view text, std::string& bytes);

// Each unit as two bytes, low byte first, appended to `bytes`.
void AppendUtf16LittleEndian(std::u16string_view text, std::string& bytes);

// Utf8FromText, appended to `bytes`.
void AppendUtf8FromText(std::u16string_view text, std::string& bytes);

}  // namespace huestrip
