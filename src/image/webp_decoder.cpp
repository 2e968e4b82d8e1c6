// WebP through libwebp. libwebp decodes a picture whole, never row by row:
// the file is read into memory, and its pixels are decoded into one block
// from which the rows then go to the sink. Both are bounded, so that a
// WebP file costs at most its bytes and its pixels' (the README says how
// much). The file is fed to libwebp's incremental decoder in pieces, so that
// a load the sink's caller gives up on stops between them.

#include "image/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace huestrip {
namespace {

// The largest file read into memory, and the most memory that the decoded
// pixels may take: 3 bytes a pixel, or 4 with alpha, and for a lossless
// picture the 4 a pixel that libwebp keeps of the whole picture while it
// decodes it. A 16383 x 16383 picture, the largest there is, would take
// 768 MiB or more.
constexpr std::uint64_t kLargestFile = 256ULL << 20;
constexpr std::uint64_t kLargestPixels = 512ULL << 20;
constexpr int kLosslessFormat = 2;  // WebPBitstreamFeatures::format
// How much of the file libwebp is given between two looks at the sink.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kHeaderSize = 12;

// The rows of one picture: the file's bytes and libwebp's decode of them.
class WebpDecoder final : public Decoder {
 public:
  DecodeResult Rows(RowSink& sink) override {
    const std::uint64_t stride = static_cast<std::uint64_t>(features.width) * Channels();
    if (PixelBytes() > kLargestPixels) return {LoadProblem::tooLarge};
    const std::size_t rows = static_cast<std::size_t>(features.height);
    // A sink that keeps the picture in the rows' own layout has it decoded
    // straight into its pixels, which are then not held twice.
    if (std::uint8_t* block = sink.KeptBlock(); block != nullptr) {
      const LoadProblem problem = Decode({block, static_cast<std::size_t>(stride) * rows}, stride, sink);
      if (problem != LoadProblem::none) return {problem};
      sink.KeptBlockDone();
      return {LoadProblem::none, features.has_alpha ? 32 : 24};
    }
    // Not filled first: libwebp writes every byte, and a block it never
    // reaches costs no memory.
    const std::size_t size = static_cast<std::size_t>(stride) * rows;
    const std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[size]);
    if (pixels == nullptr) return {LoadProblem::tooLarge};
    if (const LoadProblem problem = Decode({pixels.get(), size}, stride, sink); problem != LoadProblem::none)
      return {problem};
    for (int y = 0; y < features.height; ++y) {
      std::memcpy(sink.RowBuffer(y), pixels.get() + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(stride));
      sink.RowDone(y);
      if (sink.Stopped()) return {LoadProblem::stopped};
    }
    return {LoadProblem::none, features.has_alpha ? 32 : 24};
  }

  int Channels() const { return features.has_alpha ? 4 : 3; }

  // What the decode holds of the picture besides the file.
  std::uint64_t PixelBytes() const {
    const std::uint64_t perPixel = static_cast<std::uint64_t>(Channels()) + (features.format == kLosslessFormat ? 4 : 0);
    return perPixel * static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
  }

  std::vector<std::uint8_t> file;
  WebPBitstreamFeatures features{};

 private:
  // Decodes the file into `pixels`: blue, green, red and, with alpha,
  // alpha not multiplied into the colours, as the rows of every format are.
  LoadProblem Decode(std::span<std::uint8_t> pixels, std::uint64_t stride, const RowSink& sink) {
    WebPDecBuffer output;
    if (WebPInitDecBuffer(&output) == 0) return LoadProblem::damagedData;
    output.colorspace = features.has_alpha ? MODE_BGRA : MODE_BGR;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = pixels.data();
    output.u.RGBA.stride = static_cast<int>(stride);
    output.u.RGBA.size = pixels.size();
    std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> decoder(WebPINewDecoder(&output), &WebPIDelete);
    if (decoder == nullptr) return LoadProblem::tooLarge;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    for (std::size_t given = 0; status == VP8_STATUS_SUSPENDED && given < file.size();) {
      given = std::min(file.size(), given + kPiece);
      // WebPIUpdate reads the file's bytes from the start, as many as given.
      status = WebPIUpdate(decoder.get(), file.data(), given);
      if (sink.Stopped()) return LoadProblem::stopped;
    }
    if (status == VP8_STATUS_OUT_OF_MEMORY) return LoadProblem::tooLarge;
    // Bytes that end before the picture leave the decoder suspended.
    return status == VP8_STATUS_OK ? LoadProblem::none : LoadProblem::damagedData;
  }
};

// The ICCP chunk's profile, when the file has one; throws bad_alloc without
// the memory to keep it.
std::vector<std::byte> EmbeddedProfile(const std::vector<std::uint8_t>& file) {
  const WebPData data{file.data(), file.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data), &WebPDemuxDelete);
  if (demuxer == nullptr || (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) return {};
  WebPChunkIterator chunk;
  std::vector<std::byte> profile;
  if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk) != 0) {
    const auto* bytes = reinterpret_cast<const std::byte*>(chunk.chunk.bytes);
    try {
      profile.assign(bytes, bytes + chunk.chunk.size);
    } catch (const std::bad_alloc&) {
      WebPDemuxReleaseChunkIterator(&chunk);
      throw;
    }
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return profile;
}

}  // namespace

bool IsWebp(PictureStream& stream) {
  std::array<std::byte, kHeaderSize> header{};
  if (!stream.ReadAt(0, header)) return false;
  const auto is = [&](std::size_t at, const char* letters) {
    for (std::size_t i = 0; i < 4; ++i)
      if (std::to_integer<char>(header[at + i]) != letters[i]) return false;
    return true;
  };
  return is(0, "RIFF") && is(8, "WEBP");
}

ProbeOutcome OpenWebp(PictureStream& stream) {
  if (stream.Size() > kLargestFile) return Damaged(LoadProblem::tooLarge);
  auto decoder = std::unique_ptr<WebpDecoder>(new (std::nothrow) WebpDecoder);
  if (decoder == nullptr) return Damaged(LoadProblem::tooLarge);
  try {
    decoder->file.resize(static_cast<std::size_t>(stream.Size()));
  } catch (const std::bad_alloc&) {
    return Damaged(LoadProblem::tooLarge);
  }
  if (!stream.ReadAt(0, std::as_writable_bytes(std::span(decoder->file)))) return Damaged();
  // A file shorter than its RIFF header says is cut, even where libwebp
  // would not miss the bytes.
  std::uint64_t riffSize = 0;
  for (int i = 3; i >= 0; --i) riffSize = (riffSize << 8) | decoder->file[4 + static_cast<std::size_t>(i)];
  if (riffSize + 8 > decoder->file.size()) return Damaged();
  if (WebPGetFeatures(decoder->file.data(), decoder->file.size(), &decoder->features) != VP8_STATUS_OK ||
      decoder->features.width <= 0 || decoder->features.height <= 0) {
    return Damaged();
  }
  // The frames of an animation would have to be put together on the
  // canvas, one over another; the first alone is not the picture.
  if (decoder->features.has_animation != 0) return Damaged(LoadProblem::animatedWebp);
  std::vector<std::byte> profile;
  try {
    profile = EmbeddedProfile(decoder->file);
  } catch (const std::bad_alloc&) {
    return Damaged(LoadProblem::tooLarge);
  }
  // WebP pictures are always in colour.
  const ProfileFit fit = profile.empty() ? ProfileFit::none : JudgeProfile(profile, PictureColours::rgb);
  if (fit == ProfileFit::tooLarge) profile.clear();
  const std::int64_t width = decoder->features.width;
  const std::int64_t height = decoder->features.height;
  const int channels = decoder->Channels();
  // The file and the decoded pixels are held together until the last row
  // has gone out; a lossy picture's alpha is decoded into a plane of its own.
  const bool alphaPlane = decoder->features.has_alpha != 0 && decoder->features.format != kLosslessFormat;
  const std::uint64_t plane = alphaPlane ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) : 0;
  const auto working = static_cast<std::int64_t>(decoder->file.size() + decoder->PixelBytes() + plane);
  // Decoded into a sink's own block, the pixels are the sink's; a lossless
  // picture's 4 bytes a pixel stay libwebp's.
  const std::uint64_t ownPixels = decoder->PixelBytes() - static_cast<std::uint64_t>(decoder->Channels()) *
                                                              static_cast<std::uint64_t>(width) *
                                                              static_cast<std::uint64_t>(height);
  const auto keptWorking = static_cast<std::int64_t>(decoder->file.size() + ownPixels + plane);
  ProbeOutcome accepted = Accepted(std::move(decoder), width, height, channels);
  accepted.colourProfile = std::move(profile);
  accepted.profileFit = fit;
  // The decoded picture's rows go out from the top, once each, with a 4th
  // channel only for alpha.
  accepted.rowOrder = RowOrder::topDownOnce;
  accepted.workingBytes = working;
  accepted.keptWorkingBytes = keptWorking;
  return accepted;
}

}  // namespace huestrip
