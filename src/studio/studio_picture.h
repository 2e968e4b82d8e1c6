#pragma once

// The picture the studio shows and samples: the decoded pixels as RGB or
// RGBA, the whole picture when it is small enough to keep, otherwise a
// reduced copy for the eye while the exact line is decoded again from the
// file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/colour_profile.h"
#include "text/text.h"

namespace huestrip {

// Pictures whose kept pixels take up to this many bytes are kept whole, at
// three bytes a pixel, or four with alpha: 192 MiB, 8192 x 8192 without
// alpha (64 Mi pixels), 48 Mi pixels with alpha.
inline constexpr std::int64_t kLargestKeptBytes = std::int64_t{192} * 1024 * 1024;
// ... and only while they and what the decoder holds of the picture beside
// them take up to this many: a baseline JPEG or a PNG hands its rows over as
// it reads them and holds little, a progressive JPEG a copy of itself in
// one scan, a WebP its file (see PixelLayout::keptDecoderBytes): 8192 x
// 8192 of any of them. A larger picture is kept as a reduced copy, so that
// the window, with the 50 MiB the toolkit itself takes, stays under 300 MiB
// whatever it opens.
inline constexpr std::int64_t kLargestHeldBytes = std::int64_t{232} * 1024 * 1024;
// A reduced copy keeps every step-th pixel of every step-th row, with the
// step chosen so that the copy has at most this many pixels: 2048 x 2048,
// more than a screen shows of it.
inline constexpr std::int64_t kLargestReducedCopy = std::int64_t{4} * 1024 * 1024;

// An allocator whose elements start as whatever the memory held: the
// decoder writes every kept pixel of a picture kept whole before anything
// reads it, and zeroing 192 MiB of them first would only cost time.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

// Grown with resize, the bytes are left as they are; assign fills them.
using KeptPixels = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A picture's alpha kept apart from its colours, for a picture whose four
// bytes a pixel would not fit where three do: each row's alpha as runs of
// one value. Photos cut out are opaque but for a few runs a row; alpha that
// changes at every pixel outgrows the room, and the picture is kept as a
// reduced copy instead.
struct AlphaRuns {
  // Row y's runs are the rowStart[y]-th to the rowStart[y + 1]-th; no rows
  // at all: every pixel is opaque.
  std::vector<std::uint64_t> rowStart;
  std::vector<std::uint32_t> end;  // the column after each run
  std::vector<std::uint8_t> value;

  bool Opaque() const { return rowStart.empty(); }
  std::uint8_t At(std::int64_t x, std::int64_t y) const;
  std::int64_t Bytes() const {
    return static_cast<std::int64_t>(rowStart.size() * sizeof(std::uint64_t) + end.size() * sizeof(std::uint32_t) +
                                     value.size());
  }
};

struct StudioPicture {
  std::int64_t width = 0;  // the picture's own size
  std::int64_t height = 0;
  std::int64_t step = 1;   // 1: the kept pixels are the picture's own
  std::int64_t keptWidth = 0;
  std::int64_t keptHeight = 0;
  bool hasAlpha = false;
  int bitDepth = 8;     // of the picture's channels; the kept pixels have 8
  Text colourProfile;   // the description of the profile it carries; empty: none
  ProfileFit profileFit = ProfileFit::none;  // whether that profile can be applied, and if not why
  std::vector<std::byte> profile;  // that profile's own bytes, for the lines sampled from the kept pixels
  // The kept pixels: keptWidth x keptHeight of `channels` bytes each, blue,
  // green, red and, with 4, alpha (255 where the picture has none), rows
  // from the top. Blue comes first as in the decoders' rows, so that a
  // decoder writes the rows of a picture kept whole straight into them.
  int channels = 4;
  KeptPixels pixels;
  // With `alphaApart`, the kept pixels have three channels and the
  // picture's alpha is kept here.
  bool alphaApart = false;
  AlphaRuns alphaRuns;

  bool Reduced() const { return step > 1; }
  // A kept pixel, by its place in the kept pixels.
  const std::uint8_t* KeptPixel(std::int64_t keptX, std::int64_t keptY) const {
    return pixels.data() + (keptY * keptWidth + keptX) * channels;
  }
  // Its alpha: 255 for a picture without.
  std::uint8_t KeptAlpha(std::int64_t keptX, std::int64_t keptY) const {
    if (alphaApart) return alphaRuns.At(keptX, keptY);
    return hasAlpha && channels == 4 ? KeptPixel(keptX, keptY)[3] : std::uint8_t{255};
  }
};

struct PictureLimits {
  std::int64_t largestKeptBytes = kLargestKeptBytes;
  std::int64_t largestReducedCopy = kLargestReducedCopy;
  std::int64_t largestHeldBytes = kLargestHeldBytes;
};

// The kept pixels thinned to `width` x `height`, each the kept pixel under
// its centre, as blue, green, red and alpha: for a window to draw a
// picture whose alpha is kept apart.
std::vector<std::uint8_t> ThinnedPixels(const StudioPicture& picture, std::int64_t width, std::int64_t height);

// The step of the reduced copy of a picture of this size whose pixels are
// kept with `channels` bytes each, from a decoder that holds `decoderBytes`
// of its own beside them: 1 when it is kept whole.
std::int64_t ReductionStep(std::int64_t width, std::int64_t height, int channels, const PictureLimits& limits = {},
                           std::int64_t decoderBytes = 0);

}  // namespace huestrip
