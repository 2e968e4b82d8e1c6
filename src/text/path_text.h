#pragma once

#include <cstdint>

#include "text/text.h"

namespace huestrip {

// A slash or a backslash: what separates folders in a Windows path.
constexpr bool IsWindowsSeparator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

// The path up to and including its last slash or backslash; the scan stops at
// the first vertical bar, and a leading double quote is skipped.
Text DirectoryPart(const Text& path);

// The path after its last slash or backslash, up to the next double quote; a
// leading double quote is skipped.
Text FileNamePart(const Text& path);

// The same on POSIX systems, where only the slash separates folders and
// every other unit, quotes, backslashes and vertical bars included, is part of
// a name.
Text PosixDirectoryPart(const Text& path);
Text PosixFileNamePart(const Text& path);

std::int64_t TextLength(const Text& text);

// `length` units from the 1-based position `start`; starts below 1 act as 1,
// a negative length gives the empty text, a range past the end gives what is
// there.
Text MidText(const Text& text, std::int64_t start, std::int64_t length);

}  // namespace huestrip
