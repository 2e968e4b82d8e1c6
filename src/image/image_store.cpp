// The image registry, the pixel store and pixel reading.

#include <limits>
#include <new>

#include "image/image_record.h"
#include "image/image_store.h"

namespace huestrip {

// A view of one image's kept pixels. It owns none of them: store points into the image's record,
// so the session is usable only while that record lives.
struct PixelSession {
  ImageHandle image = 0;
  const PixelStore* store = nullptr;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool hasAlpha = false;

  // The kept pixel at x, y, or nullptr for a pixel off the sampled line.
  const std::byte* Pixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || x >= width || y < 0 || y >= height) return nullptr;
    // The store holds a single line, so only the coordinate along it enters the offset. With row 5
    // kept at 3 bytes a pixel, (10, 5) is at byte 30 and (10, 6) gives nullptr; with column 7
    // kept, (7, 10) is at byte 30.
    if (store->line == SampleLine::row) return y == store->index ? store->pixels.get() + x * store->bytesPerPixel : nullptr;
    return x == store->index ? store->pixels.get() + y * store->bytesPerPixel : nullptr;
  }
};

namespace {

constexpr std::int32_t kImageGrowthStep = 16;

std::unique_ptr<ImageRegistry> imageRegistry;
// Owned here, at most one at a time; reads go through it without naming an image.
PixelSession* currentSession = nullptr;

void FreeCurrentSession() {
  delete currentSession;
  currentSession = nullptr;
}

}  // namespace

PixelMemory MakePixelMemory(std::int64_t count, int bytesPerPixel) {
  // Dividing the limit tests the product for overflow without computing it. Both values must be
  // positive before the casts to unsigned.
  if (count <= 0 || bytesPerPixel <= 0 ||
      static_cast<std::uint64_t>(count) > std::numeric_limits<std::size_t>::max() / static_cast<std::uint64_t>(bytesPerPixel)) {
    return nullptr;
  }
  return PixelMemory(static_cast<std::byte*>(std::calloc(static_cast<std::size_t>(count), static_cast<std::size_t>(bytesPerPixel))));
}

void CreateImageRegistry() {
  if (imageRegistry) imageRegistry->FreeAllObjects();
  // The session points into a record of the old registry, so it cannot be kept for the new one.
  FreeCurrentSession();
  imageRegistry = std::make_unique<ImageRegistry>(kImageGrowthStep, &ReleaseImage);
}

ImageRegistry& Images() {
  // The first use makes the registry, so a lookup before start-up finds an empty one.
  if (!imageRegistry) CreateImageRegistry();
  return *imageRegistry;
}

const ImageRecord* FindImage(ImageHandle image) { return Images().LookupObject(image); }

std::int64_t LiveImageCount() {
  ImageRegistry& images = Images();
  // The registry gives the number of its dynamic objects itself; the slots below its capacity are
  // looked up one by one, and only those with a live record count.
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
  if (record == nullptr || !record->store.pixels) return nullptr;
  auto* session = new (std::nothrow) PixelSession;
  if (session == nullptr) return nullptr;
  session->image = image;
  session->store = &record->store;
  session->width = record->width;
  session->height = record->height;
  // Both conditions are needed: ReadAlpha reads a fourth byte whenever this is set, and at 3 bytes
  // a pixel that byte would be the next pixel's blue.
  session->hasAlpha = record->depth == 32 && record->store.bytesPerPixel == 4;
  // Callers end one session before they make the next; one left open is
  // freed here rather than lost.
  FreeCurrentSession();
  currentSession = session;
  return session;
}

std::int64_t StartPixelSession(PixelSession* target) { return target != nullptr ? 1 : 0; }

// Blue comes first in memory and ends up in bits 16-23; an alpha byte is
// never part of a colour.
Colour ReadPixel(std::int64_t x, std::int64_t y) {
  if (currentSession == nullptr) return 0;
  const std::byte* at = currentSession->Pixel(x, y);
  if (at == nullptr) return 0;
  // Bytes 0x10, 0x20, 0x30 give 0x102030, of which RedOf takes 0x30. A black pixel also gives 0,
  // so the result alone does not tell black from a pixel that was not kept.
  return (std::to_integer<Colour>(at[0]) << 16) | (std::to_integer<Colour>(at[1]) << 8) | std::to_integer<Colour>(at[2]);
}

int ReadAlpha(std::int64_t x, std::int64_t y) {
  if (currentSession == nullptr) return 0;
  const std::byte* at = currentSession->Pixel(x, y);
  if (at == nullptr) return 0;
  // The 255 stands only for a kept pixel of a picture without alpha; pixels off the line have
  // already given 0.
  return currentSession->hasAlpha ? std::to_integer<int>(at[3]) : 255;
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
