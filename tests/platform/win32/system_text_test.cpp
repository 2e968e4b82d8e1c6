#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "system/system_text.h"

namespace huestrip {
namespace {

TEST(NarrowSystemText, AsciiIsTheSameBytesInEveryCodePage) {
  EXPECT_EQ(NarrowSystemText(u""), "");
  EXPECT_EQ(NarrowSystemText(u"#include \"C:\\pov\\a_cm.inc\""), "#include \"C:\\pov\\a_cm.inc\"");
  const Text controls = {u'\t', u'\r', u'\n', u'\x7f', u'~'};
  EXPECT_EQ(NarrowSystemText(controls), "\t\r\n\x7f~");
}

// The Western code page, the one of English, German, French and Spanish
// systems: its own characters, the system's best fit, and "?" for the rest.
TEST(NarrowSystemText, WesternCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the active code page is " << GetACP() << ", not 1252";
  const struct {
    Text text;
    std::string bytes;
  } cases[] = {
      {u"D\u00E4mmerung", "D\xE4mmerung"},
      {u"\u00C0\u00FF", "\xC0\xFF"},
      {u"\u20AC 5", "\x80 5"},
      {u"\u2019s", "\x92s"},
      // Best fit: a letter with a mark the code page lacks loses the mark.
      {u"\u0100", "A"},
      {u"\u65E5\u6CA1", "??"},
      {u"a\u65E5b", "a?b"},
      // A lone surrogate is no character at all.
      {Text(u"x") + char16_t(0xD800) + u"y", "x?y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(NarrowSystemText(c.text), std::optional<std::string>(c.bytes));
  }
}

}  // namespace
}  // namespace huestrip
