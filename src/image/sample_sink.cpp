/*
 * Keeps one row or one column of a picture while a decoder delivers it. Allocate has to succeed
 * before a row or pixel arrives, since it makes both the kept line and the scratch row. Decoders
 * then write through RowBuffer and RowDone, or through Put, and TakeStore comes last because it
 * moves the kept line out.
 */
#include <cstring>

#include "image/decoder.h"

namespace huestrip {

bool SampleSink::Allocate() {
  kept_ = MakePixelMemory(line_ == SampleLine::row ? width_ : height_, bytesPerPixel_);
  scratch_ = MakePixelMemory(width_, bytesPerPixel_);
  return kept_ && scratch_;
}

std::byte* SampleSink::KeptPixel(std::int64_t x, std::int64_t y) {
  return kept_.get() + (line_ == SampleLine::row ? x : y) * bytesPerPixel_;
}

std::byte* SampleSink::RowBuffer(std::int64_t y) {
  // The chosen row is decoded straight into the kept memory, so RowDone has nothing to copy; the
  // other rows overwrite one another in the scratch.
  if (line_ == SampleLine::row) return y == index_ ? kept_.get() : scratch_.get();
  // An interlaced picture fills a row in passes; each pass must find the
  // sampled pixel as the passes before it left it.
  std::memcpy(scratch_.get() + index_ * bytesPerPixel_, KeptPixel(index_, y), static_cast<std::size_t>(bytesPerPixel_));
  return scratch_.get();
}

void SampleSink::RowDone(std::int64_t y) {
  if (line_ == SampleLine::column) {
    std::memcpy(KeptPixel(index_, y), scratch_.get() + index_ * bytesPerPixel_,
                static_cast<std::size_t>(bytesPerPixel_));
  }
  if (progress_ != nullptr) progress_->RowsDecoded(++rowsDone_, height_ * passes_);
}

void SampleSink::Put(std::int64_t x, std::int64_t y, const std::byte* pixel) {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return;
  if ((line_ == SampleLine::row ? y : x) != index_) return;
  std::memcpy(KeptPixel(x, y), pixel, static_cast<std::size_t>(bytesPerPixel_));
}

PixelStore SampleSink::TakeStore() { return PixelStore{std::move(kept_), line_, index_, bytesPerPixel_}; }

}  // namespace huestrip
