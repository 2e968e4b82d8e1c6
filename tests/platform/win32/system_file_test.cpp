#include "image/picture_file.h"
#include "system/system_file.h"
#include "system/temporary_name.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_files.h"
#include "support/temporary_folder.h"

namespace huestrip {
namespace {

// True only when no problem is reported and the count equals the whole size, so a short write
// fails the test too.
bool Write(SystemFile file, const std::string& bytes) {
  const SystemWrite result =
      WriteSystemFile(file, reinterpret_cast<const std::byte*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
  return result.problem == WriteProblem::none && result.written == static_cast<std::int64_t>(bytes.size());
}

// A picture file's bytes, read in pieces of `piece` bytes at rising offsets;
// the problem of the open or the first failed read otherwise.
struct PictureBytes {
  // Keeps the pieces read before a failed read, so it can be filled while `problem` is set.
  std::string bytes;
  PictureFileProblem problem = PictureFileProblem::none;
};

// `piece` must be above zero: it is both the buffer size and the step of the loop.
PictureBytes ReadPicture(const Text& path, std::int64_t piece = 4096) {
  PictureBytes result;
  const OpenedPicture opened = OpenPictureFile(path);
  result.problem = opened.problem;
  // A failed open leaves nothing to close, so this return skips ClosePictureFile.
  if (opened.problem != PictureFileProblem::none) return result;
  std::string buffer(static_cast<std::size_t>(piece), '\0');
  // Steps by `piece`, not by the count read, so a short read before the end leaves a gap that a
  // comparison of the bytes shows. An empty file never enters the loop and ends with no bytes and
  // no problem.
  for (std::int64_t offset = 0; offset < opened.size; offset += piece) {
    const PictureRead read = ReadPictureFile(opened.file, offset, reinterpret_cast<std::byte*>(buffer.data()), piece);
    if (read.problem != PictureFileProblem::none) {
      result.problem = read.problem;
      break;
    }
    // Takes only the bytes this read delivered; beyond them the buffer still holds the previous
    // piece.
    result.bytes.append(buffer, 0, static_cast<std::size_t>(read.count));
  }
  // A failed read breaks out to here as well, so the file is closed on either way.
  ClosePictureFile(opened.file);
  return result;
}

std::string Text8(const PictureBytes& picture) { return picture.bytes; }

// Another program's opening of the file, with the given access and sharing.
class ForeignHold {
 public:
  // OPEN_EXISTING never creates the file, so a missing one fails just as a sharing conflict does.
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, and that is what the other
  // members compare with.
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

// The old file keeps its content until the new one is complete; then the
// new one takes its place and no temporary file is left.
TEST(CreateSystemFile, ReplacesTheOldFileWhenClosed) {
  TemporaryFolder folder{"huestrip-win32"};
  const auto path = folder.Path(L"a.inc");
  PutFile(path, "old content that must go");
  const SystemFile file = CreateSystemFile(folder.PathText(L"a.inc")).file;
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "new\r\n"));
  EXPECT_EQ(FolderListing(folder.path()).size(), 2u) << "the new bytes go to a temporary beside the old file";
  // Closing is the step that replaces the old file, so its result tells whether the new content
  // arrived.
  EXPECT_EQ(CloseSystemFile(file), WriteProblem::none);
  EXPECT_EQ(FileContents(path), "new\r\n");

  const SystemFile fresh = CreateSystemFile(folder.PathText(L"b.inc")).file;
  ASSERT_NE(fresh, 0);
  EXPECT_FALSE(std::filesystem::exists(folder.Path(L"b.inc"))) << "a new file appears only when complete";
  EXPECT_EQ(CloseSystemFile(fresh), WriteProblem::none);
  // Nothing was written between creation and close, and that still makes a file, an empty one.
  EXPECT_EQ(FileContents(folder.Path(L"b.inc")), "");
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"a.inc", "b.inc"}));

  // The third creation is given up halfway: a.inc must keep what the first one wrote, and the
  // listing must show no temporary.
  const SystemFile dropped = CreateSystemFile(folder.PathText(L"a.inc")).file;
  ASSERT_NE(dropped, 0);
  EXPECT_TRUE(Write(dropped, "half"));
  DiscardSystemFile(dropped);
  EXPECT_EQ(FileContents(path), "new\r\n");
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"a.inc", "b.inc"}));
}

// A hidden or system file keeps its attributes when it is replaced.
TEST(CreateSystemFile, ReplacingKeepsAttributes) {
  TemporaryFolder folder{"huestrip-win32"};
  const auto path = folder.Path(L"hidden.inc");
  PutFile(path, "hidden content");
  const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
  // Masked, because the system may set other attributes too, such as the archive one. The same
  // mask is used for the check after the replacement.
  if ((GetFileAttributesW(path.c_str()) & attributes) != attributes)
    GTEST_SKIP() << "this file system keeps no hidden and system attributes";

  const SystemFile file = CreateSystemFile(folder.PathText(L"hidden.inc")).file;
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "x"));
  EXPECT_EQ(CloseSystemFile(file), WriteProblem::none);
  EXPECT_EQ(FileContents(path), "x");
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & attributes, attributes);
}

// Exclusion is tested both ways: first another program holds the file and creation is refused,
// then the creation is open and the others are refused.
TEST(CreateSystemFile, HeldFileIsNeitherOpenedNorReplaced) {
  TemporaryFolder folder{"huestrip-win32"};
  const auto path = folder.Path(L"held.inc");
  PutFile(path, "keep me");
  const Text name = folder.PathText(L"held.inc");
  // Even a holder that shares everything keeps us out: we share nothing.
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}}) {
    SCOPED_TRACE(share);
    // Lives for one round of the loop, so the handle is closed before the next sharing mode is
    // tried and before the creation after the loop, which must succeed.
    const ForeignHold hold(path, GENERIC_READ, share);
    ASSERT_TRUE(hold.Holds());
    const SystemFileCreation refused = CreateSystemFile(name);
    EXPECT_EQ(refused.file, 0);
    EXPECT_EQ(refused.problem, WriteProblem::inUse);
  }
  EXPECT_EQ(FileContents(path), "keep me");
  // A refused creation must leave no temporary behind either.
  EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{"held.inc"});

  // And while we write it, nobody else gets in, not even a second creation.
  const SystemFile file = CreateSystemFile(name).file;
  ASSERT_NE(file, 0);
  EXPECT_EQ(CreateSystemFile(name).file, 0);
  // This hold shares reading and writing, so a refusal is due to the open creation. It is a
  // temporary object and would be closed at the end of the statement had it got in.
  EXPECT_FALSE(ForeignHold(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).Holds());
  EXPECT_EQ(ReadPicture(name).problem, PictureFileProblem::inUse);
  EXPECT_EQ(CloseSystemFile(file), WriteProblem::none);
}

// From its making until it has taken the old file's place, the temporary
// is held, so that another run's clean-up, which removes every temporary
// nobody holds, cannot take it for a killed run's leftover, not even in the
// instant of its rename.
TEST(CreateSystemFile, TheTemporaryIsHeldUntilItIsInPlace) {
  TemporaryFolder folder{"huestrip-win32"};
  const auto path = folder.Path(L"sky.inc");
  std::atomic<bool> done{false};
  // Another run's clean-up, over and over: every temporary of sky.inc it can
  // remove goes (the old file moved aside among them, which goes anyway).
  std::thread cleaner([&] {
    const std::wstring pattern = folder.Path(L".sky.inc.huestrip-*").wstring();
    while (!done) {
      WIN32_FIND_DATAW found{};
      const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        DeleteFileW(folder.Path(found.cFileName).c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  });
  int failed = 0;
  for (int round = 0; round < 100; ++round) {
    const std::string content = "round " + std::to_string(round);
    const SystemFile file = CreateSystemFile(folder.PathText(L"sky.inc")).file;
    if (file == 0 || !Write(file, content) || CloseSystemFile(file) != WriteProblem::none ||
        FileContents(path) != content)
      ++failed;
  }
  done = true;
  cleaner.join();
  EXPECT_EQ(failed, 0) << "rounds whose temporary the clean-up took";
  EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{"sky.inc"});
}

// A placed file can be put back until it is settled: the old file returns,
// or a file that was new goes; settled, the new one stays. Neither leaves a
// temporary or the old file aside.
TEST(PlaceSystemFile, APlacedFileGoesBackOrStays) {
  for (const bool settle : {false, true}) {
    SCOPED_TRACE(settle ? "settled" : "put back");
    TemporaryFolder folder{"huestrip-win32"};
    PutFile(folder.Path(L"old.inc"), "old");
    const SystemFile old = CreateSystemFile(folder.PathText(L"old.inc")).file;
    const SystemFile fresh = CreateSystemFile(folder.PathText(L"new.inc")).file;
    ASSERT_NE(old, 0);
    ASSERT_NE(fresh, 0);
    EXPECT_TRUE(Write(old, "replacing"));
    EXPECT_TRUE(Write(fresh, "made"));
    ASSERT_EQ(PlaceSystemFile(old), WriteProblem::none);
    ASSERT_EQ(PlaceSystemFile(fresh), WriteProblem::none);
    // In place, and still held until the set is settled.
    EXPECT_NE(GetFileAttributesW(folder.Path(L"new.inc").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(ForeignHold(folder.Path(L"old.inc"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE).Holds());
    if (settle) {
      SettleSystemFile(old);
      SettleSystemFile(fresh);
      EXPECT_EQ(FileContents(folder.Path(L"old.inc")), "replacing");
      EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{"new.inc", "old.inc"}));
    } else {
      EXPECT_TRUE(PutBackSystemFile(old));
      EXPECT_TRUE(PutBackSystemFile(fresh));
      EXPECT_EQ(FileContents(folder.Path(L"old.inc")), "old");
      EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{"old.inc"});
    }
  }
}

// Temporaries of a run that was killed go with the next creation of the
// same file; one that is still open elsewhere means the file is in use.
TEST(CreateSystemFile, TemporariesOfAKilledRunAreRemovedNextTime) {
  TemporaryFolder folder{"huestrip-win32"};
  // Of the two leftovers, the one with the six-character ending Ab12Cd is removed; the eleven
  // characters of "long-suffix" do not fit the pattern, so that file stays.
  PutFile(folder.Path(L"sky.inc"), "old");
  PutFile(folder.Path(L".sky.inc.huestrip-Ab12Cd"), "cut off");
  PutFile(folder.Path(L".sky.inc.huestrip-long-suffix"), "not ours");
  const SystemFile file = CreateSystemFile(folder.PathText(L"sky.inc")).file;
  ASSERT_NE(file, 0);
  EXPECT_EQ(CloseSystemFile(file), WriteProblem::none);
  EXPECT_EQ(FolderListing(folder.path()), (std::vector<std::string>{".sky.inc.huestrip-long-suffix", "sky.inc"}));

  PutFile(folder.Path(L".sky.inc.huestrip-Xy34Zw"), "being written");
  const ForeignHold writer(folder.Path(L".sky.inc.huestrip-Xy34Zw"), GENERIC_WRITE, 0);
  ASSERT_TRUE(writer.Holds());
  // Nobody holds sky.inc itself here; the refusal comes from the open temporary alone.
  const SystemFileCreation refused = CreateSystemFile(folder.PathText(L"sky.inc"));
  EXPECT_EQ(refused.file, 0);
  EXPECT_EQ(refused.problem, WriteProblem::inUse);
}

// A name near the 255 units a folder allows still gets a temporary beside
// it, under a shortened name, which the clean-up of a killed run finds.
TEST(CreateSystemFile, LongNamesAreReplacedAndTheirTemporariesRemoved) {
  TemporaryFolder folder{"huestrip-win32"};
  // 246 + 4 makes 250 units. With the usual leading dot, ".huestrip-" and six more characters the
  // temporary would need 1 + 250 + 10 + 6 = 267, over the limit of 255.
  const std::wstring name = std::wstring(246, L'n') + L".inc";
  PutFile(folder.Path(name), "old");
  // Asks the code under test for the prefix, so the leftover carries the same shortened name that
  // the clean-up looks for.
  const std::u16string prefix = TemporaryPrefix(std::u16string(name.begin(), name.end()));
  const std::wstring leftover(prefix.begin(), prefix.end());
  PutFile(folder.Path(leftover + L"Ab12Cd"), "cut off");
  const SystemFile file = CreateSystemFile(folder.PathText(name)).file;
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "new"));
  EXPECT_EQ(CloseSystemFile(file), WriteProblem::none);
  EXPECT_EQ(FolderListing(folder.path()), std::vector<std::string>{std::string(246, 'n') + ".inc"});
  EXPECT_EQ(FileContents(folder.Path(name)), "new");
}

TEST(CreateSystemFile, NamesReachTheSystemUnchanged) {
  TemporaryFolder folder{"huestrip-win32"};
  // Latin with diacritics, Greek, CJK, a character beyond the basic plane.
  const std::wstring name = L"D\u00E4mmerung \u03A9 \u65E5\u6CA1 \U0001D11E.inc";
  const Text path = folder.PathText(name);
  const SystemFile file = CreateSystemFile(path).file;
  ASSERT_NE(file, 0);
  EXPECT_TRUE(Write(file, "x"));
  EXPECT_EQ(CloseSystemFile(file), WriteProblem::none);

  // Asks Windows directly for the stored name, so that a change made alike in writing and reading
  // the name cannot hide.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(folder.Path(L"*.inc").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::wstring(found.cFileName), name);
  // No second match: the new file is the only one ending in .inc.
  EXPECT_FALSE(FindNextFileW(search, &found));
  FindClose(search);
  EXPECT_EQ(Text8(ReadPicture(path)), "x");
}

TEST(CreateSystemFile, RefusesFoldersDevicesAndMissingFolders) {
  TemporaryFolder folder{"huestrip-win32"};
  std::filesystem::create_directory(folder.Path(L"sub"));
  const struct {
    Text path;
    WriteProblem problem;
  } cases[] = {
      {folder.PathText(L"sub"), WriteProblem::notAFile},
      {folder.PathText(L"no such folder\\a.inc"), WriteProblem::noSuchFolder},
      // A device swallows what is written; that is no file created.
      {u"NUL", WriteProblem::notAFile},
      {u"\\\\.\\NUL", WriteProblem::notAFile},
  };
  for (const auto& c : cases) {
    // Cuts each unit to one byte, which is good enough for a label in the test output; the call
    // below gets the full path.
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const SystemFileCreation refused = CreateSystemFile(c.path);
    EXPECT_EQ(refused.file, 0);
    EXPECT_EQ(refused.problem, c.problem);
  }
}

TEST(IdentifyFile, TwoPathsOfOneFile) {
  TemporaryFolder folder{"huestrip-win32"};
  PutFile(folder.Path(L"p.png"), "pixels");
  // Same content as p.png but a file of its own, so comparing contents would not pass for
  // identity.
  PutFile(folder.Path(L"other.png"), "pixels");
  ASSERT_TRUE(CreateHardLinkW(folder.Path(L"link.inc").c_str(), folder.Path(L"p.png").c_str(), nullptr));
  const auto picture = IdentifyFile(folder.PathText(L"p.png"));
  // Without this, two empty results would compare equal and the link check would prove nothing.
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(IdentifyFile(folder.PathText(L"link.inc")), picture);
  EXPECT_NE(IdentifyFile(folder.PathText(L"other.png")), picture);
  EXPECT_FALSE(IdentifyFile(folder.PathText(L"missing.png")).has_value());
}

TEST(WriteSystemFile, ReportsAWriteOnNoFile) {
  const std::string bytes = "more";
  const SystemWrite result = WriteSystemFile(12345, reinterpret_cast<const std::byte*>(bytes.data()), 4);
  EXPECT_NE(result.problem, WriteProblem::none);
  EXPECT_EQ(result.written, 0);
}

TEST(PictureFile, ReadsEveryByteAtAnyOffset) {
  TemporaryFolder folder{"huestrip-win32"};
  // 7 and 256 share no factor, so i * 7 % 256 runs through all 256 values before it repeats.
  std::string bytes;
  // Not a multiple of any piece size, with every byte value, zero included.
  for (int i = 0; i < 70001; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  PutFile(folder.Path(L"p.png"), bytes);
  // For 70001 bytes these sizes give 71 reads with 1 byte in the last, two reads with 4465 in the
  // last, and a single read that asks for more than the file has.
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
  // 70001 - 69995 leaves 6 bytes of the 16 asked for.
  EXPECT_EQ(ReadPictureFile(opened.file, 69995, reinterpret_cast<std::byte*>(tail), 16).count, 6);
  EXPECT_EQ(ReadPictureFile(opened.file, 80000, reinterpret_cast<std::byte*>(tail), 16).count, 0);
  ClosePictureFile(opened.file);

  PutFile(folder.Path(L"empty.png"), "");
  const PictureBytes empty = ReadPicture(folder.PathText(L"empty.png"));
  EXPECT_EQ(empty.problem, PictureFileProblem::none);
  EXPECT_TRUE(empty.bytes.empty());
}

TEST(PictureFile, SharesThePictureWithReadersOnly) {
  TemporaryFolder folder{"huestrip-win32"};
  const auto path = folder.Path(L"p.png");
  PutFile(path, "pixels");
  const Text name = folder.PathText(L"p.png");
  {
    // Must be closed before the next block: it shares reading only, so the writer there could not
    // open the file while it lasts.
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
  TemporaryFolder folder{"huestrip-win32"};
  std::filesystem::create_directory(folder.Path(L"sub"));
  // A missing folder gives the same problem as a missing file here, while CreateSystemFile tells
  // noSuchFolder apart.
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
