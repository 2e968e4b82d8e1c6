// The POSIX picture-file layer through the loader: what stands at the
// picture's path is judged without waiting on it, a picture held for writing
// is left alone, and only the bytes the decoders need are read.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "picture_files.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"
#include "system/disk_file_system.h"

namespace huestrip::pictures {
namespace {

namespace fs = std::filesystem;

class PictureFileTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return folder_.Path(name); }
  LineLoad LoadFile(const Text& path, const SampleChoice& sample = {}) {
    return LoadSampledLine(path, sample, disk_);
  }
  Text PathText(const std::string& name) const { return folder_.PathText(name); }
  void Write(const std::string& name, const std::vector<std::byte>& data) const { PutFile(Path(name), data); }
  TemporaryFolder folder_{"huestrip-picture-file"};
  DiskFileSystem disk_;
};

std::vector<std::byte> SmallPng() {
  return MakePng(3, 2, 8, 2, {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), Bytes({10, 20, 30, 40, 50, 60, 70, 80, 90})});
}

// Opened for reading, a FIFO would wait for a writer forever.
TEST_F(PictureFileTest, AFifoIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0600), 0);
  const LineLoad loaded = LoadFile(PathText("pipe.png"));
  EXPECT_EQ(loaded.problem, ReadProblem::notAFile);
}

TEST_F(PictureFileTest, ASocketIsRefused) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = Path("socket.png").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(LoadFile(PathText("socket.png")).problem, ReadProblem::notAFile);
  close(listener);
}

// Our own writers lock the files they write; a picture one of them holds is
// not read half-written.
TEST_F(PictureFileTest, APictureLockedForWritingIsInUse) {
  Write("held.png", SmallPng());
  const int writer = open(Path("held.png").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(LoadFile(PathText("held.png")).problem, ReadProblem::inUse);
  ASSERT_EQ(flock(writer, LOCK_UN), 0);
  const LineLoad loaded = LoadFile(PathText("held.png"));
  EXPECT_EQ(loaded.problem, LoadProblem::none);
  close(writer);
  // Another reader does not keep us out.
  const int reader = open(Path("held.png").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(LoadFile(PathText("held.png")).problem, LoadProblem::none);
  close(reader);
}

// A small picture followed by a hole of 5 GB: nothing after its image data
// is read, so it loads at once and with no more memory than the picture.
TEST_F(PictureFileTest, AHugeHoleAfterThePictureIsNeverRead) {
  Write("hole.png", SmallPng());
  fs::resize_file(Path("hole.png"), 5'000'000'000ULL);
  const LineLoad loaded = LoadFile(PathText("hole.png"));
  ASSERT_EQ(loaded.problem, LoadProblem::none);
  ASSERT_EQ(loaded.line.pixels.size(), 3u);
  EXPECT_EQ(loaded.line.pixels[2].red, 70);
  EXPECT_EQ(loaded.line.pixels[2].blue, 90);
}

// The same for a BMP, whose size the decoder compares with its rows.
TEST_F(PictureFileTest, ABmpWithAHoleAfterItsRowsLoads) {
  Write("hole.bmp", MakeBmp({.width = 1, .height = 2, .pixelData = Bytes({1, 2, 3, 0, 4, 5, 6, 0})}));
  fs::resize_file(Path("hole.bmp"), 5'000'000'000ULL);
  const LineLoad loaded = LoadFile(PathText("hole.bmp"), {SampleLine::row, 0});
  ASSERT_EQ(loaded.problem, LoadProblem::none);
  ASSERT_EQ(loaded.line.pixels.size(), 1u);
  EXPECT_EQ(loaded.line.pixels[0].red, 6);
  EXPECT_EQ(loaded.line.pixels[0].blue, 4);
}

// Each path that leads nowhere names its own reason.
TEST_F(PictureFileTest, PathsThatLeadNowhere) {
  Write("file.png", SmallPng());
  fs::create_symlink("loop-b.png", Path("loop-a.png"));
  fs::create_symlink("loop-a.png", Path("loop-b.png"));
  const struct {
    std::string name;
    PictureProblem problem;
  } cases[] = {
      {"missing.png", ReadProblem::noSuchFile},
      {"file.png/inside.png", ReadProblem::noSuchFile},
      {"loop-a.png", ReadProblem::linkLoop},
      {std::string(300, 'n') + ".png", ReadProblem::pathTooLong},  // a name beyond the folder's limit
      {std::string(5000, 'p'), ReadProblem::pathTooLong},         // a path beyond the system's
  };
  for (const auto& c : cases) EXPECT_EQ(LoadFile(PathText(c.name)).problem, c.problem) << c.name;
}

}  // namespace
}  // namespace huestrip::pictures
