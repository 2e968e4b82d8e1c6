#pragma once

// Where a decoder's rows go. Every decoder decodes every row of its picture,
// so that damage anywhere is found, and hands each to a sink; the sink keeps
// what its caller wants of the picture (one line of it, a band, all of it).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "image/load_problem.h"

namespace huestrip {

// How a decoder hands its rows over.
enum class RowOrder {
  any,          // in any order, some in parts and more than once, or pixel by pixel
  topDownOnce,  // each row once and whole, from the top down; a 4th channel of 4 is alpha unless `alphaUnused`
};

// The rows a decoder writes: `width` pixels of blue, green, red and, with 4
// channels, alpha, each channel `channelBytes` wide (1, or 2 for 16-bit
// channels in the machine's byte order).
struct PixelLayout {
  std::int64_t width = 0;
  std::int64_t height = 0;
  int channels = 3;
  int channelBytes = 1;
  RowOrder rowOrder = RowOrder::any;
  // With 4 channels, whether the 4th holds no alpha whatever its bytes (a
  // BMP of fewer than 32 bits): the decode will say the picture is opaque.
  bool alphaUnused = false;
  // The picture's own colour profile where it fits the picture's colours;
  // it outlives the decode.
  std::span<const std::byte> colourProfile{};
  // The memory the decoder itself holds while it decodes (see ProbeOutcome):
  // a sink that keeps much of the picture counts it in with its own.
  std::int64_t decoderBytes = 0;
  // The same for a sink that keeps every row (RowSink::KeepsRows), where
  // the decoder gives back what memory it can before the first row, or
  // decodes straight into the sink's own block (RowSink::KeptBlock): a
  // progressive JPEG then holds a copy of itself in one scan, a WebP its
  // file.
  std::int64_t keptDecoderBytes = 0;

  int BytesPerPixel() const { return channels * channelBytes; }
};

// Channel `channel` of a pixel of a row the decoders wrote.
inline std::uint16_t PixelChannel(const std::byte* pixel, int channel, int channelBytes) {
  if (channelBytes == 1) return std::to_integer<std::uint16_t>(pixel[channel]);
  std::uint16_t value = 0;
  std::memcpy(&value, pixel + channel * 2, 2);
  return value;
}

// Rows arrive numbered from the top, in any order and, for an interlaced
// picture, more than once: a decoder writes row y into RowBuffer(y), whole or
// only some of its pixels, then calls RowDone(y). A buffer handed out again
// for the same row holds what the decoder left there the last time, so that
// a pass can fill in its own pixels. Decoders that place pixels one by one
// call Put instead.
class RowSink {
 public:
  virtual ~RowSink() = default;

  // Called once, after the size is known and before any row. A problem
  // (outsidePicture, tooLarge) ends the load before anything is decoded.
  virtual LoadProblem Begin(const PixelLayout& layout) = 0;

  // Room for one row of the layout.
  virtual std::byte* RowBuffer(std::int64_t y) = 0;
  virtual void RowDone(std::int64_t y) = 0;

  // One pixel of the layout; a pixel outside the picture is dropped.
  virtual void Put(std::int64_t x, std::int64_t y, const std::byte* pixel) = 0;

  // A decoder that delivers each row once a pass (an interlaced PNG) says
  // how many passes it makes, before its first row.
  virtual void ExpectPasses(int /*passes*/) {}

  // Whether the sink's caller has given up on the picture (the user
  // cancelled a slow load, or opened another picture): the decoders ask
  // after each row, and between the scans of a progressive JPEG, and the
  // load ends as `stopped` instead of decoding the rest for nothing.
  virtual bool Stopped() const { return false; }

  // Whether the sink keeps every row of the picture, so that a decoder
  // should give back the memory it can before its first row even where
  // that costs it time (asked after Begin).
  virtual bool KeepsRows() const { return false; }

  // For a decoder that decodes the whole picture into one block: the
  // sink's own block to decode into, when it keeps the picture so, in the
  // layout's own rows one after another; the sink then has every row once
  // the decoder says KeptBlockDone, and no rows are handed over. Null: the
  // rows go through RowBuffer.
  virtual std::uint8_t* KeptBlock() { return nullptr; }
  virtual void KeptBlockDone() {}
};

}  // namespace huestrip
