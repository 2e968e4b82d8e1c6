// The image registry, the pixel store and pixel reading.

#include <cassert>
#include <limits>
#include <new>

#include "image/image_record.h"
#include "image/image_store.h"

namespace huestrip {

struct PixelSession {
  // Chosen once when the session is made, for the image's bytes per pixel.
  Colour (*readPixelRoutine)(const PixelSession& session, std::int64_t x, std::int64_t y) = nullptr;
  ImageHandle image = 0;
  const std::byte* pixels = nullptr;
  std::int64_t stride = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

namespace {

constexpr std::int32_t kImageGrowthStep = 16;

std::unique_ptr<ImageRegistry> imageRegistry;
PixelSession* currentSession = nullptr;

void FreeCurrentSession() {
  delete currentSession;
  currentSession = nullptr;
}

// The rows lie bottom-up, so row y from the top is height - 1 - y rows from
// the start of the memory. Blue comes first in memory and ends up in bits
// 16-23; an alpha byte is never read.
template <std::int64_t kBytesPerPixel>
Colour ReadColourOnly(const PixelSession& session, std::int64_t x, std::int64_t y) {
  assert(x >= 0 && x < session.width && y >= 0 && y < session.height);
  const std::byte* at = session.pixels + (session.height - 1 - y) * session.stride + x * kBytesPerPixel;
  return (std::to_integer<Colour>(at[0]) << 16) | (std::to_integer<Colour>(at[1]) << 8) |
         std::to_integer<Colour>(at[2]);
}

}  // namespace

std::optional<std::int64_t> RowStride(std::int64_t width, int bitsPerPixel) {
  if (width <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return std::nullopt;
  const std::int64_t bytesPerPixel = bitsPerPixel / 8;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() - 3;
  if (width > kLimit / bytesPerPixel) return std::nullopt;
  return (width * bytesPerPixel + 3) / 4 * 4;
}

std::optional<PixelStore> MakePixelStore(std::int64_t width, std::int64_t height, int bitsPerPixel) {
  const std::optional<std::int64_t> stride = RowStride(width, bitsPerPixel);
  if (!stride || height <= 0) return std::nullopt;
  if (static_cast<std::uint64_t>(height) > std::numeric_limits<std::size_t>::max() / static_cast<std::uint64_t>(*stride) ||
      height > std::numeric_limits<std::ptrdiff_t>::max() / *stride) {
    return std::nullopt;
  }
  // calloc hands out large blocks as fresh pages that the system zeroes on
  // first touch, so a big picture costs no extra pass over its memory.
  auto* pixels = static_cast<std::byte*>(std::calloc(static_cast<std::size_t>(height), static_cast<std::size_t>(*stride)));
  if (pixels == nullptr) return std::nullopt;
  return PixelStore{PixelMemory(pixels), *stride};
}

void CreateImageRegistry() {
  if (imageRegistry) imageRegistry->FreeAllObjects();
  FreeCurrentSession();
  imageRegistry = std::make_unique<ImageRegistry>(kImageGrowthStep, &ReleaseImage);
}

ImageRegistry& Images() {
  if (!imageRegistry) CreateImageRegistry();
  return *imageRegistry;
}

const ImageRecord* FindImage(ImageHandle image) { return Images().LookupObject(image); }

std::int64_t LiveImageCount() {
  ImageRegistry& images = Images();
  std::int64_t count = static_cast<std::int64_t>(images.DynamicCount());
  for (std::int64_t slot = 0; slot < images.Capacity(); ++slot) {
    if (images.LookupObject(slot) != nullptr) ++count;
  }
  return count;
}

std::int64_t ImagePixelWidth(ImageHandle image) {
  const ImageRecord* record = FindImage(image);
  return record != nullptr ? record->width : 0;
}

std::int64_t ImagePixelHeight(ImageHandle image) {
  const ImageRecord* record = FindImage(image);
  return record != nullptr ? record->height : 0;
}

PixelSession* MakePixelTarget(ImageHandle image) {
  const ImageRecord* record = FindImage(image);
  if (record == nullptr || record->kind != ImageKind::bitmap || !record->store.pixels) return nullptr;
  auto* session = new (std::nothrow) PixelSession;
  if (session == nullptr) return nullptr;
  session->readPixelRoutine = record->depth == 32 ? &ReadColourOnly<4> : &ReadColourOnly<3>;
  session->image = image;
  session->pixels = record->store.pixels.get();
  session->stride = record->store.stride;
  session->width = record->width;
  session->height = record->height;
  // Callers end one session before they make the next; one left open is
  // freed here rather than lost.
  FreeCurrentSession();
  currentSession = session;
  return session;
}

std::int64_t StartPixelSession(PixelSession* target) {
  if (target == nullptr) return 0;
  if (target->pixels == nullptr) {
    if (target == currentSession) currentSession = nullptr;
    delete target;
    return 0;
  }
  return 1;
}

Colour ReadPixel(std::int64_t x, std::int64_t y) {
  if (currentSession == nullptr) return 0;
  return currentSession->readPixelRoutine(*currentSession, x, y);
}

int ReadAlpha(std::int64_t x, std::int64_t y) {
  if (currentSession == nullptr) return 0;
  // Only a picture with alpha gets 32 bits a pixel.
  if (FindImage(currentSession->image)->depth != 32) return 255;
  assert(x >= 0 && x < currentSession->width && y >= 0 && y < currentSession->height);
  const std::byte* at = currentSession->pixels + (currentSession->height - 1 - y) * currentSession->stride + x * 4;
  return std::to_integer<int>(at[3]);
}

void StopPixelSession() { FreeCurrentSession(); }

void ReleaseImage(ImageHandle image) {
  if (FindImage(image) == nullptr) return;
  // A session must not outlive the pixels it reads.
  if (currentSession != nullptr && currentSession->image == image) FreeCurrentSession();
  Images().ReleaseObject(image);
}

void ReleaseAllImages() { Images().FreeAllObjects(); }

}  // namespace huestrip
