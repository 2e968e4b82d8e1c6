#pragma once

// The one line that huestrip-cli keeps on a terminal while a picture takes
// long: the picture, the share of its rows decoded, then the fit. It appears
// only after the picture has taken a second, is redrawn at most ten times a
// second, and is cleared before anything else is written, so that what the
// terminal keeps is exactly what a file or a pipe gets.

#include <cstdint>

#include "app/export_progress.h"
#include "text/text.h"

namespace huestrip {

// Standard error when it is a terminal, and a steady clock.
class ProgressScreen {
 public:
  virtual ~ProgressScreen() = default;
  // Writes the text to standard error as it is, with no line end.
  virtual void WritePiece(const Text& text) = 0;
  virtual std::int64_t Milliseconds() = 0;
};

class TerminalProgress final : public ExportProgress {
 public:
  // `screen` may be null: then nothing is ever drawn.
  TerminalProgress(const Text& picture, ProgressScreen* screen);
  ~TerminalProgress() override { Clear(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void RowsDecoded(std::int64_t done, std::int64_t total) override;
  void Fitting() override;

  // Takes the line off the terminal, if it is on it.
  void Clear();

 private:
  void Show(const Text& state);

  Text picture_;
  ProgressScreen* screen_;
  std::int64_t started_ = 0;
  std::int64_t drawnAt_ = 0;
  std::size_t drawnLength_ = 0;  // units on the terminal; 0 when nothing is drawn
  Text drawnState_;
};

}  // namespace huestrip
