#include "platform/gtk/dialog_texts.h"

#include <gtest/gtest.h>

namespace huestrip {
namespace {

TEST(SplitFilter, PairsEndAtTheFirstEmptyPart) {
  const struct {
    const char16_t* filter;
    std::vector<FilterPair> pairs;
  } cases[] = {
      {u"png (*.png)|*.png", {{u"png (*.png)", {u"*.png"}}}},
      {u"png|*.png|bmp|*.bmp", {{u"png", {u"*.png"}}, {u"bmp", {u"*.bmp"}}}},
      {u"pictures|*.png;*.bmp;;*.ico", {{u"pictures", {u"*.png", u"*.bmp", u"*.ico"}}}},
      // A description without its pattern is no entry.
      {u"png|*.png|bmp", {{u"png", {u"*.png"}}}},
      {u"png|*.png|", {{u"png", {u"*.png"}}}},
      // Two bars in a row end the list, like the double zero they become.
      {u"png|*.png||bmp|*.bmp", {{u"png", {u"*.png"}}}},
      {u"|*.png|bmp|*.bmp", {}},
      {u"png||bmp|*.bmp", {}},
      {u"png", {}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::u16string_view(c.filter).size());
    const std::vector<FilterPair> pairs = SplitFilter(c.filter);
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (std::size_t at = 0; at < pairs.size(); ++at) {
      EXPECT_EQ(pairs[at].description, c.pairs[at].description);
      EXPECT_EQ(pairs[at].patterns, c.pairs[at].patterns);
    }
  }
}

TEST(SelectedFilter, OutOfRangeSelectsTheFirst) {
  EXPECT_EQ(SelectedFilter(1, 0), 0u);
  EXPECT_EQ(SelectedFilter(3, 2), 2u);
  EXPECT_EQ(SelectedFilter(3, 3), 0u);
  EXPECT_EQ(SelectedFilter(3, -1), 0u);
  EXPECT_EQ(SelectedFilter(0, 0), 0u);
}

TEST(CaseBlindPattern, LettersMatchEitherCase) {
  EXPECT_EQ(CaseBlindPattern(u"*.png"), u"*.[pP][nN][gG]");
  EXPECT_EQ(CaseBlindPattern(u"*.PNG"), u"*.[Pp][Nn][Gg]");
  EXPECT_EQ(CaseBlindPattern(u"*"), u"*");
  EXPECT_EQ(CaseBlindPattern(u"a?_1.*"), u"[aA]?_1.*");
  // Bracket expressions and letters beyond ASCII stay as they are.
  EXPECT_EQ(CaseBlindPattern(u"*.[pj]ng"), u"*.[pj][nN][gG]");
  EXPECT_EQ(CaseBlindPattern(u"ä*.tga"), u"ä*.[tT][gG][aA]");
  EXPECT_EQ(CaseBlindPattern(u""), u"");
}

TEST(PresetFromDefaultFile, FolderAndName) {
  const struct {
    const char16_t* defaultFile;
    std::optional<Text> folder;
    const char16_t* name;
  } cases[] = {
      {u"/home/ann/maps/sunset.png", u"/home/ann/maps", u"sunset.png"},
      {u"maps/sunset.png", u"maps", u"sunset.png"},
      {u"/sunset.png", u"/", u"sunset.png"},
      {u"sunset.png", std::nullopt, u"sunset.png"},
      {u"/home/ann/maps/", u"/home/ann/maps", u""},
      {u"/", u"/", u""},
      // A name that is not a valid file name presets the folder only.
      {u"/home/ann/a:b.png", u"/home/ann", u""},
      {u"/home/ann/a*.png", u"/home/ann", u""},
      {u"/home/ann/a\tb.png", u"/home/ann", u""},
      {u"/home/ann/a\\b.png", u"/home/ann", u""},
      {u"what?", std::nullopt, u""},
      {u"/home/ann/färg.png", u"/home/ann", u"färg.png"},
  };
  for (const auto& c : cases) {
    const ChooserPreset preset = PresetFromDefaultFile(c.defaultFile);
    EXPECT_EQ(preset.folder, c.folder) << std::u16string_view(c.defaultFile).size();
    EXPECT_EQ(preset.name, c.name) << std::u16string_view(c.defaultFile).size();
  }
}

TEST(PresetFromDefaultFile, LongNamesAreCut) {
  const Text name259(259, u'n');
  EXPECT_EQ(PresetFromDefaultFile(u"/maps/" + name259).name, name259);
  EXPECT_EQ(PresetFromDefaultFile(u"/maps/" + name259 + u"x").name, name259);
  // The cut comes before the check, so what lies beyond it does not count.
  EXPECT_EQ(PresetFromDefaultFile(name259 + u"?").name, name259);
}

TEST(MessageTextShown, LongTextsAreCut) {
  const Text limit(kLongestMessageText, u'a');
  EXPECT_EQ(MessageTextShown(limit), limit);
  EXPECT_EQ(MessageTextShown(limit + u"b"), Text(kLongestMessageText - 1, u'a'));
  EXPECT_EQ(MessageTextShown(limit + Text(1000, u'b')), Text(kLongestMessageText - 1, u'a'));
  // The cut falls between CR and LF: no stray break is left at the end.
  EXPECT_EQ(MessageTextShown(Text(kLongestMessageText - 2, u'a') + u"\r\nb"), Text(kLongestMessageText - 2, u'a'));
  // The limit counts the text as given, before its breaks are changed.
  EXPECT_EQ(MessageTextShown(Text(kLongestMessageText - 3, u'a') + u"\r\nb"),
            Text(kLongestMessageText - 3, u'a') + u"\nb");
}

TEST(MessageTextShown, CarriageReturnsBreakTheText) {
  EXPECT_EQ(MessageTextShown(u"color map :  sky_cm.inc created \rmap array :  sky.inc created \r"),
            u"color map :  sky_cm.inc created \nmap array :  sky.inc created ");
  EXPECT_EQ(MessageTextShown(u"a\r\nb\nc\r\rd"), u"a\nb\nc\n\nd");
  EXPECT_EQ(MessageTextShown(u"\ra\r\r\n\n"), u"\na");
  EXPECT_EQ(MessageTextShown(u"\r"), u"");
  EXPECT_EQ(MessageTextShown(u""), u"");
}

}  // namespace
}  // namespace huestrip
