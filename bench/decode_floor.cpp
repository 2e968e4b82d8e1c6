// The least any exporter must do with a PNG file: read it and decode every
// row with libpng, with the transformations huestrip asks for (8-bit RGB or
// RGBA in blue-green-red order). The file is read as a stream and each row
// is decoded into one reused row buffer, as an exporter that keeps one row
// must; nothing else is done, so its time and memory are the floor that
// huestrip-cli is measured against.
//
// Usage: decode_floor PICTURE
// Prints the size and the first pixel of the sampled row (so the decode
// cannot be skipped), exit 0; exit 1 when the file cannot be read or decoded.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void IgnoreWarning(png_structp, png_const_charp) {}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned char sampled[3] = {};
};

// Returns false on any libpng error. Locals here have no destructors, because
// libpng comes back through longjmp; the row buffer is made by the caller.
bool DecodeRows(png_structp png, png_infop info, Decoded* decoded, std::vector<unsigned char>* row) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_read_info(png, info);
  // Palette, grey and tRNS become 8-bit RGB or RGBA, 16-bit samples 8-bit:
  // the same pixel layout huestrip keeps.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
  }
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_strip_16(png);
  png_set_bgr(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  decoded->width = png_get_image_width(png, info);
  decoded->height = png_get_image_height(png, info);
  row->resize(png_get_rowbytes(png, info));
  const std::uint32_t sampledRow = decoded->height > 1 ? 1 : 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < decoded->height; ++y) {
      png_read_row(png, row->data(), nullptr);
      if (y == sampledRow && pass == passes - 1) {
        std::memcpy(decoded->sampled, row->data(), 3);
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_floor PICTURE\n");
    return 64;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  unsigned char signature[8] = {};
  if (!file || std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    std::fprintf(stderr, "decode_floor: %s: cannot read it as a PNG file\n", argv[1]);
    return 1;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 1;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  // The same side limit as huestrip's.
  png_set_user_limits(png, 1000000, 1000000);
  Decoded decoded;
  std::vector<unsigned char> row;
  const bool ok = DecodeRows(png, info, &decoded, &row);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!ok || decoded.height < 1) {
    std::fprintf(stderr, "decode_floor: %s: damaged picture data\n", argv[1]);
    return 1;
  }
  std::printf("%u x %u, first pixel of the sampled row: blue %u green %u red %u\n", decoded.width, decoded.height,
              decoded.sampled[0], decoded.sampled[1], decoded.sampled[2]);
  return 0;
}
