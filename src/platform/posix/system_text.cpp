// The user's narrow encoding on POSIX systems: the character set of the locale
// that start-up selected, reached through iconv with transliteration.

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "system/system_text.h"
#include "text/utf_text.h"

namespace huestrip {
namespace {

// One converter for the locale's character set, opened on first use and kept:
// every line of every file goes through here.
class NarrowConverter {
 public:
  NarrowConverter() {
    codeset_ = nl_langinfo(CODESET);
    utf8_ = codeset_ == "UTF-8" || codeset_ == "utf8";
    if (!utf8_) converter_ = iconv_open((codeset_ + "//TRANSLIT").c_str(), "UTF-16LE");
  }
  ~NarrowConverter() {
    if (converter_ != kNoConverter) iconv_close(converter_);
  }
  NarrowConverter(const NarrowConverter&) = delete;
  NarrowConverter& operator=(const NarrowConverter&) = delete;

  // Appends the text's bytes to `out`; false when there is no converter or
  // it fails, and then `out` holds a part of them.
  bool Convert(const Text& text, std::string& out) {
    // A unit U+DC80..U+DCFF stands for a byte of a file name that was not
    // UTF-8; it goes back as that byte, so a path written into a file names
    // the same file.
    if (utf8_) {
      out += FileSystemBytes(text);
      return true;
    }
    if (converter_ == kNoConverter) return false;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = start;
      while (end < text.size() && !IsEscapedByte(text, end)) end += UnitsOfCharacter(text, end);
      if (end > start && !ConvertRun(std::u16string_view(text).substr(start, end - start), out)) return false;
      if (end < text.size()) {
        out.push_back(static_cast<char>(text[end] - 0xDC00));
        ++end;
      }
      start = end;
    }
    return true;
  }

 private:
  static inline const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

  static bool IsEscapedByte(const Text& text, std::size_t at) {
    if (text[at] < 0xDC80 || text[at] > 0xDCFF) return false;
    return at == 0 || !IsHighSurrogate(text[at - 1]);
  }

  static std::size_t UnitsOfCharacter(const Text& text, std::size_t at) {
    return IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]) ? 2 : 1;
  }

  bool ConvertRun(std::u16string_view run, std::string& out) {
    input_.clear();
    AppendUtf16LittleEndian(run, input_);
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    char* in = input_.data();
    std::size_t inLeft = input_.size();
    char chunk[256];
    while (inLeft > 0) {
      char* outPos = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t result = iconv(converter_, &in, &inLeft, &outPos, &outLeft);
      out.append(chunk, static_cast<std::size_t>(outPos - chunk));
      if (result != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (errno != EILSEQ && errno != EINVAL) return false;
      // A character the character set cannot hold, not even by
      // transliteration, or a lone surrogate: one question mark for it.
      const std::size_t skip = IsPairAt(in, inLeft) ? 4 : 2;
      out.push_back('?');
      in += std::min(skip, inLeft);
      inLeft -= std::min(skip, inLeft);
    }
    char* outPos = chunk;
    std::size_t outLeft = sizeof chunk;
    iconv(converter_, nullptr, nullptr, &outPos, &outLeft);
    out.append(chunk, static_cast<std::size_t>(outPos - chunk));
    return true;
  }

  static char16_t UnitAt(const char* bytes) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8);
  }

  static bool IsPairAt(const char* bytes, std::size_t left) {
    return left >= 4 && IsHighSurrogate(UnitAt(bytes)) && IsLowSurrogate(UnitAt(bytes + 2));
  }

  std::string codeset_;
  std::string input_;  // the run as UTF-16LE, kept for the next one
  bool utf8_ = false;
  iconv_t converter_ = kNoConverter;
};

}  // namespace

// A file name is bytes: the text gives back the bytes it was read from.
bool AppendFileNameText(const Text& text, std::string& bytes) {
  bytes += FileSystemBytes(text);
  return true;
}

bool AppendNarrowSystemText(const Text& text, std::string& bytes) {
  // ASCII is the same bytes in every narrow character set a locale can have,
  // and nearly every line is ASCII.
  if (AppendAsciiText(text, bytes)) return true;
  static NarrowConverter converter;
  const std::size_t start = bytes.size();
  if (converter.Convert(text, bytes)) return true;
  bytes.resize(start);
  return false;
}

}  // namespace huestrip
