#pragma once

// Reading a picture: its bytes are offered to each decoder in turn; the
// first that accepts decodes every row into the caller's sink.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "image/colour_profile.h"
#include "image/decode_progress.h"
#include "image/load_problem.h"
#include "image/row_sink.h"
#include "image/sample_choice.h"
#include "image/sample_points.h"
#include "image/sampled_line.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// Format tags: the letters of the format read as a little-endian number.
inline constexpr std::uint32_t kPngFormatTag = 0x00474E50;   // P, N, G, 0
inline constexpr std::uint32_t kBmpFormatTag = 0x00504D42;   // B, M, P, 0
inline constexpr std::uint32_t kJpegFormatTag = 0x4745504A;  // J, P, E, G
inline constexpr std::uint32_t kIconFormatTag = 0x004F4349;  // I, C, O, 0
inline constexpr std::uint32_t kTiffFormatTag = 0x46464954;  // T, I, F, F
inline constexpr std::uint32_t kWebpFormatTag = 0x50424557;  // W, E, B, P

// A kind of picture the loader reads, as people and packages know it. The
// loader tells a picture's kind by its first bytes, never by its name.
struct PictureFormat {
  std::u16string_view name;  // as a sentence names it: "PNG", "icon"
  std::uint32_t formatTag;
  std::span<const std::u16string_view> extensions;  // lower case, without the dot, the usual one first
  std::span<const std::u16string_view> mediaTypes;  // as a desktop entry's MimeType= names them
};

// Every format, in the order that texts name them.
std::vector<PictureFormat> PictureFormats();
// "*.png;*.bmp;...": every format's extensions as the open dialogs' patterns.
Text PicturePatterns();

// What a decode found. The size is the picture's for a decoded picture and
// one the sink refused; 0 otherwise.
struct PictureDecode {
  PictureProblem problem;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool hasAlpha = false;  // some pixel of the picture is not opaque, or its format says it may be
  std::uint32_t formatTag = 0;
  // The ICC profile the picture carries; empty for none, or for colours
  // its file says are sRGB.
  std::vector<std::byte> colourProfile{};
  ProfileFit profileFit = ProfileFit::none;  // none exactly when the picture carries no profile
};

// Every row of the picture goes to the sink; the sink has them all exactly
// when the problem is none.
PictureDecode DecodePicture(const Text& path, FileSystem& files, RowSink& sink);
PictureDecode DecodePicture(std::span<const std::byte> bytes, RowSink& sink);

// The line an export samples: the pixels of the choice's row or column, or
// the problem. The line's size is the picture's as PictureDecode gives it.
struct LineLoad {
  PictureProblem problem;
  SampledLine line;
  std::vector<std::byte> colourProfile{};  // the picture's, whether applied or not
  ProfileFit profileFit = ProfileFit::none;
};

// How the line's colours are taken beyond the choice of pixels.
struct LineReading {
  BandLight bandLight = BandLight::asStored;  // linear for srgb colours
  bool applyProfile = false;  // the picture's own profile turns its colours into sRGB first
  DecodeProgress* progress = nullptr;  // when not null, hears of every row decoded
};

// A row or a column alone goes through a sink that keeps just that line; a
// band or a straight line through one that keeps the band's pixels.
LineLoad LoadSampledLine(const Text& path, const SampleChoice& choice, FileSystem& files,
                         const LineReading& reading = {});
LineLoad LoadSampledLine(std::span<const std::byte> bytes, const SampleChoice& choice,
                         const LineReading& reading = {});

// The line a LineSink or BandSink took from a decode, finished as
// LoadSampledLine finishes it: the decode's size and problem, and the
// picture's profile applied when the reading asks.
LineLoad SampledLineOf(PictureDecode decoded, SampledLine line, const LineReading& reading);

}  // namespace huestrip
