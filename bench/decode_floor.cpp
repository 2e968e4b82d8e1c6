// The least any exporter must do with a PNG file: read it whole and decode
// every row with libpng, into one buffer, with the transformations huestrip
// asks for (8-bit RGB or RGBA in blue-green-red order). Nothing else is done,
// so its time and memory are the floor that huestrip-cli is measured against.
//
// Usage: decode_floor PICTURE
// Prints the size and the first pixel of row 1 (so the decode cannot be
// skipped), exit 0; exit 1 when the file cannot be read or decoded.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct MemoryReader {
  const unsigned char* next;
  const unsigned char* end;
};

void ReadFromMemory(png_structp png, png_bytep destination, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > static_cast<png_size_t>(reader->end - reader->next)) {
    png_error(png, "read past the end of the data");
  }
  std::memcpy(destination, reader->next, length);
  reader->next += length;
}

void IgnoreWarning(png_structp, png_const_charp) {}

// One read of the whole file into one block, as huestrip reads a picture.
bool ReadWholeFile(const char* path, std::vector<unsigned char>* data) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) {
    return false;
  }
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    data->resize(static_cast<std::size_t>(size));
    ok = std::fread(data->data(), 1, data->size(), file) == data->size();
  }
  std::fclose(file);
  return ok;
}

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t rowBytes = 0;
  std::vector<unsigned char> pixels;
};

// Returns false on any libpng error. Locals here have no destructors, because
// libpng comes back through longjmp.
bool DecodeRows(png_structp png, png_infop info, Decoded* decoded, std::vector<png_bytep>* rows) {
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
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  decoded->width = png_get_image_width(png, info);
  decoded->height = png_get_image_height(png, info);
  decoded->rowBytes = png_get_rowbytes(png, info);
  decoded->pixels.resize(decoded->rowBytes * decoded->height);
  rows->resize(decoded->height);
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    (*rows)[y] = decoded->pixels.data() + std::size_t{y} * decoded->rowBytes;
  }
  png_read_image(png, rows->data());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_floor PICTURE\n");
    return 64;
  }
  std::vector<unsigned char> data;
  if (!ReadWholeFile(argv[1], &data) || data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    std::fprintf(stderr, "decode_floor: %s: cannot read it as a PNG file\n", argv[1]);
    return 1;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 1;
  }
  MemoryReader reader{data.data(), data.data() + data.size()};
  png_set_read_fn(png, &reader, ReadFromMemory);
  Decoded decoded;
  std::vector<png_bytep> rows;
  const bool ok = DecodeRows(png, info, &decoded, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok || decoded.height < 1) {
    std::fprintf(stderr, "decode_floor: %s: damaged picture data\n", argv[1]);
    return 1;
  }
  const unsigned char* pixel = rows[decoded.height > 1 ? 1 : 0];
  std::printf("%u x %u, first pixel of the sampled row: blue %u green %u red %u\n", decoded.width,
              decoded.height, pixel[0], pixel[1], pixel[2]);
  return 0;
}
