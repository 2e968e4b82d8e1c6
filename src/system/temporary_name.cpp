/*
 * Builds the names of temporary files and recognises them again, with one set of templates for
 * byte and UTF-16 names. The prefix depends on the file's name alone, so another run can match it;
 * only the suffix draws on the caller's state. The same prefix feeds both TemporaryName and
 * IsTemporaryOf, so its form has to stay stable between runs.
 */
#include "system/temporary_name.h"

#include <cstddef>

#include "text/utf_text.h"

namespace huestrip {
namespace {

constexpr std::string_view kTemporaryMark = ".huestrip-";
constexpr std::size_t kTemporarySuffixLength = 6;  // random letters and digits
constexpr std::size_t kLongestNamePart = 200;
constexpr std::size_t kHashLength = 8;
// The cut name, the "~" and the hash add up to 200 again, so a shortened name is no longer than
// the longest uncut one.
constexpr std::size_t kCutNameLength = kLongestNamePart - kHashLength - 1;  // 1: the "~"

template <typename Unit>
std::basic_string<Unit> FromAscii(std::string_view ascii) {
  return std::basic_string<Unit>(ascii.begin(), ascii.end());
}

// Where a name of UTF-8 bytes is cut at `cut` or just before, so that no
// character is split; bytes that are no UTF-8 are cut where they stand.
std::size_t CharacterCut(std::string_view name, std::size_t cut) {
  const auto isContinuation = [&](std::size_t at) { return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80; };
  if (!isContinuation(cut)) return cut;
  // A UTF-8 character has at most four bytes, so its lead is at most three back. If a three-byte
  // character starts at 190 and the cut is 191, its length 3 exceeds back = 1 and the cut moves to
  // 190.
  for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
    if (isContinuation(cut - back)) continue;
    const auto lead = static_cast<unsigned char>(name[cut - back]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length > back ? cut - back : cut;
  }
  return cut;
}

// The same for UTF-16 units: a surrogate pair stays whole.
std::size_t CharacterCut(std::u16string_view name, std::size_t cut) {
  // Both reads need 0 < cut < name.size(); PrefixOf cuts at 191, and only in names beyond 200
  // units.
  return IsLowSurrogate(name[cut]) && IsHighSurrogate(name[cut - 1]) ? cut - 1 : cut;
}

// FNV-1a over the name's bytes: UTF-8 as it is, UTF-16 low byte first.
std::uint32_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  // Where char is signed, the cast keeps bytes from 0x80 up from being sign-extended into the
  // upper bits of the hash.
  for (const char byte : name) hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
  return hash;
}
std::uint32_t NameHash(std::u16string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : name) {
    hash = (hash ^ (unit & 0xFFu)) * 16777619u;
    hash = (hash ^ (unit >> 8)) * 16777619u;
  }
  return hash;
}

template <typename Unit>
std::basic_string<Unit> PrefixOf(std::basic_string_view<Unit> name) {
  std::basic_string<Unit> prefix(1, Unit('.'));
  if (name.size() <= kLongestNamePart) return prefix.append(name).append(FromAscii<Unit>(kTemporaryMark));
  prefix.append(name.substr(0, CharacterCut(name, kCutNameLength))).push_back(Unit('~'));
  const std::uint32_t hash = NameHash(name);
  // The highest digit comes first and leading zeros are kept, so the hash fills exactly eight
  // places: 0x2a becomes 0000002a.
  for (std::size_t digit = kHashLength; digit-- > 0;)
    prefix.push_back(Unit("0123456789abcdef"[(hash >> (4 * digit)) & 0xF]));
  return prefix.append(FromAscii<Unit>(kTemporaryMark));
}

template <typename Unit>
std::basic_string<Unit> NameOf(std::basic_string_view<Unit> prefix, std::uint64_t& state) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::basic_string<Unit> name(prefix);
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of a linear congruential generator modulo 2^64 repeat after short periods, so
    // the letter comes from the upper 31 bits.
    name.push_back(Unit(kLetters[(state >> 33) % kLetters.size()]));
  }
  return name;
}

// The exact length rules out longer names that merely begin alike; the six suffix characters
// themselves are not examined.
template <typename Unit>
bool IsTemporaryNameOf(std::basic_string_view<Unit> found, std::basic_string_view<Unit> prefix) {
  return found.size() == prefix.size() + kTemporarySuffixLength && found.starts_with(prefix);
}

template <typename Unit>
bool MayBeTemporaryName(std::basic_string_view<Unit> found) {
  return found.starts_with(Unit('.')) && found.find(FromAscii<Unit>(kTemporaryMark)) != found.npos;
}

}  // namespace

std::string TemporaryPrefix(std::string_view name) { return PrefixOf(name); }
std::u16string TemporaryPrefix(std::u16string_view name) { return PrefixOf(name); }

std::string TemporaryName(std::string_view prefix, std::uint64_t& state) { return NameOf(prefix, state); }
std::u16string TemporaryName(std::u16string_view prefix, std::uint64_t& state) { return NameOf(prefix, state); }

bool IsTemporaryOf(std::string_view found, std::string_view prefix) { return IsTemporaryNameOf(found, prefix); }
bool IsTemporaryOf(std::u16string_view found, std::u16string_view prefix) { return IsTemporaryNameOf(found, prefix); }

bool MayBeTemporary(std::string_view found) { return MayBeTemporaryName(found); }
bool MayBeTemporary(std::u16string_view found) { return MayBeTemporaryName(found); }

}  // namespace huestrip
