#include "fileout/system_file.h"
#include "image/picture_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "test_folder.h"

namespace huestrip {
namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Write(SystemFile file, const std::string& bytes) {
  const SystemWrite result =
      WriteSystemFile(file, reinterpret_cast<const std::byte*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
  return result.succeeded && result.written == static_cast<std::int64_t>(bytes.size());
}

// A picture file's bytes, read in pieces of `piece` bytes at rising offsets;
// the problem of the open or the first failed read otherwise.
struct PictureBytes {
  std::string bytes;
  PictureFileProblem problem = PictureFileProblem::none;
};

PictureBytes ReadPicture(const Text& path, std::int64_t piece = 4096) {
  PictureBytes result;
  const OpenedPicture opened = OpenPictureFile(path);
  result.problem = opened.problem;
  if (opened.problem != PictureFileProblem::none) return result;
  std::string buffer(static_cast<std::size_t>(piece), '\0');
  for (std::int64_t offset = 0; offset < opened.size; offset += piece) {
    const PictureRead read = ReadPictureFile(opened.file, offset, reinterpret_cast<std::byte*>(buffer.data()), piece);
    if (read.problem != PictureFileProblem::none) {
      result.problem = read.problem;
      break;
    }
    result.bytes.append(buffer, 0, static_cast<std::size_t>(read.count));
  }
  ClosePictureFile(opened.file);
  return result;
}

std::string Text8(const PictureBytes& picture) { return picture.bytes; }

// Another program's opening of the file, with the given access and sharing.
class ForeignHold {
 public:
  ForeignHold(const std::filesystem::path& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~ForeignHold() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle_; }

 private:
  HANDLE handle_;
};

TEST(CreateSystemFile, CreatesEmptiesAndWrites) {
  TestFolder folder;
  const auto path = folder.Path(L"a.inc");
  Put(path, "old content that must go");
  const SystemFile file = CreateSystemFile(folder.PathText(L"a.inc"), CreateMode::replaceOrCreate);
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "new\r\n"));
  EXPECT_TRUE(CloseSystemFile(file));
  EXPECT_EQ(Contents(path), "new\r\n");

  const SystemFile fresh = CreateSystemFile(folder.PathText(L"b.inc"), CreateMode::replaceOrCreate);
  ASSERT_NE(fresh, 0);
  EXPECT_TRUE(CloseSystemFile(fresh));
  EXPECT_TRUE(std::filesystem::exists(folder.Path(L"b.inc")));
  EXPECT_EQ(Contents(folder.Path(L"b.inc")), "");
}

TEST(CreateSystemFile, TruncateExistingEmptiesButNeverCreates) {
  TestFolder folder;
  EXPECT_EQ(CreateSystemFile(folder.PathText(L"missing.inc"), CreateMode::truncateExisting), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path(L"missing.inc")));

  Put(folder.Path(L"there.inc"), "12345");
  const SystemFile file = CreateSystemFile(folder.PathText(L"there.inc"), CreateMode::truncateExisting);
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "ab"));
  EXPECT_TRUE(CloseSystemFile(file));
  EXPECT_EQ(Contents(folder.Path(L"there.inc")), "ab");
}

// Windows refuses to replace a hidden or system file; opening it for writing
// and emptying it works and keeps its attributes.
TEST(CreateSystemFile, TruncateExistingKeepsAttributes) {
  TestFolder folder;
  const auto path = folder.Path(L"hidden.inc");
  Put(path, "hidden content");
  const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
  if ((GetFileAttributesW(path.c_str()) & attributes) != attributes)
    GTEST_SKIP() << "this file system keeps no hidden and system attributes";

  const SystemFile file = CreateSystemFile(folder.PathText(L"hidden.inc"), CreateMode::truncateExisting);
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "x"));
  EXPECT_TRUE(CloseSystemFile(file));
  EXPECT_EQ(Contents(path), "x");
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & attributes, attributes);
}

TEST(CreateSystemFile, HeldFileIsNeitherOpenedNorEmptied) {
  TestFolder folder;
  const auto path = folder.Path(L"held.inc");
  Put(path, "keep me");
  const Text name = folder.PathText(L"held.inc");
  // Even a holder that shares everything keeps us out: we share nothing.
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    const ForeignHold hold(path, GENERIC_READ, share);
    ASSERT_TRUE(hold.Holds());
    EXPECT_EQ(CreateSystemFile(name, CreateMode::replaceOrCreate), 0);
    EXPECT_EQ(CreateSystemFile(name, CreateMode::truncateExisting), 0);
  }
  EXPECT_EQ(Contents(path), "keep me");

  // And while we hold it, nobody else gets in, not even a second creation.
  const SystemFile file = CreateSystemFile(name, CreateMode::replaceOrCreate);
  ASSERT_NE(file, 0);
  EXPECT_EQ(CreateSystemFile(name, CreateMode::replaceOrCreate), 0);
  EXPECT_FALSE(ForeignHold(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).Holds());
  EXPECT_EQ(ReadPicture(name).problem, PictureFileProblem::inUse);
  EXPECT_TRUE(CloseSystemFile(file));
}

TEST(CreateSystemFile, NamesReachTheSystemUnchanged) {
  TestFolder folder;
  // Latin with diacritics, Greek, CJK, a character beyond the basic plane.
  const std::wstring name = L"D\u00E4mmerung \u03A9 \u65E5\u6CA1 \U0001D11E.inc";
  const Text path = folder.PathText(name);
  const SystemFile file = CreateSystemFile(path, CreateMode::replaceOrCreate);
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "x"));
  EXPECT_TRUE(CloseSystemFile(file));

  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(folder.Path(L"*.inc").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), name);
  EXPECT_FALSE(FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(Text8(ReadPicture(path)), "x");
}

TEST(CreateSystemFile, RefusesFoldersDevicesAndMissingFolders) {
  TestFolder folder;
  std::filesystem::create_directory(folder.Path(L"sub"));
  EXPECT_EQ(CreateSystemFile(folder.PathText(L"sub"), CreateMode::replaceOrCreate), 0);
  EXPECT_EQ(CreateSystemFile(folder.PathText(L"sub"), CreateMode::truncateExisting), 0);
  EXPECT_EQ(CreateSystemFile(folder.PathText(L"no such folder\\a.inc"), CreateMode::replaceOrCreate), 0);
  // A device swallows what is written; that is no file created.
  EXPECT_EQ(CreateSystemFile(u"NUL", CreateMode::replaceOrCreate), 0);
  EXPECT_EQ(CreateSystemFile(u"\\\\.\\NUL", CreateMode::truncateExisting), 0);
}

TEST(WriteSystemFile, ReportsARefusedWrite) {
  TestFolder folder;
  Put(folder.Path(L"read-only handle.inc"), "abc");
  const ForeignHold reader(folder.Path(L"read-only handle.inc"), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.Holds());
  const auto file = static_cast<SystemFile>(reinterpret_cast<std::intptr_t>(reader.Handle()));
  const std::string bytes = "more";
  const SystemWrite result = WriteSystemFile(file, reinterpret_cast<const std::byte*>(bytes.data()), 4);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.written, 0);
}

TEST(PictureFile, ReadsEveryByteAtAnyOffset) {
  TestFolder folder;
  std::string bytes;
  // Not a multiple of any piece size, with every byte value, zero included.
  for (int i = 0; i < 70001; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  Put(folder.Path(L"p.png"), bytes);
  for (const std::int64_t piece : {std::int64_t{1000}, std::int64_t{65536}, std::int64_t{1} << 20}) {
    const PictureBytes picture = ReadPicture(folder.PathText(L"p.png"), piece);
    EXPECT_EQ(picture.problem, PictureFileProblem::none) << piece;
    EXPECT_EQ(picture.bytes, bytes) << piece;
  }
  const OpenedPicture opened = OpenPictureFile(folder.PathText(L"p.png"));
  ASSERT_EQ(opened.problem, PictureFileProblem::none);
  EXPECT_EQ(opened.size, 70001);
  // Past the end a read gives what there is, then nothing.
  char tail[16] = {};
  EXPECT_EQ(ReadPictureFile(opened.file, 69995, reinterpret_cast<std::byte*>(tail), 16).count, 6);
  EXPECT_EQ(ReadPictureFile(opened.file, 80000, reinterpret_cast<std::byte*>(tail), 16).count, 0);
  ClosePictureFile(opened.file);

  Put(folder.Path(L"empty.png"), "");
  const PictureBytes empty = ReadPicture(folder.PathText(L"empty.png"));
  EXPECT_EQ(empty.problem, PictureFileProblem::none);
  EXPECT_TRUE(empty.bytes.empty());
}

TEST(PictureFile, SharesThePictureWithReadersOnly) {
  TestFolder folder;
  const auto path = folder.Path(L"p.png");
  Put(path, "pixels");
  const Text name = folder.PathText(L"p.png");
  {
    const ForeignHold reader(path, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.Holds());
    EXPECT_EQ(Text8(ReadPicture(name)), "pixels");
  }
  {
    // A writer that lets everybody in still keeps us out: we grant readers
    // only, and it is writing.
    const ForeignHold writer(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.Holds());
    const PictureBytes picture = ReadPicture(name);
    EXPECT_EQ(picture.problem, PictureFileProblem::inUse);
    EXPECT_TRUE(picture.bytes.empty());
  }
}

TEST(PictureFile, TellsWhyNothingWasRead) {
  TestFolder folder;
  std::filesystem::create_directory(folder.Path(L"sub"));
  const struct {
    Text path;
    PictureFileProblem problem;
  } cases[] = {
      {folder.PathText(L"missing.png"), PictureFileProblem::noSuchFile},
      {folder.PathText(L"no such folder\\p.png"), PictureFileProblem::noSuchFile},
      {folder.PathText(L"sub"), PictureFileProblem::notAFile},
      {u"NUL", PictureFileProblem::notAFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const PictureBytes picture = ReadPicture(c.path);
    EXPECT_EQ(picture.problem, c.problem);
    EXPECT_TRUE(picture.bytes.empty());
  }
}

}  // namespace
}  // namespace huestrip
