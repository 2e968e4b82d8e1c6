#include "platform/cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "text/utf_text.h"

namespace huestrip {
namespace {

// A terminal that keeps what was written to it, and a clock the test moves.
class RecordingScreen final : public ProgressScreen {
 public:
  void WritePiece(const Text& text) override {
    pieces.push_back(text);
    writtenAt.push_back(now);
  }
  std::int64_t Milliseconds() override { return now; }

  std::int64_t now = 5000;
  std::vector<Text> pieces;
  std::vector<std::int64_t> writtenAt;
};

// What a terminal shows after the pieces: a carriage return goes back to the
// start of the one line, and characters overwrite it.
std::string Shown(const std::vector<Text>& pieces) {
  std::u16string shown;
  std::size_t at = 0;
  for (const Text& piece : pieces) {
    for (const char16_t unit : piece) {
      if (unit == u'\r') {
        at = 0;
        continue;
      }
      if (at < shown.size()) shown[at] = unit;
      else shown.push_back(unit);
      ++at;
    }
  }
  while (!shown.empty() && shown.back() == u' ') shown.pop_back();
  return Utf8FromText(shown);
}

TEST(TerminalProgress, NothingWithinTheFirstSecond) {
  RecordingScreen screen;
  {
    TerminalProgress progress(u"sky.png", &screen);
    for (std::int64_t row = 0; row < 1000; ++row) {
      screen.now = 5000 + row;  // 999 ms at the last row
      progress.RowsDecoded(row + 1, 1000);
    }
    progress.Fitting();
  }
  EXPECT_TRUE(screen.pieces.empty());
}

TEST(TerminalProgress, RowsThenTheFitThenNothingLeft) {
  RecordingScreen screen;
  TerminalProgress progress(u"sky.png", &screen);
  screen.now += 1000;
  progress.RowsDecoded(420, 1000);
  EXPECT_EQ(Shown(screen.pieces), "huestrip-cli: sky.png: 42% of the rows decoded");
  screen.now += 100;
  progress.RowsDecoded(1000, 1000);
  EXPECT_EQ(Shown(screen.pieces), "huestrip-cli: sky.png: 100% of the rows decoded");
  progress.Fitting();  // at once, though no 100 ms have passed
  EXPECT_EQ(Shown(screen.pieces), "huestrip-cli: sky.png: fitting the colour map");
  progress.Clear();
  EXPECT_EQ(Shown(screen.pieces), "");
  EXPECT_EQ(screen.pieces.back().back(), u'\r') << "the cursor goes back to the start of the cleared line";
  const std::size_t pieces = screen.pieces.size();
  progress.Clear();
  EXPECT_EQ(screen.pieces.size(), pieces) << "a cleared line is not cleared again";
}

TEST(TerminalProgress, AtMostTenTimesASecond) {
  RecordingScreen screen;
  TerminalProgress progress(u"wide.png", &screen);
  const std::int64_t rows = 8000;
  for (std::int64_t row = 0; row < rows; ++row) {
    screen.now = 5000 + row / 2;  // 4 s in all
    progress.RowsDecoded(row + 1, rows);
  }
  ASSERT_GE(screen.pieces.size(), 2u);
  for (std::size_t i = 1; i < screen.writtenAt.size(); ++i)
    EXPECT_GE(screen.writtenAt[i] - screen.writtenAt[i - 1], 100) << "piece " << i;
  EXPECT_GE(screen.pieces.size(), 29u) << "the 3 s after the first second give a redraw every 100 ms";
  // The last redraw, at 8.9 s, found row 7801 of 8000.
  EXPECT_EQ(Shown(screen.pieces), "huestrip-cli: wide.png: 97% of the rows decoded");
}

TEST(TerminalProgress, TheDestructorClearsTheLine) {
  RecordingScreen screen;
  {
    TerminalProgress progress(u"sky.png", &screen);
    screen.now += 2000;
    progress.Fitting();
  }
  ASSERT_EQ(screen.pieces.size(), 2u);
  EXPECT_EQ(Shown(screen.pieces), "");
}

// A long name keeps its end, and the line stays within 80 columns, so that
// the carriage return finds its start.
TEST(TerminalProgress, LongNamesKeepTheirEnd) {
  RecordingScreen screen;
  const Text folder(200, u'd');
  TerminalProgress progress(u"/" + folder + u"/evening.png", &screen);
  screen.now += 1000;
  progress.RowsDecoded(1, 2);
  const std::string shown = Shown(screen.pieces);
  EXPECT_LE(shown.size(), 79u);
  EXPECT_EQ(shown.substr(0, 17), "huestrip-cli: ...");
  EXPECT_NE(shown.find("dd/evening.png: 50% of the rows decoded"), std::string::npos) << shown;
}

}  // namespace
}  // namespace huestrip
