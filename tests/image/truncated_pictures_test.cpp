// Picture files cut short. Every file of the conformance suites is loaded at
// each length from 0 to its full size (a dense sample of lengths for large
// files) from a block of exactly that size, so that under the sanitizers any
// read past the bytes given shows. Each cut either loads, with the size of
// the whole file, or gives 0 with a reason; what loads is loaded again for
// its last column, and both kept lines are read. The fuzzer's small JPEG
// files go through the same sweep. The inputs that once crashed the
// loader or its fuzz target, kept in regressions/, go through the same sweep:
// bmp-rle4-67108991x24.bmp is 120 bytes that describe a black picture of
// 4.5 GiB, whose pixel offsets passed 2^32; it is now refused for its width.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture_files.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

fs::path RegressionInputs() { return fs::path(__FILE__).parent_path() / "regressions"; }

// The suites hold no JPEG files; the fuzzer's small JPEG seeds stand in.
fs::path JpegSeeds() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "seeds"; }

bool IsPictureFile(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".png" || extension == ".bmp" || extension == ".ico" || extension == ".cur" ||
         extension == ".jpg";
}

std::vector<fs::path> FilesUnder(const fs::path& folder, bool picturesOnly) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    // The suites' reference renderings are plain PNGs already covered many
    // times over by the PNG suite itself.
    if (it->is_directory() && (path.filename() == "html" || path.filename() == "reference")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && (!picturesOnly || IsPictureFile(path))) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// PngSuite's files are valid pictures unless their name starts with x; the
// JPEG seeds are valid too.
bool MustLoadWhole(const fs::path& path) {
  if (path.extension() == ".jpg") return true;
  return path.parent_path().filename() == "pngsuite" && path.filename().string()[0] != 'x';
}

// Every length up to kEveryLength, then an even spread, then the last few.
std::vector<std::size_t> CutLengths(std::size_t size) {
  constexpr std::size_t kEveryLength = 1024;
  constexpr std::size_t kSpread = 512;
  constexpr std::size_t kLast = 16;
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= std::min(size, kEveryLength); ++length) {
    lengths.push_back(length);
  }
  if (size > kEveryLength) {
    for (std::size_t step = 1; step <= kSpread; ++step) {
      lengths.push_back(kEveryLength + (size - kEveryLength) * step / (kSpread + 1));
    }
    for (std::size_t back = std::min(kLast, size - kEveryLength); back > 0; --back) {
      lengths.push_back(size - back + 1);
    }
  }
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

struct CutResult {
  bool loaded = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  LoadProblem problem = LoadProblem::none;
};

// Loads the bytes from a block of their own size, keeping the export's row,
// then again keeping the last column, so that the sanitizers see every
// read past the block's end.
CutResult LoadCopy(std::span<const std::byte> bytes) {
  const auto block = std::make_unique<std::byte[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  const std::span<const std::byte> copy(block.get(), bytes.size());
  const PictureDecode row = LoadLine(copy).load;
  CutResult result{row.problem == LoadProblem::none, row.width, row.height, row.problem.load};
  if (!result.loaded) return result;
  const PictureDecode column = LoadLine(copy, Column(row.width - 1)).load;
  EXPECT_EQ(column.problem, LoadProblem::none) << "the row loads, the column does not";
  return result;
}

class TruncatedPicture : public ::testing::TestWithParam<fs::path> {
 protected:
};

TEST_P(TruncatedPicture, LoadsWithItsSizeOrGivesZeroWithAReason) {
  const std::vector<std::byte> data = ReadWhole(GetParam());
  ASSERT_FALSE(data.empty()) << GetParam();
  const CutResult whole = LoadCopy(data);
  if (MustLoadWhole(GetParam())) {
    EXPECT_TRUE(whole.loaded) << "the whole file does not load, problem " << static_cast<int>(whole.problem);
  }
  int reported = 0;
  for (const std::size_t length : CutLengths(data.size())) {
    const CutResult cut = LoadCopy(std::span(data).first(length));
    const bool fine = cut.loaded ? !whole.loaded || (cut.width == whole.width && cut.height == whole.height)
                                 : cut.problem != LoadProblem::none;
    if (!fine && ++reported <= 5) {
      ADD_FAILURE() << "cut to " << length << " of " << data.size() << " bytes: "
                    << (cut.loaded ? "loads as " + std::to_string(cut.width) + " x " + std::to_string(cut.height) +
                                         ", the whole file as " + std::to_string(whole.width) + " x " +
                                         std::to_string(whole.height)
                                   : std::string("gives 0 without a reason"));
    }
  }
  EXPECT_EQ(reported, 0) << "cuts that went wrong";
}

std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().filename().string() + "_" + info.param.filename().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The repository's pictures, and the third-party icon samples when the
// build was configured with them.
std::vector<fs::path> SuitePictures() {
  std::vector<fs::path> files = FilesUnder(TestData(), true);
  if (!ThirdPartySuites().empty()) {
    const std::vector<fs::path> icons = FilesUnder(ThirdPartySuites() / "ico", true);
    files.insert(files.end(), icons.begin(), icons.end());
  }
  return files;
}

INSTANTIATE_TEST_SUITE_P(Suites, TruncatedPicture, ::testing::ValuesIn(SuitePictures()), TestName);
INSTANTIATE_TEST_SUITE_P(JpegSeeds, TruncatedPicture, ::testing::ValuesIn(FilesUnder(JpegSeeds(), true)), TestName);
INSTANTIATE_TEST_SUITE_P(Regressions, TruncatedPicture, ::testing::ValuesIn(FilesUnder(RegressionInputs(), false)),
                         TestName);

TEST(TruncatedPictureSuites, AreThere) {
  // Without the suites the sweep above would pass on nothing.
  EXPECT_GE(FilesUnder(TestData(), true).size(), 250u) << "conformance suites missing under " << TestData();
}

}  // namespace
}  // namespace huestrip::pictures
