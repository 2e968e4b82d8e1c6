#include "platform/cli/terminal_progress.h"

#include <algorithm>

#include "text/number_text.h"

namespace huestrip {
namespace {

const Text kProgram = u"huestrip-cli: ";
// A picture done within a second never shows a line.
constexpr std::int64_t kFirstShownAfter = 1000;
constexpr std::int64_t kRedrawInterval = 100;
// The line stays within a terminal of 80 columns, so that a carriage return
// goes back to its start.
constexpr std::size_t kLongestProgress = 79;

}  // namespace

TerminalProgress::TerminalProgress(const Text& picture, ProgressScreen* screen)
    : picture_(picture), screen_(screen), started_(screen != nullptr ? screen->Milliseconds() : 0) {}

void TerminalProgress::RowsDecoded(std::int64_t done, std::int64_t total) {
  if (screen_ == nullptr || total <= 0) return;
  const std::int64_t now = screen_->Milliseconds();
  if (now - started_ < kFirstShownAfter) return;
  if (drawnLength_ > 0 && now - drawnAt_ < kRedrawInterval) return;
  const std::int64_t percent = std::clamp<std::int64_t>(done, 0, total) * 100 / total;
  Show(FormatInteger(percent) + u"% of the rows decoded");
}

// The fit gives no news until it ends, so its line goes up at once rather
// than wait for a redraw that would not come.
void TerminalProgress::Fitting() {
  if (screen_ == nullptr || screen_->Milliseconds() - started_ < kFirstShownAfter) return;
  Show(u"fitting the colour map");
}

void TerminalProgress::Show(const Text& state) {
  if (drawnLength_ > 0 && state == drawnState_) return;
  // The end of a long path says most about it.
  const std::size_t room = kLongestProgress - std::min(kLongestProgress, kProgram.size() + 2 + state.size());
  // Pieces are appended in place: GCC 12 warns, wrongly, about a literal
  // joined to a string in release builds.
  Text piece(1, u'\r');
  piece += kProgram;
  if (picture_.size() <= room) {
    piece += picture_;
  } else if (room > 3) {
    piece += u"...";
    piece.append(picture_, picture_.size() - (room - 3));
  }
  piece += u": ";
  piece += state;
  const std::size_t length = piece.size() - 1;
  if (length < drawnLength_) piece.append(drawnLength_ - length, u' ');
  screen_->WritePiece(piece);
  drawnLength_ = std::max(drawnLength_, length);
  drawnAt_ = screen_->Milliseconds();
  drawnState_ = state;
}

void TerminalProgress::Clear() {
  if (drawnLength_ == 0) return;
  Text blank(drawnLength_ + 2, u' ');
  blank.front() = u'\r';
  blank.back() = u'\r';
  screen_->WritePiece(blank);
  drawnLength_ = 0;
}

}  // namespace huestrip
