/*
 * Keeps one row or one column of a picture while a decoder delivers all of it, so memory grows
 * with the sides and not with the area. Begin comes first: it fixes the line's index and sizes
 * both buffers. The decoder then fills the memory RowBuffer gives and calls RowDone for each row,
 * or sets single pixels with Put. TakeLine turns the kept bytes into channel values and empties
 * the buffers, so Begin is needed before more rows.
 */
#include "image/line_sink.h"

#include <cstring>
#include <new>

namespace huestrip {
namespace {

// Room for `count` pixels of the layout, zero-filled; false when the count is
// out of range or the memory cannot be had.
bool MakeRoom(std::vector<std::byte>& room, std::int64_t count, const PixelLayout& layout) {
  const auto bytesPerPixel = static_cast<std::uint64_t>(layout.BytesPerPixel());
  // The division keeps the product below within range; the layout must have a pixel size above
  // zero.
  if (count <= 0 || static_cast<std::uint64_t>(count) > room.max_size() / bytesPerPixel) return false;
  try {
    room.assign(static_cast<std::size_t>(static_cast<std::uint64_t>(count) * bytesPerPixel), std::byte{0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

LoadProblem LineSink::Begin(const PixelLayout& layout) {
  layout_ = layout;
  const bool row = choice_.line == SampleLine::row;
  index_ = ChosenLineIndex(choice_, layout.width, layout.height);
  // The number of lines to choose from: for a picture of 640 x 480, rows 0 to 479 or columns 0 to
  // 639.
  const std::int64_t across = row ? layout.height : layout.width;
  if (index_ < 0 || index_ >= across) return LoadProblem::outsidePicture;
  // In that picture a kept row has 640 pixels and a kept column 480. The scratch row is always
  // full width, as decoders write whole rows.
  if (!MakeRoom(kept_, row ? layout.width : layout.height, layout) || !MakeRoom(scratch_, layout.width, layout))
    return LoadProblem::tooLarge;
  return LoadProblem::none;
}

std::byte* LineSink::KeptPixel(std::int64_t x, std::int64_t y) {
  return kept_.data() + (choice_.line == SampleLine::row ? x : y) * layout_.BytesPerPixel();
}

std::byte* LineSink::RowBuffer(std::int64_t y) {
  // The sampled row is decoded straight into kept_, so later passes find it intact. All other rows
  // share scratch_ and overwrite one another.
  if (choice_.line == SampleLine::row) return y == index_ ? kept_.data() : scratch_.data();
  // An interlaced picture fills a row in passes; each pass must find the
  // sampled pixel as the passes before it left it.
  const int bytes = layout_.BytesPerPixel();
  std::memcpy(scratch_.data() + index_ * bytes, KeptPixel(index_, y), static_cast<std::size_t>(bytes));
  return scratch_.data();
}

void LineSink::RowDone(std::int64_t y) {
  if (choice_.line == SampleLine::column) {
    const int bytes = layout_.BytesPerPixel();
    std::memcpy(KeptPixel(index_, y), scratch_.data() + index_ * bytes, static_cast<std::size_t>(bytes));
  }
  // Each pass counts its rows anew, so the total is height times passes: 100 rows in 7 passes make
  // 700.
  if (progress_ != nullptr) progress_->RowsDecoded(++rowsDone_, layout_.height * passes_);
}

void LineSink::Put(std::int64_t x, std::int64_t y, const std::byte* pixel) {
  // Positions outside the picture or off the sampled line are ignored. Pixels that are never put
  // stay zero from Begin.
  if (x < 0 || x >= layout_.width || y < 0 || y >= layout_.height) return;
  if ((choice_.line == SampleLine::row ? y : x) != index_) return;
  std::memcpy(KeptPixel(x, y), pixel, static_cast<std::size_t>(layout_.BytesPerPixel()));
}

SampledLine LineSink::TakeLine(bool hasAlpha) {
  SampledLine line;
  line.width = layout_.width;
  line.height = layout_.height;
  line.line = choice_.line;
  line.index = index_;
  line.bitDepth = layout_.channelBytes * 8;
  line.hasAlpha = hasAlpha && layout_.channels == 4;
  const int bytesPerPixel = layout_.BytesPerPixel();
  // The count comes from the buffer's size, which covers rows and columns alike; the fallback to 1
  // avoids dividing by zero.
  const auto count = static_cast<std::int64_t>(kept_.size()) / (bytesPerPixel > 0 ? bytesPerPixel : 1);
  // The highest value of a channel: 255 for 1 byte, 65535 for 2.
  const auto opaque = static_cast<std::uint16_t>((1u << line.bitDepth) - 1);
  line.pixels.reserve(static_cast<std::size_t>(count));
  for (std::int64_t step = 0; step < count; ++step) {
    // A column is kept from the top down and runs from the bottom up.
    const std::int64_t at = choice_.line == SampleLine::column ? count - 1 - step : step;
    const std::byte* pixel = kept_.data() + at * bytesPerPixel;
    LinePixel out;
    out.blue = PixelChannel(pixel, 0, layout_.channelBytes);
    out.green = PixelChannel(pixel, 1, layout_.channelBytes);
    out.red = PixelChannel(pixel, 2, layout_.channelBytes);
    out.alpha = line.hasAlpha ? PixelChannel(pixel, 3, layout_.channelBytes) : opaque;
    line.pixels.push_back(out);
  }
  kept_.clear();
  // clear() alone would keep the memory allocated.
  kept_.shrink_to_fit();
  scratch_.clear();
  scratch_.shrink_to_fit();
  return line;
}

}  // namespace huestrip
