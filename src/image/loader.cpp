#include "image/loader.h"

#include <array>
#include <cassert>

#include "system/system_file.h"
#include "image/bmp_decoder.h"
#include "image/icon_file.h"
#include "image/png_decoder.h"

namespace huestrip {
namespace {

constexpr std::size_t kDecoderRoom = 30;

// libpng's own default bound on the sides of a PNG picture, kept for every
// format: a few bytes of run-length data could otherwise claim a picture of
// billions of pixels, and the export would write gigabytes of lines for it.
constexpr std::int64_t kLargestSide = 1000000;

struct DecoderList {
  std::array<ImageDecoder, kDecoderRoom> entries{};
  std::size_t count = 0;
};

DecoderList decoderList;
DecodeContext decodeContext;

LoadProblem LoadProblemOf(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::none: return LoadProblem::none;
    case ReadProblem::noSuchFile: return LoadProblem::noSuchFile;
    case ReadProblem::noPermission: return LoadProblem::noPermission;
    case ReadProblem::pathTooLong: return LoadProblem::pathTooLong;
    case ReadProblem::inUse: return LoadProblem::inUse;
    case ReadProblem::notAFile: return LoadProblem::notAFile;
    case ReadProblem::tooLarge: return LoadProblem::tooLarge;
    case ReadProblem::readFailed: return LoadProblem::readFailed;
  }
  return LoadProblem::readFailed;
}

// Fills the record from a decode; the record becomes live only once it holds
// its pixels.
bool DecodeInto(ImageRecord& record, std::span<const std::byte> data, LoadProblem& problem) {
  const ImageDecoder* decoder = ProbeDecoders(decodeContext, data, problem);
  if (decoder == nullptr) return false;
  std::optional<PixelStore> store = DecodeIntoBitmap(decodeContext, problem);
  decoder->release(decodeContext);
  if (!store) return false;
  record.width = decodeContext.width;
  record.height = decodeContext.height;
  record.depth = decodeContext.depth;
  record.formatTag = decoder->formatTag;
  record.store = std::move(*store);
  record.kind = ImageKind::bitmap;
  return true;
}

}  // namespace

void InitDecoders() {
  decoderList = {};
  decodeContext = {};
}

void RegisterImageDecoder(const ImageDecoder& decoder) {
  for (std::size_t i = 0; i < decoderList.count; ++i) {
    if (decoderList.entries[i].formatTag == decoder.formatTag) return;
  }
  if (decoderList.count == kDecoderRoom) return;
  decoderList.entries[decoderList.count++] = decoder;
}

void StartImageInput() {
  InitDecoders();
  RegisterBmpDecoder();
  CreateImageRegistry();
  RegisterPngDecoder();
}

const ImageDecoder* ProbeDecoders(DecodeContext& context, std::span<const std::byte> data, LoadProblem& problem) {
  context = {};
  context.data = data;
  problem = LoadProblem::notAPicture;
  for (std::size_t i = 0; i < decoderList.count; ++i) {
    const ImageDecoder& decoder = decoderList.entries[i];
    context.decoderPrivate = {};
    switch (decoder.probe(context)) {
      case ProbeResult::accepted:
        context.decoder = &decoder;
        problem = LoadProblem::none;
        return &decoder;
      case ProbeResult::damaged:
        problem = LoadProblem::damagedData;
        break;
      case ProbeResult::declined:
        break;
    }
  }
  return nullptr;
}

std::optional<PixelStore> DecodeIntoBitmap(DecodeContext& context, LoadProblem& problem) {
  assert(context.decoder != nullptr);
  std::optional<PixelStore> store;
  if (context.width <= kLargestSide && context.height <= kLargestSide)
    store = MakePixelStore(context.width, context.height, context.depth);
  if (!store) {
    problem = LoadProblem::tooLarge;
    return std::nullopt;
  }
  if (!context.decoder->decode(context, store->pixels.get(), store->stride)) {
    problem = LoadProblem::damagedData;
    return std::nullopt;
  }
  problem = LoadProblem::none;
  return store;
}

ImageHandle LoadImageMemory(std::int64_t handleRequest, std::span<const std::byte> data, LoadProblem* problem) {
  LoadProblem ignored = LoadProblem::none;
  LoadProblem& why = problem != nullptr ? *problem : ignored;
  why = LoadProblem::none;
  // The handle 0 stands for "no image", so no image may be loaded under it.
  if (handleRequest == 0) {
    why = LoadProblem::tooLarge;
    return 0;
  }
  const ImageRegistry::Allocation allocation = Images().AllocateObject(handleRequest);
  if (allocation.record == nullptr) {
    why = LoadProblem::tooLarge;
    return 0;
  }
  ImageRecord& record = *allocation.record;
  if (const std::optional<IconImage> icon = IconFromMemory(data)) {
    record.width = icon->width;
    record.height = icon->height;
    record.depth = icon->depth;
    record.formatTag = kIconFormatTag;
    record.kind = ImageKind::icon;
    return allocation.handle;
  }
  if (!DecodeInto(record, data, why)) {
    Images().ReleaseObject(allocation.handle);
    return 0;
  }
  return allocation.handle;
}

ImageHandle LoadImageFile(std::int64_t handleRequest, const Text& path, LoadProblem* problem) {
  const WholeFile file = ReadWholeSystemFile(path);
  if (file.problem != ReadProblem::none) {
    if (problem != nullptr) *problem = LoadProblemOf(file.problem);
    return 0;
  }
  return LoadImageMemory(handleRequest, file.bytes, problem);
}

}  // namespace huestrip
