// Pixel reading, handles and the loader's entry points.

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "test_pictures.h"

namespace huestrip::testing {
namespace {

namespace fs = std::filesystem;

class ImageStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartImageInput(); }
  void TearDown() override {
    StopPixelSession();
    ReleaseAllImages();
  }
};

// Three by two: the second row holds (10, 20, 30), red and blue.
std::vector<std::byte> ThreeByTwo(int colourType) {
  if (colourType == 6) {
    return MakePng(3, 2, 8, 6,
                   {Bytes({1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 128}),
                    Bytes({10, 20, 30, 0, 255, 0, 0, 0, 0, 0, 255, 0})});
  }
  return MakePng(3, 2, 8, 2, {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), Bytes({10, 20, 30, 255, 0, 0, 0, 0, 255})});
}

TEST_F(ImageStoreTest, ReadPixelGivesRedInTheLowBitsFromTheTopRowDown) {
  for (const int colourType : {2, 6}) {
    const LoadedImage image(ThreeByTwo(colourType));
    ASSERT_NE(image.handle(), 0);
    EXPECT_EQ(image.record()->depth, colourType == 2 ? 24 : 32);
    ASSERT_NE(StartPixelSession(MakePixelTarget(image.handle())), 0);
    // The alpha byte never shows, not even where it is 0.
    const Colour first = ReadPixel(0, 1);
    EXPECT_EQ(first, 10 | (20 << 8) | (30 << 16)) << colourType;
    EXPECT_EQ(RedOf(first), 10);
    EXPECT_EQ(GreenOf(first), 20);
    EXPECT_EQ(BlueOf(first), 30);
    EXPECT_EQ(ReadPixel(1, 1), 255) << colourType;
    EXPECT_EQ(ReadPixel(2, 1), 0xFF0000) << colourType;
    EXPECT_EQ(ReadPixel(0, 0), 1 | (2 << 8) | (3 << 16)) << colourType;
    EXPECT_EQ(ReadPixel(2, 0), 7 | (8 << 8) | (9 << 16)) << colourType;
    StopPixelSession();
  }
}

TEST_F(ImageStoreTest, ChannelsOfAColourIgnoreEverythingAboveTheirByte) {
  EXPECT_EQ(RedOf(0x7FFFFFFF00030201), 1);
  EXPECT_EQ(GreenOf(0x7FFFFFFF00030201), 2);
  EXPECT_EQ(BlueOf(0x7FFFFFFF00030201), 3);
  EXPECT_EQ(RedOf(-1), 255);
  EXPECT_EQ(BlueOf(-1), 255);
}

TEST_F(ImageStoreTest, NoImageMeansZeroEverywhere) {
  EXPECT_EQ(ImagePixelWidth(0), 0);
  EXPECT_EQ(ImagePixelHeight(0), 0);
  EXPECT_EQ(ImagePixelWidth(12345), 0);
  EXPECT_EQ(MakePixelTarget(0), nullptr);
  EXPECT_EQ(StartPixelSession(nullptr), 0);
  EXPECT_EQ(ReadPixel(0, 1), 0);
  StopPixelSession();
  ReleaseImage(0);
  ReleaseImage(12345);
  EXPECT_EQ(LiveImageCount(), 0);
}

TEST_F(ImageStoreTest, ReadsAfterTheSessionEndsGiveZero) {
  const LoadedImage image(ThreeByTwo(2));
  ASSERT_NE(StartPixelSession(MakePixelTarget(image.handle())), 0);
  ASSERT_NE(ReadPixel(1, 1), 0);
  StopPixelSession();
  EXPECT_EQ(ReadPixel(1, 1), 0);
}

TEST_F(ImageStoreTest, ReleasingTheImageOfTheSessionEndsTheSession) {
  const ImageHandle image = LoadImageMemory(-1, ThreeByTwo(2));
  ASSERT_NE(StartPixelSession(MakePixelTarget(image)), 0);
  ReleaseImage(image);
  EXPECT_EQ(ReadPixel(1, 1), 0);
  EXPECT_EQ(ImagePixelWidth(image), 0);
}

TEST_F(ImageStoreTest, ReleaseFreesOneImageOrAll) {
  const ImageHandle first = LoadImageMemory(-1, ThreeByTwo(2));
  const ImageHandle second = LoadImageMemory(-1, ThreeByTwo(6));
  const ImageHandle numbered = LoadImageMemory(3, ThreeByTwo(2));
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(numbered, 3);
  EXPECT_EQ(LiveImageCount(), 3);
  ReleaseImage(first);
  EXPECT_EQ(ImagePixelWidth(first), 0);
  EXPECT_EQ(ImagePixelWidth(second), 3);
  ReleaseAllImages();
  EXPECT_EQ(LiveImageCount(), 0);
  EXPECT_EQ(ImagePixelWidth(numbered), 0);
}

TEST_F(ImageStoreTest, LoadingIntoANumberedSlotReplacesItsImage) {
  ASSERT_EQ(LoadImageMemory(5, ThreeByTwo(2)), 5);
  ASSERT_EQ(LoadImageMemory(5, MakePng(7, 1, 8, 0, {std::vector<std::byte>(7)})), 5);
  EXPECT_EQ(ImagePixelWidth(5), 7);
  EXPECT_EQ(LiveImageCount(), 1);
  // A failed load into the slot leaves it empty.
  EXPECT_EQ(LoadImageMemory(5, Bytes({1, 2, 3})), 0);
  EXPECT_EQ(ImagePixelWidth(5), 0);
  EXPECT_EQ(LoadImageMemory(0, ThreeByTwo(2)), 0);
  EXPECT_EQ(LiveImageCount(), 0);
}

TEST_F(ImageStoreTest, PixelsTooManyForMemoryFailCleanly) {
  // Run-length data may leave most of a picture untouched, so a few bytes
  // can ask for the largest size the format holds.
  const auto huge = MakeBmp({.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bitCount = 8, .compression = 1,
                             .palette = {0}, .pixelData = Bytes({0, 1})});
  // 2^24 by 2^23 pixels fit a 64-bit size but no address space.
  const auto beyondMemory = MakeBmp({.width = 1 << 24, .height = 1 << 23, .bitCount = 8, .compression = 1,
                                     .palette = {0}, .pixelData = Bytes({0, 1})});
  for (const auto& data : {huge, beyondMemory}) {
    LoadProblem problem = LoadProblem::none;
    EXPECT_EQ(LoadImageMemory(-1, data, &problem), 0);
    EXPECT_EQ(problem, LoadProblem::tooLarge);
  }
  EXPECT_EQ(LiveImageCount(), 0);
}

class LoadFileTest : public ImageStoreTest {
 protected:
  void SetUp() override {
    // Each test runs in its own process, side by side with the others: every
    // one needs a folder of its own.
    std::random_device random;
    do {
      folder_ = fs::temp_directory_path() / ("huestrip-image-test-" + std::to_string(random()));
    } while (!fs::create_directory(folder_));
  }
  void TearDown() override {
    ImageStoreTest::TearDown();
    fs::remove_all(folder_);
  }
  Text PathText(const std::string& name) const { return (folder_ / name).u16string(); }
  void Write(const std::string& name, const std::vector<std::byte>& data) const {
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                         static_cast<std::streamsize>(data.size()));
  }
  fs::path folder_;
};

TEST_F(LoadFileTest, JudgesTheBytesNotTheName) {
  Write("bitmap.png", ReadWhole(TestData() / "bmpsuite" / "g" / "rgb24.bmp"));
  Write("icon.png", MakeIcon({{32, 32, 4}}));
  Write("picture.bmp", ThreeByTwo(2));
  struct Case {
    const char* name;
    std::uint32_t formatTag;
    std::int64_t width;
  };
  for (const Case& c : {Case{"bitmap.png", kBmpFormatTag, 127}, Case{"icon.png", kIconFormatTag, 32},
                        Case{"picture.bmp", kPngFormatTag, 3}}) {
    LoadProblem problem = LoadProblem::damagedData;
    const ImageHandle image = LoadImageFile(-1, PathText(c.name), &problem);
    ASSERT_NE(image, 0) << c.name;
    EXPECT_EQ(problem, LoadProblem::none);
    EXPECT_EQ(FindImage(image)->formatTag, c.formatTag) << c.name;
    EXPECT_EQ(ImagePixelWidth(image), c.width) << c.name;
  }
}

TEST_F(LoadFileTest, FileProblemsComeThrough) {
  Write("empty.png", {});
  Write("text.png", Bytes({'h', 'e', 'l', 'l', 'o'}));
  fs::create_directories(folder_ / "folder.png");
  struct Case {
    const char* name;
    LoadProblem problem;
  };
  for (const Case& c : {Case{"missing.png", LoadProblem::noSuchFile}, Case{"empty.png", LoadProblem::notAPicture},
                        Case{"text.png", LoadProblem::notAPicture}, Case{"folder.png", LoadProblem::notAFile}}) {
    LoadProblem problem = LoadProblem::none;
    EXPECT_EQ(LoadImageFile(-1, PathText(c.name), &problem), 0) << c.name;
    EXPECT_EQ(problem, c.problem) << c.name;
  }
  EXPECT_EQ(LiveImageCount(), 0);
}

}  // namespace
}  // namespace huestrip::testing
