// The loader: a picture's bytes are offered to each decoder in turn; the
// first that accepts decodes every row into the caller's sink.

#include <optional>

#include "image/band_sink.h"
#include "image/bmp_decoder.h"
#include "image/decoder.h"
#include "image/icon_file.h"
#include "image/jpeg_decoder.h"
#include "image/line_sink.h"
#include "image/picture_load.h"
#include "image/png_decoder.h"

namespace huestrip {
namespace {

// Tried in this order; the formats are told apart by their first bytes, so
// the order only decides which decoder a damaged header is blamed on.
constexpr ImageDecoder kDecoders[] = {
    {&ProbeIcon, &DecodeIcon, &ReleaseIcon, kIconFormatTag},
    {&ProbeBmp, &DecodeBmp, &ReleaseBmp, kBmpFormatTag},
    {&ProbePng, &DecodePng, &ReleasePng, kPngFormatTag},
    {&ProbeJpeg, &DecodeJpeg, &ReleaseJpeg, kJpegFormatTag},
};

struct Probed {
  const ImageDecoder* decoder = nullptr;
  ProbeOutcome outcome;
  LoadProblem problem = LoadProblem::notAPicture;
};

// The first decoder that accepts; without one, the problem tells whether
// some decoder knew the format but not the data.
Probed ProbeDecoders(PictureStream& stream) {
  Probed probed;
  for (const ImageDecoder& decoder : kDecoders) {
    const ProbeOutcome outcome = decoder.probe(stream);
    switch (outcome.result) {
      case ProbeResult::accepted: return {&decoder, outcome, LoadProblem::none};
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
  const PixelLayout layout{result.width, result.height, probed.outcome.channels, probed.outcome.channelBytes};
  if (const LoadProblem refused = sink.Begin(layout); refused != LoadProblem::none) return refused;
  const DecodeResult decoded = probed.decoder->decode(*probed.outcome.state, sink);
  if (decoded.problem != LoadProblem::none) {
    // A decoder stops as it can, whatever it then says of the picture.
    if (sink.Stopped()) return LoadProblem::stopped;
    return DecoderProblem(decoded.problem, stream);
  }
  result.hasAlpha = decoded.depth == 32;
  result.formatTag = probed.decoder->formatTag;
  result.colourProfile = probed.outcome.colourProfile;
  result.profileFit = probed.outcome.profileFit;
  return LoadProblem::none;
}

PictureDecode DecodeStream(PictureStream& stream, RowSink& sink) {
  PictureDecode result;
  const Probed probed = ProbeDecoders(stream);
  if (probed.decoder == nullptr) {
    result.problem = DecoderProblem(probed.problem, stream);
    return result;
  }
  result.width = probed.outcome.width;
  result.height = probed.outcome.height;
  result.problem = DecodeAccepted(probed, stream, sink, result);
  probed.decoder->release(probed.outcome.state);
  // A picture that could not be read has no size to speak of; one without
  // the sampled line keeps its size for the message.
  if (result.problem != LoadProblem::none && result.problem != LoadProblem::outsidePicture) {
    result.width = 0;
    result.height = 0;
  }
  return result;
}

// The line of a decode: the line as the sink has it, with the picture's
// profile applied when asked (the band sink applies it before it averages).
LineLoad LineOf(PictureDecode decoded, SampledLine line, const LineReading& reading) {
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

bool NeedsBandSink(const SampleChoice& choice) { return choice.band > 1 || choice.line == SampleLine::straight; }

template <typename Decode>
LineLoad LoadLine(const SampleChoice& choice, const LineReading& reading, Decode decode) {
  if (!NeedsBandSink(choice)) {
    LineSink sink(choice, reading.progress);
    PictureDecode decoded = decode(sink);
    SampledLine line = sink.TakeLine(decoded.hasAlpha);
    return LineOf(std::move(decoded), std::move(line), reading);
  }
  BandSink sink(choice, reading.bandLight, reading.progress);
  PictureDecode decoded = decode(sink);
  const std::span<const std::byte> profile =
      reading.applyProfile && decoded.profileFit == ProfileFit::fits ? std::span<const std::byte>(decoded.colourProfile)
                                                                     : std::span<const std::byte>();
  SampledLine line = sink.TakeLine(decoded.hasAlpha, profile);
  return LineOf(std::move(decoded), std::move(line), reading);
}

}  // namespace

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
