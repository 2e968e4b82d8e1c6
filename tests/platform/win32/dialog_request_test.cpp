/*
 * Checks how texts are made ready for the Windows dialogs: a filter with bars becomes a
 * zero-separated list, a default file is split into folder and name, and a long message is cut.
 * Each test compares the results for fixed inputs, so no dialog opens and the tests share no
 * state.
 */
#include "platform/win32/dialog_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huestrip {
namespace {

// Copies by iterators, so zeros inside the text count as units; the literals passed in need their
// s suffix, or they would end at the first zero.
std::vector<wchar_t> Units(const std::wstring& text) { return std::vector<wchar_t>(text.begin(), text.end()); }

TEST(DialogFilterUnits, BarsBecomeZerosAndTwoZerosEndTheList) {
  using namespace std::string_literals;
  EXPECT_EQ(DialogFilterUnits(u"png (*.png)|*.png"), Units(L"png (*.png)\0*.png\0\0\0"s));
  EXPECT_EQ(DialogFilterUnits(u"png|*.png|bmp|*.png;*.bmp"), Units(L"png\0*.png\0bmp\0*.png;*.bmp\0\0\0"s));
  // The closing bar becomes a zero of its own, so four follow the pattern instead of three.
  EXPECT_EQ(DialogFilterUnits(u"png|*.png|"), Units(L"png\0*.png\0\0\0\0"s));
  EXPECT_EQ(DialogFilterUnits(u""), Units(L"\0\0\0"s));
}

TEST(PresetFromDefaultFile, SplitsAtTheLastBackslash) {
  const std::wstring longName(300, L'n');
  const struct {
    Text defaultFile;
    // No value for an empty default file, but an empty string for a name without a folder.
    std::optional<std::wstring> folder;
    std::wstring name;
  } cases[] = {
      {u"", std::nullopt, L""},
      {u"C:\\pov\\maps\\sunset.png", L"C:\\pov\\maps", L"sunset.png"},
      {u"\\\\server\\share\\sunset.png", L"\\\\server\\share", L"sunset.png"},
      // No folder part: the whole text is the name, the folder is empty.
      {u"sunset.png", L"", L"sunset.png"},
      // A backslash in first position does not split, and a name holding
      // one is no valid name.
      {u"\\sunset.png", L"", L""},
      {u"C:/pov/sunset.png", L"", L""},
      // The folder stays even when the name is refused.
      {u"C:\\pov\\", L"C:\\pov", L""},
      {u"C:\\pov\\what?.png", L"C:\\pov", L""},
      {u"C:\\pov\\a\tb.png", L"C:\\pov", L""},
      {u"C:\\pov\\" + Text(longName.begin(), longName.end()), L"C:\\pov", longName.substr(0, 259)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.defaultFile.begin(), c.defaultFile.end()));
    const DialogPreset preset = PresetFromDefaultFile(c.defaultFile);
    EXPECT_EQ(preset.initialFolder, c.folder);
    EXPECT_EQ(preset.name, c.name);
  }
}

TEST(MessageTextShown, LongTextsShowTheirFirst65534Units) {
  const struct {
    std::size_t length;
    std::size_t shown;
  } cases[] = {{0, 0}, {1, 1}, {65534, 65534}, {65535, 65535}, {65536, 65534}, {200000, 65534}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Text text(c.length, u'a');
    // Marks the end: at 65535 units the z must survive, at 65536 the last two units go and the z
    // with them. Calling back() on an empty text is undefined, hence the guard.
    if (c.length > 0) text.back() = u'z';
    const std::wstring shown = MessageTextShown(text);
    EXPECT_EQ(shown.size(), c.shown);
    EXPECT_EQ(shown, std::wstring(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(c.shown)));
  }
}

}  // namespace
}  // namespace huestrip
