// WebP files made here with libwebp's own encoder, lossless and lossy, with
// and without alpha: each row and column of a lossless one against the
// pixels encoded, of a lossy one against libwebp's plain decode of the whole
// picture; and the files the decoder refuses.

#include <gtest/gtest.h>

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <random>
#include <string>

#include "picture_files.h"

namespace huestrip::pictures {
namespace {

struct WebpContent {
  int width = 9;
  int height = 7;
  bool alpha = false;
  bool lossless = true;
  float quality = 80;
};

// Blue, green, red and maybe alpha: ramps with noise, and for alpha every
// value from 0 to 255 along a row.
std::vector<std::uint8_t> Pixels(const WebpContent& content) {
  std::minstd_rand noise(static_cast<unsigned>(content.width * 17 + content.height));
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < content.height; ++y) {
    for (int x = 0; x < content.width; ++x) {
      pixels.push_back(static_cast<std::uint8_t>((x * 255 / content.width + noise() % 32) & 255));
      pixels.push_back(static_cast<std::uint8_t>((y * 255 / content.height + noise() % 32) & 255));
      pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13 + 90) & 255));
      if (content.alpha) pixels.push_back(static_cast<std::uint8_t>((x * 255 / std::max(1, content.width - 1) + y) & 255));
    }
  }
  return pixels;
}

// A lossless file keeps the colours of pixels that do not show too.
std::vector<std::byte> Encode(const WebpContent& content, const std::vector<std::uint8_t>& pixels) {
  WebPConfig config;
  EXPECT_TRUE(WebPConfigInit(&config));
  config.lossless = content.lossless ? 1 : 0;
  config.exact = content.lossless ? 1 : 0;
  config.quality = content.quality;
  WebPPicture picture;
  EXPECT_TRUE(WebPPictureInit(&picture));
  picture.use_argb = content.lossless ? 1 : 0;
  picture.width = content.width;
  picture.height = content.height;
  const int stride = content.width * (content.alpha ? 4 : 3);
  EXPECT_TRUE(content.alpha ? WebPPictureImportBGRA(&picture, pixels.data(), stride)
                            : WebPPictureImportBGR(&picture, pixels.data(), stride));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = &WebPMemoryWrite;
  picture.custom_ptr = &writer;
  EXPECT_TRUE(WebPEncode(&config, &picture));
  const auto* bytes = reinterpret_cast<const std::byte*>(writer.mem);
  std::vector<std::byte> file(bytes, bytes + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return file;
}

// The whole picture as libwebp's one-call decode gives it.
std::vector<std::uint8_t> DecodeWhole(const std::vector<std::byte>& file, bool alpha) {
  int width = 0;
  int height = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
  std::uint8_t* decoded = alpha ? WebPDecodeBGRA(data, file.size(), &width, &height)
                                : WebPDecodeBGR(data, file.size(), &width, &height);
  EXPECT_NE(decoded, nullptr);
  std::vector<std::uint8_t> pixels(decoded, decoded + static_cast<std::size_t>(width) * height * (alpha ? 4 : 3));
  WebPFree(decoded);
  return pixels;
}

class WebpPictures : public ::testing::TestWithParam<std::pair<const char*, WebpContent>> {};

TEST_P(WebpPictures, EveryLineMatchesTheWholePicture) {
  const WebpContent& content = GetParam().second;
  const std::vector<std::uint8_t> pixels = Pixels(content);
  const std::vector<std::byte> file = Encode(content, pixels);
  // A lossless file keeps the pixels themselves, which libwebp's own decode
  // must give too; a lossy one is held to that decode.
  const std::vector<std::uint8_t> whole = DecodeWhole(file, content.alpha);
  if (content.lossless) {
    ASSERT_EQ(whole, pixels);
  }
  const int channels = content.alpha ? 4 : 3;
  for (const SampleLine line : {SampleLine::row, SampleLine::column}) {
    const bool row = line == SampleLine::row;
    for (int index = 0; index < (row ? content.height : content.width); ++index) {
      const KeptLine got = LoadLine(file, {line, index});
      ASSERT_EQ(got.load.problem, LoadProblem::none);
      ASSERT_EQ(got.load.formatTag, kWebpFormatTag);
      ASSERT_EQ(got.depth, content.alpha ? 32 : 24);
      EXPECT_EQ(got.load.width, content.width);
      EXPECT_EQ(got.load.height, content.height);
      std::vector<std::uint8_t> want;
      for (int at = 0; at < (row ? content.width : content.height); ++at) {
        const std::uint8_t* pixel =
            whole.data() + (static_cast<std::size_t>(row ? index : at) * content.width + (row ? at : index)) * channels;
        want.insert(want.end(), pixel, pixel + channels);
      }
      ASSERT_EQ(got.bytes, want) << (row ? "row " : "column ") << index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Made, WebpPictures,
    ::testing::Values(std::pair{"lossless", WebpContent{}}, std::pair{"losslessAlpha", WebpContent{.alpha = true}},
                      std::pair{"losslessOnePixel", WebpContent{.width = 1, .height = 1}},
                      std::pair{"losslessWideAlpha", WebpContent{.width = 300, .height = 2, .alpha = true}},
                      // Odd sides: the chroma of the last row and column is
                      // upsampled from half a block.
                      std::pair{"lossy", WebpContent{.width = 33, .height = 17, .lossless = false}},
                      std::pair{"lossyAlpha", WebpContent{.width = 21, .height = 35, .alpha = true, .lossless = false}},
                      std::pair{"lossyLowQuality", WebpContent{.width = 64, .height = 48, .lossless = false, .quality = 5}},
                      std::pair{"lossyOnePixel", WebpContent{.width = 1, .height = 1, .lossless = false}}),
    [](const auto& info) { return std::string(info.param.first); });

// A RIFF WebP file of one VP8L chunk whose 5-byte header claims the sides
// given and holds no picture data after it.
std::vector<std::byte> LosslessHeaderOnly(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
  std::vector<std::byte> file = Bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 5, 0, 0, 0, 0x2F});
  PutLittleEndian(file, bits, 4);
  file.push_back(std::byte{0});  // the alpha bit, the version and the chunk's padding
  file.push_back(std::byte{0});
  const auto riffSize = static_cast<std::uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::byte>(riffSize >> (8 * i));
  return file;
}

TEST(WebpFiles, DamagedAndCutFilesAreDamaged) {
  const std::vector<std::byte> whole = Encode({.width = 40, .height = 30, .lossless = false}, Pixels({.width = 40, .height = 30}));
  ASSERT_EQ(LoadLine(whole).load.problem, LoadProblem::none);
  for (const std::size_t size : {std::size_t{12}, std::size_t{20}, whole.size() / 2, whole.size() - 1}) {
    const std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(LoadLine(cut, Row(29)).load.problem, LoadProblem::damagedData) << "cut to " << size;
  }
  EXPECT_EQ(LoadLine(LosslessHeaderOnly(20, 10)).load.problem, LoadProblem::damagedData);
}

// The pixels of the largest WebP picture would take more memory than it
// may: refused as too large before any of its data is decoded.
TEST(WebpFiles, APictureBeyondThePixelBoundIsTooLarge) {
  const KeptLine got = LoadLine(LosslessHeaderOnly(16383, 16383));
  EXPECT_EQ(got.load.problem, LoadProblem::tooLarge);
}

TEST(WebpFiles, AnAnimationIsRefused) {
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(8, 6, &options);
  ASSERT_NE(encoder, nullptr);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  for (int frame = 0; frame < 2; ++frame) {
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.width = 8;
    picture.height = 6;
    std::vector<std::uint8_t> pixels = Pixels({.width = 8, .height = 6, .alpha = true});
    if (frame == 1) std::reverse(pixels.begin(), pixels.end());
    ASSERT_TRUE(WebPPictureImportBGRA(&picture, pixels.data(), 8 * 4));
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config));
    WebPPictureFree(&picture);
  }
  WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  const auto* bytes = reinterpret_cast<const std::byte*>(data.bytes);
  const std::vector<std::byte> file(bytes, bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  EXPECT_EQ(LoadLine(file).load.problem, LoadProblem::animatedWebp);
}

TEST(WebpFiles, ItsColourProfileIsKept) {
  const std::vector<std::byte> picture = Encode({}, Pixels({}));
  const std::vector<std::byte> profile = MakeColourProfile(kDisplayP3Space);
  WebPMux* mux = WebPMuxNew();
  const WebPData image{reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()};
  const WebPData icc{reinterpret_cast<const std::uint8_t*>(profile.data()), profile.size()};
  ASSERT_EQ(WebPMuxSetImage(mux, &image, 1), WEBP_MUX_OK);
  ASSERT_EQ(WebPMuxSetChunk(mux, "ICCP", &icc, 1), WEBP_MUX_OK);
  WebPData assembled;
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  const auto* bytes = reinterpret_cast<const std::byte*>(assembled.bytes);
  const std::vector<std::byte> file(bytes, bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  const KeptLine got = LoadLine(file);
  ASSERT_EQ(got.load.problem, LoadProblem::none);
  EXPECT_EQ(got.load.colourProfile, profile);
  EXPECT_EQ(got.load.profileFit, ProfileFit::fits);
  EXPECT_TRUE(LoadLine(picture).load.colourProfile.empty());
  EXPECT_EQ(LoadLine(picture).load.profileFit, ProfileFit::none);
}

}  // namespace
}  // namespace huestrip::pictures
