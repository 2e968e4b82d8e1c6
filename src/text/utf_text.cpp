/*
 * Converts between UTF-8 bytes and the program's UTF-16 text so that bytes which are not valid
 * UTF-8 survive a round trip. Decoding asks SequenceAt for one sequence at a time and keeps a byte
 * it rejects as a lone low surrogate, 0xDC00 plus the byte. Encoding goes through AppendUtf8Of,
 * whose LoneSurrogates argument decides whether such a unit turns back into its byte or into
 * U+FFFD. The functions share no state, and the Append ones add to what their output string
 * already holds.
 */
#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Codes from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits
// 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
void AppendUtf16(Text& text, char32_t code) {
  if (code < 0x10000) {
    text.push_back(static_cast<char16_t>(code));
  } else {
    code -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  }
}

// Does not check for surrogates, so AppendUtf8Of must pair or replace them first. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& bytes, char32_t code) {
  if (code < 0x80) {
    bytes.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (code >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (code >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (code >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A well-formed UTF-8 sequence: its length (0 for none) and the code it
// stands for.
struct Utf8Sequence {
  std::size_t length = 0;
  char32_t code = 0;
};

// The well-formed UTF-8 sequence at `at`, if any. Overlong forms, encoded
// surrogates and values above U+10FFFF are not well formed: a file name
// holding them must come back as the same bytes, so they are escaped.
Utf8Sequence SequenceAt(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t minimum = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    return {1, lead};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return {};
  }
  // `at` lies inside `bytes`, so the subtraction cannot wrap; a sequence cut off by the end counts
  // as malformed.
  if (bytes.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + i]);
    if (!IsContinuation(byte)) return {};
    code = (code << 6) | (byte & 0x3F);
  }
  // E0 80 80 fails here with 0 below the minimum 0x800, ED A0 80 with 0xD800, and F4 90 80 80 with
  // 0x110000.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {length, code};
}

enum class LoneSurrogates { restoreEscapedBytes, replace };

void AppendUtf8Of(std::u16string_view text, LoneSurrogates loneSurrogates, std::string& bytes) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    // The pair test comes first, so a low surrogate in the escape range that follows a high one is
    // half of a character and not an escaped byte.
    if (IsHighSurrogate(unit) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
      AppendUtf8(bytes, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[at + 1] - 0xDC00));
      ++at;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF && loneSurrogates == LoneSurrogates::restoreEscapedBytes) {
      bytes.push_back(static_cast<char>(unit - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(bytes, kReplacement);
    } else {
      AppendUtf8(bytes, unit);
    }
  }
}

std::string ToUtf8(const Text& text, LoneSurrogates loneSurrogates) {
  std::string bytes;
  bytes.reserve(text.size());
  AppendUtf8Of(text, loneSurrogates, bytes);
  return bytes;
}

}  // namespace

Text TextFromUtf8(std::string_view bytes) {
  Text text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = SequenceAt(bytes, at);
    if (sequence.length == 0) {
      // Only one byte is escaped and the scan resumes at the next: E2 82 41 gives 0xDCE2, 0xDC82
      // and then the letter A.
      text.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
      ++at;
    } else {
      AppendUtf16(text, sequence.code);
      at += sequence.length;
    }
  }
  return text;
}

std::string FileSystemBytes(const Text& text) { return ToUtf8(text, LoneSurrogates::restoreEscapedBytes); }

std::string Utf8FromText(const Text& text) { return ToUtf8(text, LoneSurrogates::replace); }

void AppendUtf8FromText(std::u16string_view text, std::string& bytes) {
  AppendUtf8Of(text, LoneSurrogates::replace, bytes);
}

bool IsAsciiText(std::u16string_view text) {
  // One plain pass over every unit, which the compiler can turn into vector
  // code; a loop that stops at the first wide unit cannot be.
  char16_t allUnits = 0;
  for (const char16_t unit : text) allUnits |= unit;
  // A bit from 0x80 up that is set in one unit survives the OR; the empty text counts as ASCII.
  return allUnits < 0x80;
}

bool AppendAsciiText(std::u16string_view text, std::string& bytes) {
  if (!IsAsciiText(text)) return false;
  const std::size_t start = bytes.size();
  bytes.resize(start + text.size());
  // Taken after the resize, which may move the buffer.
  char* out = bytes.data() + start;
  for (std::size_t at = 0; at < text.size(); ++at) out[at] = static_cast<char>(text[at]);
  return true;
}

void AppendUtf16LittleEndian(std::u16string_view text, std::string& bytes) {
  const std::size_t start = bytes.size();
  bytes.resize(start + text.size() * 2);
  char* out = bytes.data() + start;
  for (const char16_t unit : text) {
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>(unit >> 8);
  }
}

}  // namespace huestrip
