#pragma once

// What the loader and the decoders share: the shape of a decoder, and the
// sink that every decoded row passes through. Each decoder decodes every row
// of its picture, so that damage anywhere is found, and the sink keeps only
// the pixels of the sampled line.

#include <cstddef>
#include <cstdint>

#include "image/decode_progress.h"
#include "image/image_record.h"
#include "image/picture_stream.h"
#include "image/sample_choice.h"

namespace huestrip {

// Each decoder's own state from its probe to its release, defined in the
// decoder's .cpp file.
struct DecoderState {};

enum class ProbeResult {
  declined,  // not this decoder's format
  damaged,   // this decoder's format, but a header it cannot decode
  unsupported,  // this decoder's format, in colours it does not turn into RGB
  accepted,  // the state and the size are filled in
};

struct ProbeOutcome {
  ProbeResult result = ProbeResult::declined;
  DecoderState* state = nullptr;  // given back to the decoder's release
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bytesPerPixel = 3;  // of the rows the decoder writes: blue, green, red and maybe alpha
  LoadProblem damage = LoadProblem::damagedData;  // what a damaged header is reported as
};

struct DecodeResult {
  LoadProblem problem = LoadProblem::damagedData;  // none once every row is decoded
  int depth = 0;                                   // 24, or 32 when the picture has alpha
};

class SampleSink;

// One decoder. `probe` reads the header from the stream, which outlives the
// state; `decode` hands every row to the sink; `release` frees the state and
// runs after every accepted probe.
struct ImageDecoder {
  ProbeOutcome (*probe)(PictureStream& stream);
  DecodeResult (*decode)(DecoderState& state, SampleSink& sink);
  void (*release)(DecoderState* state);
  std::uint32_t formatTag;
};

// Rows arrive numbered from the top. A decoder writes row y into
// RowBuffer(y), whole or only some of its pixels, then calls RowDone(y).
class SampleSink {
 public:
  SampleSink(SampleLine line, std::int64_t index, std::int64_t width, std::int64_t height, int bytesPerPixel)
      : line_(line), index_(index), width_(width), height_(height), bytesPerPixel_(bytesPerPixel) {}
  virtual ~SampleSink() = default;

  // Makes the kept line and a scratch row, zero-filled; false without memory.
  bool Allocate();

  // Tells `progress`, when not null, of every row done. A decoder that
  // delivers each row once a pass says how many passes it makes first.
  void Watch(DecodeProgress* progress) { progress_ = progress; }
  void ExpectPasses(int passes) { passes_ = passes; }

  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }
  int BytesPerPixel() const { return bytesPerPixel_; }

  // The sampled row itself, for a decoder that writes it pass by pass;
  // otherwise the scratch row, whose sampled pixel in column mode already
  // holds what earlier passes wrote there.
  virtual std::byte* RowBuffer(std::int64_t y);
  virtual void RowDone(std::int64_t y);

  // A single pixel, for decoders that place pixels one by one; pixels
  // outside the picture are dropped.
  virtual void Put(std::int64_t x, std::int64_t y, const std::byte* pixel);

  // The kept pixels, for the image record.
  PixelStore TakeStore();

 private:
  std::byte* KeptPixel(std::int64_t x, std::int64_t y);

  SampleLine line_;
  std::int64_t index_;
  std::int64_t width_;
  std::int64_t height_;
  int bytesPerPixel_;
  PixelMemory kept_;
  PixelMemory scratch_;
  DecodeProgress* progress_ = nullptr;
  int passes_ = 1;
  std::int64_t rowsDone_ = 0;
};

}  // namespace huestrip
