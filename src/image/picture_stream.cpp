/*
 * Serves bytes by two routes that share one bounds-checked core, ReadAt. Random reads go straight
 * to it, while sequential ones pass through Next, which hands out pieces of the memory block or of
 * a buffer that Fill loads from the file. Random reads touch neither the position nor the buffer,
 * so the two routes can be mixed.
 */
#include "image/picture_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace huestrip {

PictureStream::PictureStream(const PictureStream& whole, std::uint64_t offset, std::uint64_t size)
    : file_(whole.file_), size_(size) {
  if (file_ == nullptr) {
    memory_ = whole.memory_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  } else {
    // Offsets add up, so a part of a part still points at the right byte of the file.
    fileOffset_ = whole.fileOffset_ + offset;
  }
}

bool PictureStream::ReadAt(std::uint64_t offset, std::span<std::byte> destination) {
  // Testing the offset first keeps the unsigned subtraction from wrapping: with 10 bytes, 3 at
  // offset 8 fail because 3 > 2.
  if (offset > size_ || destination.size() > size_ - offset) return false;
  if (destination.empty()) return true;
  if (file_ == nullptr) {
    std::memcpy(destination.data(), memory_.data() + offset, destination.size());
    return true;
  }
  const std::optional<std::uint64_t> read = file_->ReadAt(fileOffset_ + offset, destination);
  if (!read) systemFailed_ = true;
  // A short read fails too, but without marking the system as failed.
  return read == destination.size();
}

std::optional<std::vector<std::byte>> PictureStream::BlockAt(std::uint64_t offset, std::uint64_t most) {
  if (offset > size_) return std::nullopt;
  std::vector<std::byte> block;
  try {
    block.resize(static_cast<std::size_t>(std::min(most, size_ - offset)));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!ReadAt(offset, block)) return std::nullopt;
  return block;
}

bool PictureStream::Seek(std::uint64_t position) {
  if (position > size_) return false;
  position_ = position;
  return true;
}

// Reads the buffer full from `position` on, or as far as the file goes.
bool PictureStream::Fill(std::uint64_t position) {
  try {
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, size_ - position)));
  } catch (const std::bad_alloc&) {
    buffer_.clear();
    return false;
  }
  bufferStart_ = position;
  if (!ReadAt(position, buffer_)) {
    // An empty buffer matches no position, so the next call reads again instead of serving stale
    // bytes.
    buffer_.clear();
    return false;
  }
  return true;
}

std::span<const std::byte> PictureStream::Next(std::size_t most) {
  if (position_ >= size_ || most == 0) return {};
  std::span<const std::byte> available;
  if (file_ == nullptr) {
    available = memory_.subspan(static_cast<std::size_t>(position_));
  } else {
    const bool buffered = position_ >= bufferStart_ && position_ < bufferStart_ + buffer_.size();
    if (!buffered && !Fill(position_)) return {};
    available = std::span<const std::byte>(buffer_).subspan(static_cast<std::size_t>(position_ - bufferStart_));
  }
  available = available.first(std::min(available.size(), most));
  position_ += available.size();
  return available;
}

bool PictureStream::Read(std::span<std::byte> destination) {
  // A request that is too long fails here, before the position moves.
  if (destination.size() > size_ - std::min(position_, size_)) return false;
  std::size_t done = 0;
  // Next stops at the buffer's end: with 40 bytes left there, a read of 100 takes 40, refills,
  // then takes 60.
  while (done < destination.size()) {
    const std::span<const std::byte> piece = Next(destination.size() - done);
    if (piece.empty()) return false;
    std::memcpy(destination.data() + done, piece.data(), piece.size());
    done += piece.size();
  }
  return true;
}

std::optional<std::uint8_t> PictureStream::ReadU8() {
  const std::span<const std::byte> piece = Next(1);
  if (piece.empty()) return std::nullopt;
  return std::to_integer<std::uint8_t>(piece[0]);
}

}  // namespace huestrip
