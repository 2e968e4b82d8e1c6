#pragma once

// Reading little-endian numbers out of picture bytes that nobody has
// vouched for. Every read says whether the bytes were there; none asserts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace huestrip {

// The `length` bytes at `offset`, or nothing when they do not all lie inside
// `data`.
inline std::optional<std::span<const std::byte>> BytesAt(std::span<const std::byte> data, std::uint64_t offset,
                                                         std::uint64_t length) {
  if (offset > data.size() || length > data.size() - offset) return std::nullopt;
  return data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

// The little-endian number in the `count` bytes at `at`, at most 8 of them.
inline std::uint64_t LittleEndianAt(const std::byte* at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i > 0; --i) value = (value << 8) | std::to_integer<std::uint64_t>(at[i - 1]);
  return value;
}

// A cursor over a block of bytes; a read past the end fails and leaves the
// cursor where it was.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> data, std::uint64_t position = 0)
      : data_(data), position_(position) {}

  std::uint64_t Position() const { return position_; }
  std::uint64_t Remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }

  bool Seek(std::uint64_t position) {
    if (position > data_.size()) return false;
    position_ = position;
    return true;
  }

  bool Skip(std::uint64_t count) {
    if (count > Remaining()) return false;
    position_ += count;
    return true;
  }

  std::optional<std::span<const std::byte>> ReadBytes(std::uint64_t count) {
    const auto bytes = BytesAt(data_, position_, count);
    if (bytes) position_ += count;
    return bytes;
  }

  std::optional<std::uint8_t> ReadU8() { return ReadLittleEndian<std::uint8_t>(1); }
  std::optional<std::uint16_t> ReadU16Le() { return ReadLittleEndian<std::uint16_t>(2); }
  std::optional<std::uint32_t> ReadU32Le() { return ReadLittleEndian<std::uint32_t>(4); }

  std::optional<std::int32_t> ReadI32Le() {
    const auto value = ReadU32Le();
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }

 private:
  template <typename Number>
  std::optional<Number> ReadLittleEndian(std::uint64_t count) {
    const auto bytes = ReadBytes(count);
    if (!bytes) return std::nullopt;
    return static_cast<Number>(LittleEndianAt(bytes->data(), bytes->size()));
  }

  std::span<const std::byte> data_;
  std::uint64_t position_;
};

}  // namespace huestrip
