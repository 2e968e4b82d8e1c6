#include "text/utf_text.h"

#include <gtest/gtest.h>

#include <string>

namespace huestrip {
namespace {

TEST(UtfText, WellFormedUtf8BecomesItsCharacters) {
  EXPECT_EQ(TextFromUtf8("sky.png"), u"sky.png");
  EXPECT_EQ(TextFromUtf8("D\xC3\xA4mmerung"), u"D\u00E4mmerung");
  EXPECT_EQ(TextFromUtf8("\xE2\x82\xAC"), u"\u20AC");
  EXPECT_EQ(TextFromUtf8("\xF0\x9F\x8C\x88"), u"\U0001F308");
  EXPECT_EQ(Utf8FromText(u"D\u00E4mmerung \U0001F308"), "D\xC3\xA4mmerung \xF0\x9F\x8C\x88");
}

// A file name is bytes; whatever they are, they must come back unchanged, or
// the output files would be made under other names.
TEST(UtfText, FileNameBytesSurviveTheRoundTrip) {
  const std::string names[] = {
      "caf\xE9.png",            // Latin-1, not UTF-8
      "\xC3",                   // cut sequence
      "\xC0\xAF",               // overlong slash
      "\xED\xA0\x80",           // encoded surrogate
      "\xF4\x90\x80\x80",       // above U+10FFFF
      "\xFF\xFE\x80 end",       // bytes that never start a sequence
      "ok\xE2\x82",             // cut three-byte sequence at the end
      "\xE2\x82\xAC\xE2\x82",   // a whole one, then a cut one
  };
  for (const std::string& name : names) {
    const Text text = TextFromUtf8(name);
    EXPECT_EQ(FileSystemBytes(text), name) << testing::PrintToString(name);
  }
  EXPECT_EQ(TextFromUtf8("caf\xE9"), Text(u"caf") + char16_t{0xDCE9});
}

TEST(UtfText, LoneSurrogatesInFileContents) {
  const Text escaped = Text(u"a") + char16_t{0xDCE9};
  EXPECT_EQ(Utf8FromText(escaped), "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf8FromText(Text(1, char16_t{0xD800})), "\xEF\xBF\xBD");
  EXPECT_EQ(FileSystemBytes(Text(1, char16_t{0xD800})), "\xEF\xBF\xBD");
}

TEST(UtfText, AsciiTest) {
  EXPECT_TRUE(IsAsciiText(u"/home/ann/sky_cm.inc"));
  EXPECT_TRUE(IsAsciiText(u""));
  EXPECT_FALSE(IsAsciiText(u"/home/ann/D\u00E4mmerung_cm.inc"));
}

}  // namespace
}  // namespace huestrip
