// The loader: a picture's bytes are offered to each decoder in turn; the
// first that accepts decodes them, and the pixels of the sampled line go
// into a new image record.

#include <iterator>

#include "image/bmp_decoder.h"
#include "image/decoder.h"
#include "image/icon_file.h"
#include "image/image_record.h"
#include "image/jpeg_decoder.h"
#include "image/picture_file.h"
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

LoadProblem LoadProblemOf(PictureFileProblem problem) {
  switch (problem) {
    case PictureFileProblem::none: return LoadProblem::none;
    case PictureFileProblem::noSuchFile: return LoadProblem::noSuchFile;
    case PictureFileProblem::noPermission: return LoadProblem::noPermission;
    case PictureFileProblem::pathTooLong: return LoadProblem::pathTooLong;
    case PictureFileProblem::linkLoop: return LoadProblem::linkLoop;
    case PictureFileProblem::inUse: return LoadProblem::inUse;
    case PictureFileProblem::notAFile: return LoadProblem::notAFile;
    case PictureFileProblem::readFailed: return LoadProblem::readFailed;
  }
  return LoadProblem::readFailed;
}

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

// The row or column to keep, or nothing when the picture has no such line.
std::optional<std::int64_t> SampledIndex(const SampleChoice& sample, std::int64_t width, std::int64_t height) {
  const std::int64_t across = sample.line == SampleLine::row ? height : width;
  const std::int64_t index = ChosenLineIndex(sample, width, height);
  if (index < 0 || index >= across) return std::nullopt;
  return index;
}

// Decodes every row through a sink that keeps the sampled line.
LoadProblem DecodeInto(ImageRecord& record, const Probed& probed, std::int64_t index, const SampleChoice& sample,
                       const PictureStream& stream, DecodeProgress* progress) {
  SampleSink sink(sample.line, index, record.width, record.height, probed.outcome.bytesPerPixel);
  if (!sink.Allocate()) return LoadProblem::tooLarge;
  sink.Watch(progress);
  const DecodeResult decoded = probed.decoder->decode(*probed.outcome.state, sink);
  if (decoded.problem != LoadProblem::none) return stream.SystemFailed() ? LoadProblem::readFailed : decoded.problem;
  record.depth = decoded.depth;
  record.formatTag = probed.decoder->formatTag;
  record.store = sink.TakeStore();
  record.live = true;
  return LoadProblem::none;
}

// Everything after the handle: the icon test, the probes, the checks of the
// size, the decode. Gives the problem; the record becomes live only once it
// holds its pixels.
LoadProblem LoadInto(ImageRecord& record, LoadResult& result, PictureStream& stream, const SampleChoice& sample,
                     DecodeProgress* progress) {
  const Probed probed = ProbeDecoders(stream);
  if (probed.decoder == nullptr) return stream.SystemFailed() ? LoadProblem::readFailed : probed.problem;
  result.width = record.width = probed.outcome.width;
  result.height = record.height = probed.outcome.height;
  const std::optional<std::int64_t> index = SampledIndex(sample, result.width, result.height);
  LoadProblem problem = LoadProblem::none;
  if (result.width > kLargestSide || result.height > kLargestSide) {
    problem = LoadProblem::sideTooLong;
  } else if (!index) {
    problem = LoadProblem::outsidePicture;
  } else {
    problem = DecodeInto(record, probed, *index, sample, stream, progress);
  }
  probed.decoder->release(probed.outcome.state);
  return problem;
}

LoadResult LoadFromStream(std::int64_t handleRequest, PictureStream& stream, const SampleChoice& sample,
                          DecodeProgress* progress = nullptr) {
  LoadResult result;
  // The handle 0 stands for "no image", so no image may be loaded under it.
  const ImageRegistry::Allocation allocation =
      handleRequest != 0 ? Images().AllocateObject(handleRequest) : ImageRegistry::Allocation{};
  if (allocation.record == nullptr) {
    result.problem = LoadProblem::noHandle;
    return result;
  }
  result.problem = LoadInto(*allocation.record, result, stream, sample, progress);
  if (result.problem == LoadProblem::none) {
    result.image = allocation.handle;
    return result;
  }
  Images().ReleaseObject(allocation.handle);
  // A picture that could not be read has no size to speak of; a picture
  // without the sampled line keeps its own for the message.
  if (result.problem != LoadProblem::outsidePicture) {
    result.width = 0;
    result.height = 0;
  }
  return result;
}

}  // namespace

void StartImageInput() { CreateImageRegistry(); }

LoadResult LoadImageMemory(std::int64_t handleRequest, std::span<const std::byte> data, const SampleChoice& sample) {
  PictureStream stream(data);
  return LoadFromStream(handleRequest, stream, sample);
}

LoadResult LoadImageFile(std::int64_t handleRequest, const Text& path, const SampleChoice& sample,
                         DecodeProgress* progress) {
  const OpenedPicture opened = OpenPictureFile(path);
  if (opened.problem != PictureFileProblem::none) return {0, LoadProblemOf(opened.problem), 0, 0};
  PictureStream stream(opened.file, opened.size);
  const LoadResult result = LoadFromStream(handleRequest, stream, sample, progress);
  ClosePictureFile(opened.file);
  return result;
}

}  // namespace huestrip
