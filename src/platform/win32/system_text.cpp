// The user's narrow encoding on Windows: the active ANSI code page, with the
// system's own best-fit conversion and default character.

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "system/system_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// WideCharToMultiByte counts in int; a text is converted in pieces of this
// many units, which even at four bytes a unit stay far below INT_MAX.
constexpr std::size_t kLargestPiece = std::size_t{1} << 26;

bool AppendNarrow(const wchar_t* units, int count, std::string& out) {
  const int size = WideCharToMultiByte(CP_ACP, 0, units, count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(size));
  return WideCharToMultiByte(CP_ACP, 0, units, count, out.data() + start, size, nullptr, nullptr) == size;
}

}  // namespace

bool AppendNarrowSystemText(const Text& text, std::string& bytes) {
  // ASCII is the same bytes in every ANSI code page, and nearly every line
  // is ASCII.
  if (AppendAsciiText(text, bytes)) return true;
  const std::wstring units(text.begin(), text.end());
  const std::size_t start = bytes.size();
  for (std::size_t at = 0; at < units.size();) {
    std::size_t length = std::min(kLargestPiece, units.size() - at);
    // A surrogate pair stays in one piece, so it stays one character.
    if (at + length < units.size() && IsHighSurrogate(text[at + length - 1])) --length;
    if (!AppendNarrow(units.data() + at, static_cast<int>(length), bytes)) {
      bytes.resize(start);
      return false;
    }
    at += length;
  }
  return true;
}

bool AppendFileNameText(const Text& text, std::string& bytes) { return AppendNarrowSystemText(text, bytes); }

}  // namespace huestrip
