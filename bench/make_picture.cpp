// Writes a large 8-bit RGB or RGBA PNG for the benchmark: smooth gradients
// with a little deterministic noise, so it compresses about as well as a
// photograph rather than as well as a flat colour; "zero" writes RGB pixels
// that are all 0, the picture a few megabytes of file can claim. "rgba"
// varies the alpha over every pixel; "cutout" is opaque but for a clear
// disc in the middle with a soft edge, as a photo cut out is; "opaque" has
// an alpha channel that is 255 everywhere. With "adam7" the file is
// interlaced.
//
// Usage: make_picture WIDTH HEIGHT rgb|rgba|cutout|opaque|zero OUTPUT [adam7]

#include <png.h>

#include <csetjmp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum class Alpha { none, varied, cutout, opaque };

struct Picture {
  std::uint32_t width;
  std::uint32_t height;
  int channels;
  bool zero;
  bool interlaced;
  Alpha alpha;
};

// The cut-out's alpha: clear within a quarter of the height of the middle,
// opaque beyond a few pixels more.
unsigned char CutoutAlpha(const Picture& picture, std::uint32_t x, std::uint32_t y) {
  const double dx = static_cast<double>(x) - picture.width / 2.0, dy = static_cast<double>(y) - picture.height / 2.0;
  const double beyond = std::sqrt(dx * dx + dy * dy) - picture.height / 4.0;
  return static_cast<unsigned char>(std::clamp(beyond * 64.0, 0.0, 255.0));
}

// The noise starts afresh on each row, so an interlaced file, which hands
// libpng every row once a pass, gets the same rows each time.
void FillRow(const Picture& picture, std::uint32_t y, unsigned char* row) {
  if (picture.zero) {
    return;
  }
  std::uint32_t noise = y * 2654435761u + 12345u;
  for (std::uint32_t x = 0; x < picture.width; ++x) {
    noise = noise * 1664525u + 1013904223u;
    const unsigned grain = (noise >> 24) & 15;
    unsigned char* pixel = row + std::size_t{x} * static_cast<std::size_t>(picture.channels);
    pixel[0] = static_cast<unsigned char>((x * 255ull / picture.width + grain) & 255);
    pixel[1] = static_cast<unsigned char>((y * 255ull / picture.height + grain) & 255);
    pixel[2] = static_cast<unsigned char>(((x + y) & 511) / 2);
    if (picture.channels == 4) {
      pixel[3] = picture.alpha == Alpha::varied   ? static_cast<unsigned char>(255 - ((x ^ y) & 63))
                 : picture.alpha == Alpha::cutout ? CutoutAlpha(picture, x, y)
                                                  : 255;
    }
  }
}

// Locals here have no destructors, because libpng comes back through longjmp.
bool WriteRows(png_structp png, png_infop info, const Picture& picture, unsigned char* row) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_IHDR(png, info, picture.width, picture.height, 8,
               picture.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (picture.zero) {
    // Rows of zeros need no filter search, and compress to almost nothing
    // whatever the filter.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      FillRow(picture, y, row);
      png_write_row(png, row);
    }
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr struct {
    const char* name;
    Alpha alpha;
  } kKinds[] = {{"rgb", Alpha::none},       {"zero", Alpha::none},     {"rgba", Alpha::varied},
                {"cutout", Alpha::cutout}, {"opaque", Alpha::opaque}};
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [&](const auto& k) { return argc >= 5 && std::strcmp(argv[3], k.name) == 0; });
  if (kind == std::end(kKinds) || argc > 6 || (argc == 6 && std::strcmp(argv[5], "adam7") != 0)) {
    std::fprintf(stderr, "usage: make_picture WIDTH HEIGHT rgb|rgba|cutout|opaque|zero OUTPUT [adam7]\n");
    return 64;
  }
  const long width = std::strtol(argv[1], nullptr, 10);
  const long height = std::strtol(argv[2], nullptr, 10);
  if (width < 1 || height < 1 || width > 1000000 || height > 1000000) {
    std::fprintf(stderr, "make_picture: width and height must be 1 to 1000000\n");
    return 64;
  }
  const Picture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        kind->alpha == Alpha::none ? 3 : 4, std::strcmp(argv[3], "zero") == 0, argc == 6,
                        kind->alpha};
  std::FILE* file = std::fopen(argv[4], "wb");
  if (!file) {
    std::perror(argv[4]);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<unsigned char> row(std::size_t{picture.width} * static_cast<std::size_t>(picture.channels));
  bool ok = info != nullptr;
  if (ok) {
    png_init_io(png, file);
    ok = WriteRows(png, info, picture, row.data());
  }
  png_destroy_write_struct(&png, &info);
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "make_picture: could not write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
