// The loader: a picture's bytes are offered to each decoder in turn; the
// first that accepts decodes every row into the caller's sink.

#include <optional>
#include <string_view>

#include "image/band_sink.h"
#include "image/bmp_decoder.h"
#include "image/decoder.h"
#include "image/icon_file.h"
#include "image/jpeg_decoder.h"
#include "image/line_sink.h"
#include "image/picture_load.h"
#include "image/png_decoder.h"
#include "image/tiff_decoder.h"
#include "image/webp_decoder.h"

namespace huestrip {
namespace {

// The extensions are those the dialogs list and the packages offer to open,
// the usual one first, and the media types those a desktop entry names; the
// loader itself goes by the first bytes alone.
constexpr std::u16string_view kPngExtensions[] = {u"png"};
constexpr std::u16string_view kPngMediaTypes[] = {u"image/png"};
constexpr std::u16string_view kBmpExtensions[] = {u"bmp", u"dib"};
constexpr std::u16string_view kBmpMediaTypes[] = {u"image/bmp", u"image/x-bmp", u"image/x-ms-bmp"};
constexpr std::u16string_view kJpegExtensions[] = {u"jpg", u"jpeg", u"jpe"};
constexpr std::u16string_view kJpegMediaTypes[] = {u"image/jpeg"};
constexpr std::u16string_view kTiffExtensions[] = {u"tif", u"tiff"};
constexpr std::u16string_view kTiffMediaTypes[] = {u"image/tiff"};
constexpr std::u16string_view kWebpExtensions[] = {u"webp"};
constexpr std::u16string_view kWebpMediaTypes[] = {u"image/webp"};
constexpr std::u16string_view kIconExtensions[] = {u"ico"};
constexpr std::u16string_view kIconMediaTypes[] = {u"image/vnd.microsoft.icon", u"image/x-icon"};

// One format the loader reads: how people and packages know it, how its
// first bytes are told, and how its decoder is made from a stream it took.
struct DecoderRow {
  PictureFormat format;
  bool (*sniff)(PictureStream& stream);
  ProbeOutcome (*create)(PictureStream& stream);
};

// No two formats start with the same bytes, so the order is only that in
// which texts name them.
constexpr DecoderRow kDecoders[] = {
    {{u"PNG", kPngFormatTag, kPngExtensions, kPngMediaTypes}, &IsPng, &OpenPng},
    {{u"BMP", kBmpFormatTag, kBmpExtensions, kBmpMediaTypes}, &IsBmp, &OpenBmp},
    {{u"JPEG", kJpegFormatTag, kJpegExtensions, kJpegMediaTypes}, &IsJpeg, &OpenJpeg},
    {{u"TIFF", kTiffFormatTag, kTiffExtensions, kTiffMediaTypes}, &IsTiff, &OpenTiff},
    {{u"WebP", kWebpFormatTag, kWebpExtensions, kWebpMediaTypes}, &IsWebp, &OpenWebp},
    {{u"icon", kIconFormatTag, kIconExtensions, kIconMediaTypes}, &IsIcon, &OpenIcon},
};

struct Probed {
  const DecoderRow* row = nullptr;
  ProbeOutcome outcome;
  LoadProblem problem = LoadProblem::notAPicture;
};

// The decoder of the format whose first bytes the picture has; without one,
// the problem tells whether the format was known but not the data.
Probed ProbeDecoders(PictureStream& stream) {
  Probed probed;
  for (const DecoderRow& row : kDecoders) {
    if (!row.sniff(stream)) continue;
    ProbeOutcome outcome = row.create(stream);
    switch (outcome.result) {
      case ProbeResult::accepted: return {&row, std::move(outcome), LoadProblem::none};
      case ProbeResult::damaged: probed.problem = outcome.damage; break;
      case ProbeResult::unsupported: probed.problem = LoadProblem::unsupportedColours; break;
      case ProbeResult::declined: break;
    }
  }
  return probed;
}

// A decoder that failed while the system failed to read its bytes failed
// because of the system.
PictureProblem DecoderProblem(LoadProblem problem, const PictureStream& stream) {
  return stream.SystemFailed() ? PictureProblem(ReadProblem::readFailed) : PictureProblem(problem);
}

// After the probe: the sides, the sink's own checks, the rows.
PictureProblem DecodeAccepted(const Probed& probed, PictureStream& stream, RowSink& sink, PictureDecode& result) {
  if (result.width > kLargestSide || result.height > kLargestSide) return LoadProblem::sideTooLong;
  PixelLayout layout{result.width, result.height, probed.outcome.channels, probed.outcome.channelBytes};
  layout.rowOrder = probed.outcome.rowOrder;
  layout.alphaUnused = probed.outcome.alphaUnused;
  layout.decoderBytes = probed.outcome.workingBytes;
  layout.keptDecoderBytes = probed.outcome.keptWorkingBytes.value_or(probed.outcome.workingBytes);
  if (probed.outcome.profileFit == ProfileFit::fits) layout.colourProfile = probed.outcome.colourProfile;
  if (const LoadProblem refused = sink.Begin(layout); refused != LoadProblem::none) return refused;
  const DecodeResult decoded = probed.outcome.decoder->Rows(sink);
  if (decoded.problem != LoadProblem::none) {
    // A decoder stops as it can, whatever it then says of the picture.
    if (sink.Stopped()) return LoadProblem::stopped;
    return DecoderProblem(decoded.problem, stream);
  }
  result.hasAlpha = decoded.depth == 32;
  result.formatTag = probed.row->format.formatTag;
  result.colourProfile = probed.outcome.colourProfile;
  result.profileFit = probed.outcome.profileFit;
  return LoadProblem::none;
}

PictureDecode DecodeStream(PictureStream& stream, RowSink& sink) {
  PictureDecode result;
  Probed probed = ProbeDecoders(stream);
  if (probed.row == nullptr) {
    result.problem = DecoderProblem(probed.problem, stream);
    return result;
  }
  result.width = probed.outcome.width;
  result.height = probed.outcome.height;
  result.problem = DecodeAccepted(probed, stream, sink, result);
  probed.outcome.decoder.reset();
  // A picture that could not be read has no size to speak of; one without
  // the sampled line keeps its size for the message.
  if (result.problem != LoadProblem::none && result.problem != LoadProblem::outsidePicture) {
    result.width = 0;
    result.height = 0;
  }
  return result;
}

bool NeedsBandSink(const SampleChoice& choice) { return choice.band > 1 || choice.line == SampleLine::straight; }

template <typename Decode>
LineLoad LoadLine(const SampleChoice& choice, const LineReading& reading, Decode decode) {
  if (!NeedsBandSink(choice)) {
    LineSink sink(choice, reading.progress);
    PictureDecode decoded = decode(sink);
    SampledLine line = sink.TakeLine(decoded.hasAlpha);
    return SampledLineOf(std::move(decoded), std::move(line), reading);
  }
  BandSink sink(choice, reading.bandLight, reading.progress,
                reading.applyProfile ? BandProfile::toSrgb : BandProfile::asStored);
  PictureDecode decoded = decode(sink);
  SampledLine line = sink.TakeLine(decoded.hasAlpha);
  return SampledLineOf(std::move(decoded), std::move(line), reading);
}

}  // namespace

// The line of a decode: the line as the sink has it, with the picture's
// profile applied when asked (the band sink applies it before it averages).
LineLoad SampledLineOf(PictureDecode decoded, SampledLine line, const LineReading& reading) {
  LineLoad load{decoded.problem, std::move(line), std::move(decoded.colourProfile), decoded.profileFit};
  load.line.width = decoded.width;
  load.line.height = decoded.height;
  if (decoded.problem != LoadProblem::none) load.line.pixels.clear();
  if (reading.applyProfile && !load.line.profileApplied && load.profileFit == ProfileFit::fits &&
      !load.line.pixels.empty()) {
    std::vector<BandPixel> pixels;
    pixels.reserve(load.line.pixels.size());
    for (const LinePixel& pixel : load.line.pixels) pixels.push_back({pixel.red, pixel.green, pixel.blue, pixel.alpha});
    if (ApplyProfile(load.colourProfile, pixels, load.line.bitDepth)) {
      for (std::size_t at = 0; at < pixels.size(); ++at) {
        load.line.pixels[at].red = pixels[at][0];
        load.line.pixels[at].green = pixels[at][1];
        load.line.pixels[at].blue = pixels[at][2];
      }
      load.line.profileApplied = true;
    }
  }
  return load;
}

std::vector<PictureFormat> PictureFormats() {
  std::vector<PictureFormat> formats;
  for (const DecoderRow& row : kDecoders) formats.push_back(row.format);
  return formats;
}

Text PicturePatterns() {
  Text patterns;
  for (const DecoderRow& row : kDecoders) {
    for (const std::u16string_view extension : row.format.extensions) {
      if (!patterns.empty()) patterns += u';';
      patterns += u"*.";
      patterns += extension;
    }
  }
  return patterns;
}

PictureDecode DecodePicture(std::span<const std::byte> bytes, RowSink& sink) {
  PictureStream stream(bytes);
  return DecodeStream(stream, sink);
}

PictureDecode DecodePicture(const Text& path, FileSystem& files, RowSink& sink) {
  const InputOpening opened = files.OpenInput(path);
  if (opened.file == nullptr) {
    PictureDecode unopened;
    unopened.problem = opened.problem;  // the file system's reason, as it gave it
    return unopened;
  }
  PictureStream stream(*opened.file);
  return DecodeStream(stream, sink);
}

LineLoad LoadSampledLine(std::span<const std::byte> bytes, const SampleChoice& choice, const LineReading& reading) {
  return LoadLine(choice, reading, [&](RowSink& sink) { return DecodePicture(bytes, sink); });
}

LineLoad LoadSampledLine(const Text& path, const SampleChoice& choice, FileSystem& files, const LineReading& reading) {
  return LoadLine(choice, reading, [&](RowSink& sink) { return DecodePicture(path, files, sink); });
}

}  // namespace huestrip
