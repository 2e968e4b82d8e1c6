#include "system/temporary_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace huestrip {
namespace {

std::string Repeated(char byte, std::size_t count) { return std::string(count, byte); }
std::u16string Units(char byte, std::size_t count) { return std::u16string(count, char16_t(byte)); }

// A temporary's name begins with a dot, as a hidden file's does.
template <typename Name>
Name Hidden(const Name& kept) {
  Name name(1, '.');
  return name += kept;
}

// POSIX names are bytes. The hashes are FNV-1a of the whole name, worked
// out apart from this code.
TEST(TemporaryPrefix, OfUtf8Names) {
  const struct {
    std::string name;
    std::string prefix;
    const char* why;
  } cases[] = {
      {"sky.inc", ".sky.inc.huestrip-", "a short name is kept whole"},
      {"", "..huestrip-", "the empty name"},
      {Repeated('n', 200), Hidden(Repeated('n', 200)) + ".huestrip-", "200 bytes are kept whole"},
      {Repeated('n', 201), Hidden(Repeated('n', 191)) + "~a8569a51.huestrip-", "201 bytes are cut after 191"},
      {Repeated('a', 190) + "\xC3\xA9" + Repeated('a', 20), Hidden(Repeated('a', 190)) + "~e830110f.huestrip-",
       "the cut would split an e with acute accent: it goes before it"},
      {Repeated('a', 189) + "\xF0\x9D\x84\x9E" + Repeated('a', 20), Hidden(Repeated('a', 189)) + "~6a7b8e29.huestrip-",
       "the cut would split a four-byte character after its first three"},
      {Repeated('a', 191) + "\xC3\xA9" + Repeated('a', 20), Hidden(Repeated('a', 191)) + "~76b5c28e.huestrip-",
       "a character that begins at the cut is not split"},
      {Repeated('a', 191) + Repeated('\x80', 20), Hidden(Repeated('a', 191)) + "~aa4d9246.huestrip-",
       "bytes that are no UTF-8 are cut where they stand"},
  };
  for (const auto& c : cases) EXPECT_EQ(TemporaryPrefix(c.name), c.prefix) << c.why;
}

// Windows names are UTF-16 units; the hash is of their bytes, low first.
TEST(TemporaryPrefix, OfUtf16Names) {
  const std::u16string clef = u"\U0001D11E";  // a surrogate pair
  const struct {
    std::u16string name;
    std::u16string prefix;
    const char* why;
  } cases[] = {
      {u"sky.inc", u".sky.inc.huestrip-", "a short name is kept whole"},
      {Units('n', 200), Hidden(Units('n', 200)) + u".huestrip-", "200 units are kept whole"},
      {Units('n', 201), Hidden(Units('n', 191)) + u"~7ffee2e3.huestrip-", "201 units are cut after 191"},
      {Units('a', 190) + clef + Units('a', 20), Hidden(Units('a', 190)) + u"~b32bf668.huestrip-",
       "the cut would split a surrogate pair: it goes before it"},
      {Units('a', 191) + clef + Units('a', 20), Hidden(Units('a', 191)) + u"~ed343515.huestrip-",
       "a pair that begins at the cut is not split"},
  };
  for (const auto& c : cases) EXPECT_EQ(TemporaryPrefix(c.name), c.prefix) << c.why;
}

// However long the name, a temporary's name fits a folder of 255-unit names.
TEST(TemporaryName, FitsAFolderOfTheLongestNames) {
  std::uint64_t state = 1;
  for (const std::size_t length : {1, 200, 201, 238, 239, 255}) {
    EXPECT_LE(TemporaryName(TemporaryPrefix(Repeated('n', length)), state).size(), 217u) << length;
    EXPECT_LE(TemporaryName(TemporaryPrefix(Units('n', length)), state).size(), 217u) << length;
  }
  const std::string eAcute = "\xC3\xA9";
  std::string accented;
  while (accented.size() < 254) accented += eAcute;
  EXPECT_LE(TemporaryName(TemporaryPrefix(accented), state).size(), 217u);
}

// The names the maker gives are those the clean-up recognises: a temporary
// of this file, and one of some file, with six letters or digits after the
// prefix; each name a new one.
TEST(TemporaryName, IsRecognisedByTheCleanUp) {
  std::uint64_t state = 12345;
  for (const std::string& name : {std::string("sky.inc"), Repeated('n', 240)}) {
    const std::string prefix = TemporaryPrefix(name);
    std::set<std::string> made;
    for (int i = 0; i < 100; ++i) {
      const std::string temporary = TemporaryName(prefix, state);
      EXPECT_TRUE(IsTemporaryOf(temporary, prefix)) << temporary;
      EXPECT_TRUE(MayBeTemporary(temporary)) << temporary;
      EXPECT_FALSE(IsTemporaryOf(temporary, TemporaryPrefix(name + "x"))) << temporary;
      for (const char letter : temporary.substr(prefix.size()))
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(letter))) << temporary;
      made.insert(temporary);
    }
    EXPECT_GT(made.size(), 95u) << "the suffixes repeat";
  }
  const std::u16string prefix = TemporaryPrefix(u"sky.inc");
  const std::u16string temporary = TemporaryName(prefix, state);
  EXPECT_TRUE(IsTemporaryOf(temporary, prefix));
  EXPECT_TRUE(MayBeTemporary(temporary));
}

TEST(IsTemporaryOf, KnowsNamesThatAreNotTemporaries) {
  const std::string prefix = TemporaryPrefix("sky.inc");
  const struct {
    std::string found;
    bool temporary;
    bool mayBe;
  } cases[] = {
      {".sky.inc.huestrip-Ab12Cd", true, true},
      {".sky.inc.huestrip-long-suffix", false, true},  // another length: not ours
      {".sky.inc.huestrip-Ab12C", false, true},
      {".other.inc.huestrip-abcdef", false, true},      // another file's
      {".sky.inc.huestrip-", false, true},
      {"sky.inc", false, false},
      {".sky.inc", false, false},
      {"sky.inc.huestrip-Ab12Cd", false, false},        // no leading dot
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTemporaryOf(c.found, prefix), c.temporary) << c.found;
    EXPECT_EQ(MayBeTemporary(c.found), c.mayBe) << c.found;
    const std::u16string units(c.found.begin(), c.found.end());
    EXPECT_EQ(IsTemporaryOf(units, TemporaryPrefix(u"sky.inc")), c.temporary) << c.found;
    EXPECT_EQ(MayBeTemporary(units), c.mayBe) << c.found;
  }
}

}  // namespace
}  // namespace huestrip
