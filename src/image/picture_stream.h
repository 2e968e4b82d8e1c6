#pragma once

// A picture's bytes as the decoders read them: from a block in memory or
// from an open file, piece by piece, so that a file never has to be read
// whole. Reads past the end fail like reads of a ByteReader; an error of the
// system is remembered, so that the loader can tell it from damaged data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "system/file_system.h"

namespace huestrip {

class PictureStream {
 public:
  explicit PictureStream(std::span<const std::byte> memory) : memory_(memory), size_(memory.size()) {}
  explicit PictureStream(InputFile& file) : file_(&file), size_(file.Size()) {}
  // The `size` bytes of `whole` from `offset` on, as a picture of their own
  // (the PNG entry of an icon file); the range must lie inside `whole`, which
  // outlives this stream.
  PictureStream(const PictureStream& whole, std::uint64_t offset, std::uint64_t size);
  PictureStream(const PictureStream&) = delete;
  PictureStream& operator=(const PictureStream&) = delete;

  std::uint64_t Size() const { return size_; }
  std::uint64_t Position() const { return position_; }
  bool SystemFailed() const { return systemFailed_; }

  // Fills `destination` with the bytes at `offset`; false, with `destination`
  // in any state, when they do not all lie inside the picture. Leaves the
  // position alone.
  bool ReadAt(std::uint64_t offset, std::span<std::byte> destination);

  // The bytes at `offset`, at most `most` of them (fewer at the end), or
  // nothing when `offset` lies beyond the end.
  std::optional<std::vector<std::byte>> BlockAt(std::uint64_t offset, std::uint64_t most);

  bool Seek(std::uint64_t position);

  // The next bytes from the position on, as many as lie together in memory
  // but at most `most`, and moves past them; empty at the end or on a failed
  // read. The span stays valid until the next call.
  std::span<const std::byte> Next(std::size_t most);

  // Fills `destination` from the position on and moves past it; false when
  // the picture ends first.
  bool Read(std::span<std::byte> destination);
  std::optional<std::uint8_t> ReadU8();

 private:
  bool Fill(std::uint64_t position);

  static constexpr std::size_t kBufferSize = 64 * 1024;

  std::span<const std::byte> memory_;
  InputFile* file_ = nullptr;  // none: the bytes are in memory_
  std::uint64_t fileOffset_ = 0;  // where this stream's bytes begin in the file
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::vector<std::byte> buffer_;  // the file's bytes from bufferStart_ on
  std::uint64_t bufferStart_ = 0;
  bool systemFailed_ = false;
};

}  // namespace huestrip
