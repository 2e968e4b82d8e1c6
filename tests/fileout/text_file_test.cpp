#include "fileout/text_file.h"
#include "image/picture_file.h"
#include "system/disk_file_system.h"
#include "system/temporary_name.h"
#include "text/utf_text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/fs.h>  // RENAME_EXCHANGE
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <clocale>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/disk_files.h"
#include "support/temporary_folder.h"

namespace huestrip {
namespace {

namespace fs = std::filesystem;

Text TextFromLatin(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// From here on every flock() of this process fails with `error`, as it does
// on NFS without its lock service (ENOLCK) or on file systems that have no
// locks at all (EOPNOTSUPP).
bool LocksFailWith(int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// From here on the file system cannot exchange two names: renameat2 with
// RENAME_EXCHANGE fails with EINVAL, as on file systems without it.
bool ExchangeFails() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Two users other than root, for the rules of shared folders: the one who
// runs huestrip, and another.
constexpr uid_t kRunner = 65533;
constexpr uid_t kOther = 65534;

class TextFileTest : public testing::Test {
 protected:
  Text PathText(const std::string& name) const { return temporary_.PathText(name); }
  std::string Path(const std::string& name) const { return temporary_.Path(name).string(); }

  // The temporary file that stands for `name` while it is written, or the
  // empty string when there is none.
  std::string TemporaryOf(const std::string& name) const {
    const std::string prefix = "." + name + ".huestrip-";
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string found = entry.path().filename().string();
      if (found.size() == prefix.size() + 6 && found.compare(0, prefix.size(), prefix) == 0) return entry.path().string();
    }
    return {};
  }
  static std::int64_t SizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
  }

  TemporaryFolder temporary_{"huestrip-textfile"};
  const fs::path folder_ = temporary_.path();
  DiskFileSystem disk_;
};

// The old file stays whole until the new one is complete, and then the new
// one takes its place with the old one's permission bits.
TEST_F(TextFileTest, AnExistingFileIsReplacedWhenComplete) {
  std::ofstream(Path("old.inc")) << std::string(9000, 'o');
  fs::permissions(Path("old.inc"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::optional<TextFile> file = CreateTextFile(disk_, PathText("old.inc")).file;
  ASSERT_TRUE(file);
  file->WriteTextCrLf(Text(5000, u'n'), TextEncoding::systemNarrow);
  EXPECT_EQ(SizeOnDisk(Path("old.inc")), 9000) << "the old file is untouched while the new one is written";
  EXPECT_EQ(SizeOnDisk(TemporaryOf("old.inc")), 5000);
  EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(FileContents(Path("old.inc")), std::string(5000, 'n') + "\r\n");
  EXPECT_EQ(fs::status(Path("old.inc")).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"old.inc"}) << "no temporary file is left";
}

// A new file gets 0666 less the umask, as a plain open() would give it.
TEST_F(TextFileTest, ANewFileHasTheUmasksPermissions) {
  const Text path = PathText("fresh.inc");
  const std::string onDisk = Path("fresh.inc");
  const int status = ExitStatusInChild([&] {
    umask(027);
    std::optional<TextFile> file = CreateTextFile(disk_, path).file;
    if (file->CloseTextFile() != WriteProblem::none) return 1;
    struct stat made {};
    if (stat(onDisk.c_str(), &made) != 0) return 2;
    return (made.st_mode & 07777) == 0640 ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

// A symbolic link at an output path stays a link; its target gets the new
// content, and the temporary file lies beside the target.
TEST_F(TextFileTest, ASymbolicLinkIsWrittenThrough) {
  fs::create_directory(Path("real"));
  std::ofstream(Path("real/target.inc")) << "old";
  fs::create_symlink("real/target.inc", Path("link.inc"));
  fs::create_symlink(Path("link.inc"), Path("second.inc"));  // a chain of two, the last one absolute
  for (const std::string link : {"link.inc", "second.inc"}) {
    std::optional<TextFile> file = CreateTextFile(disk_, PathText(link)).file;
    ASSERT_TRUE(file);
    EXPECT_TRUE(TemporaryOf(link).empty());
    file->WriteTextCrLf(TextFromLatin(link), TextEncoding::systemNarrow);
    EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
    EXPECT_TRUE(fs::is_symlink(Path(link)));
    EXPECT_EQ(FileContents(Path("real/target.inc")), link + "\r\n");
  }
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"link.inc", "real", "second.inc"}));
}

TEST_F(TextFileTest, FilesThatCannotBeCreated) {
  std::ofstream(Path("plain")) << "a regular file";
  const struct {
    Text path;
    WriteProblem problem;
  } cases[] = {
      {PathText("missing/out.inc"), WriteProblem::noSuchFolder},
      {PathText("plain/out.inc"), WriteProblem::noSuchFolder},
      {Text(), WriteProblem::noSuchFolder},
      {PathText(""), WriteProblem::notAFile},  // the folder itself
      {u"/dev/null", WriteProblem::notAFile},
      {PathText(std::string(300, 'n')), WriteProblem::nameTooLong},
      {PathText(std::string(PATH_MAX, 'p')), WriteProblem::pathTooLong},
      {PathText("loop-a"), WriteProblem::linkLoop},
      {PathText("loop-a/out.inc"), WriteProblem::linkLoop},
  };
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  for (const auto& c : cases) {
    const TextFileCreation refused = CreateTextFile(disk_, c.path);
    EXPECT_FALSE(refused.file) << testing::PrintToString(c.path);
    EXPECT_EQ(refused.problem, c.problem) << testing::PrintToString(c.path);
  }
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_EQ(FileContents(Path("plain")), "a regular file");
}

// A file being written here, and an old file that another opening holds
// locked, are refused as in use and keep what they hold.
TEST_F(TextFileTest, AFileHeldElsewhereIsNeitherReplacedNorEmptied) {
  std::optional<TextFile> first = CreateTextFile(disk_, PathText("held.inc")).file;
  ASSERT_TRUE(first);
  first->WriteTextCrLf(Text(5000, u'h'), TextEncoding::systemNarrow);
  const TextFileCreation whileWritten = CreateTextFile(disk_, PathText("held.inc"));
  EXPECT_FALSE(whileWritten.file);
  EXPECT_EQ(whileWritten.problem, WriteProblem::inUse);
  EXPECT_EQ(SizeOnDisk(TemporaryOf("held.inc")), 5000) << "the failed creation touched the first one's file";
  EXPECT_EQ(first->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(SizeOnDisk(Path("held.inc")), 5002);

  // Another program holds the old file with flock: a rename would pass it,
  // the lock must not.
  const int other = open(Path("held.inc").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  const TextFileCreation whileLocked = CreateTextFile(disk_, PathText("held.inc"));
  EXPECT_FALSE(whileLocked.file);
  EXPECT_EQ(whileLocked.problem, WriteProblem::inUse);
  close(other);
  EXPECT_EQ(SizeOnDisk(Path("held.inc")), 5002);
  std::optional<TextFile> third = CreateTextFile(disk_, PathText("held.inc")).file;
  EXPECT_TRUE(third) << "free again once closed";
  EXPECT_EQ(third->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"held.inc"});
}

// What stands at a path is looked at without blocking: a FIFO would make an
// open for writing wait for a reader for ever.
TEST_F(TextFileTest, OnlyARegularFileIsReplaced) {
  ASSERT_EQ(mkfifo(Path("fifo.inc").c_str(), 0666), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket.inc");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("fifo.inc", Path("to-fifo.inc"));
  const struct {
    std::string name;
    WriteProblem problem;
  } cases[] = {{"fifo.inc", WriteProblem::notAFile},
               {"to-fifo.inc", WriteProblem::notAFile},
               {"socket.inc", WriteProblem::socket}};
  const int status = ExitStatusInChild([&] {
    alarm(10);  // a hang fails the test instead of stopping it
    int failed = 0;
    for (const auto& c : cases) {
      const TextFileCreation refused = CreateTextFile(disk_, PathText(c.name));
      if (refused.file || refused.problem != c.problem) failed |= 1;
    }
    return failed;
  });
  close(listener);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::is_fifo(Path("fifo.inc")));
}

// Temporaries that a killed run left behind go with the next creation of the
// same file once they are a few minutes old; a younger one may be another
// run's, made an instant before it is locked, and stays beside the new file.
// Other files that merely look alike stay.
TEST_F(TextFileTest, TemporariesOfAKilledRunAreRemovedNextTime) {
  std::ofstream(Path("sky.inc")) << "old complete file";
  const Text path = PathText("sky.inc");
  const int status = ExitStatusInChild([&] {
    std::optional<TextFile> file = CreateTextFile(disk_, path).file;
    file->WriteTextCrLf(Text(9000, u'x'), TextEncoding::systemNarrow);
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(status, 100 + SIGKILL);
  EXPECT_EQ(FileContents(Path("sky.inc")), "old complete file");
  const std::string leftover = TemporaryOf("sky.inc");
  ASSERT_FALSE(leftover.empty()) << "the kill left its temporary";
  std::ofstream(Path(".sky.inc.huestrip-long-suffix")) << "not ours";
  std::ofstream(Path(".other.inc.huestrip-abcdef")) << "another file's";
  const auto writeNew = [&](const char* text) {
    std::optional<TextFile> file = CreateTextFile(disk_, path).file;
    ASSERT_TRUE(file);
    file->WriteTextCrLf(Text(text, text + std::strlen(text)), TextEncoding::systemNarrow);
    EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
    EXPECT_EQ(FileContents(Path("sky.inc")), std::string(text) + "\r\n");
  };

  writeNew("new");
  const std::vector<std::string> others{".other.inc.huestrip-abcdef", ".sky.inc.huestrip-long-suffix", "sky.inc"};
  std::vector<std::string> withLeftover = others;
  // The leftover's random name may sort on either side of the others.
  withLeftover.push_back(leftover.substr(leftover.rfind('/') + 1));
  std::sort(withLeftover.begin(), withLeftover.end());
  EXPECT_EQ(FolderListing(folder_), withLeftover) << "a young leftover stays";

  const timespec tenMinutesAgo[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), tenMinutesAgo, 0), 0);
  writeNew("newer");
  EXPECT_EQ(FolderListing(folder_), others);
}

// A name near the 255 bytes a folder allows gets its temporary under a
// shortened name, and a killed run's leftover of that name goes.
TEST_F(TextFileTest, ALongNameHasItsTemporaryAndItsLeftoverGoes) {
  // 250 bytes, with an e with acute accent where the name is cut.
  const std::string name = std::string(190, 'n') + "\xC3\xA9" + std::string(54, 'n') + ".inc";
  std::ofstream(Path(name)) << "old";
  const std::string leftover = Path(TemporaryPrefix(name) + "Ab12Cd");
  std::ofstream(leftover) << "cut off";
  const timespec tenMinutesAgo[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), tenMinutesAgo, 0), 0);
  std::optional<TextFile> file = CreateTextFile(disk_, TextFromUtf8(Path(name))).file;
  ASSERT_TRUE(file);
  file->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
  EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{name});
  EXPECT_EQ(FileContents(Path(name)), "new\r\n");
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT in the middle of a file leave the old
// file and no temporary.
TEST_F(TextFileTest, AnInterruptLeavesTheOldFileAndNoTemporary) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    std::ofstream(Path("sky.inc")) << "old complete file";
    const Text path = PathText("sky.inc");
    const int status = ExitStatusInChild([&] {
      const rlimit noCoreFile{0, 0};  // SIGQUIT's default action dumps core
      setrlimit(RLIMIT_CORE, &noCoreFile);
      std::optional<TextFile> file = CreateTextFile(disk_, path).file;
      file->WriteTextCrLf(Text(9000, u'x'), TextEncoding::systemNarrow);
      raise(signal);
      return 0;
    });
    EXPECT_EQ(status, 100 + signal) << "the signal still ends the program";
    EXPECT_EQ(FileContents(Path("sky.inc")), "old complete file");
    EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"sky.inc"});
  }
}

TEST_F(TextFileTest, AClosedFileTakesNothingMore) {
  std::optional<TextFile> file = CreateTextFile(disk_, PathText("once.inc")).file;
  ASSERT_TRUE(file);
  EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(file->CloseTextFile(), WriteProblem::failed) << "closed twice";
  file->WriteTextCrLf(u"after close", TextEncoding::systemNarrow);
  EXPECT_EQ(FileContents(Path("once.inc")), "");
}

// A file let go without its close (an export that stops half-way) is
// dropped: the old file stays, and no temporary is left.
TEST_F(TextFileTest, AFileNeverClosedLeavesTheOldOne) {
  std::ofstream(Path("kept.inc")) << "old";
  {
    std::optional<TextFile> file = CreateTextFile(disk_, PathText("kept.inc")).file;
    ASSERT_TRUE(file);
    file->WriteTextCrLf(Text(9000, u'n'), TextEncoding::systemNarrow);
  }
  EXPECT_EQ(FileContents(Path("kept.inc")), "old");
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"kept.inc"});
}

// A write that the system refuses part of the way (here: beyond the largest
// file size the process may write) must show when the file is closed.
TEST_F(TextFileTest, AFailedWriteIsReportedAtClose) {
  const Text big = PathText("big.inc");
  const Text buffered = PathText("buffered.inc");
  const int status = ExitStatusInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    // A file cut short does not replace anything.
    std::optional<TextFile> direct = CreateTextFile(disk_, big).file;
    direct->WriteTextCrLf(Text(5000, u'b'), TextEncoding::systemNarrow);
    if (direct->CloseTextFile() != WriteProblem::diskFull) return 11;
    std::optional<TextFile> pending = CreateTextFile(disk_, buffered).file;
    for (int entry = 0; entry < 200; ++entry) pending->WriteTextCrLf(u"0.0000", TextEncoding::systemNarrow);
    if (pending->CloseTextFile() == WriteProblem::none) return 12;
    std::optional<TextFile> small = CreateTextFile(disk_, PathText("small.inc")).file;
    small->WriteTextCrLf(u"fits", TextEncoding::systemNarrow);
    return small->CloseTextFile() == WriteProblem::none ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(Path("big.inc")));
  EXPECT_FALSE(fs::exists(Path("buffered.inc")));
  EXPECT_EQ(FileContents(Path("small.inc")), "fits\r\n");
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"small.inc"}) << "no temporary file is left";
}

// Where the system cannot lock, files are read and written without the lock
// rather than refused as held by another program.
TEST_F(TextFileTest, AFileSystemWithoutLocksIsUsedWithoutThem) {
  for (const int error : {ENOLCK, EOPNOTSUPP}) {
    std::ofstream(Path("old.inc")) << "old";
    const Text path = PathText("old.inc");
    const int status = ExitStatusInChild([&] {
      if (!LocksFailWith(error)) return 40;
      const OpenedPicture picture = OpenPictureFile(path);
      if (picture.problem != PictureFileProblem::none) return 41;
      ClosePictureFile(picture.file);
      std::optional<TextFile> file = CreateTextFile(disk_, path).file;
      if (!file) return 42;
      file->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
      return file->CloseTextFile() == WriteProblem::none ? 0 : 43;
    });
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(FileContents(Path("old.inc")), "new\r\n");
  }
}

// A placed file can be put back until it is settled: the old file returns,
// or a file that was new goes; settled, the new one stays. Neither leaves a
// temporary.
TEST_F(TextFileTest, APlacedFileGoesBackOrStays) {
  for (const bool settle : {false, true}) {
    SCOPED_TRACE(settle ? "settled" : "put back");
    std::ofstream(Path("old.inc")) << "old";
    fs::remove(Path("new.inc"));
    std::optional<TextFile> old = CreateTextFile(disk_, PathText("old.inc")).file;
    std::optional<TextFile> fresh = CreateTextFile(disk_, PathText("new.inc")).file;
    ASSERT_TRUE(old && fresh);
    old->WriteTextCrLf(u"replacing", TextEncoding::systemNarrow);
    fresh->WriteTextCrLf(u"made", TextEncoding::systemNarrow);
    ASSERT_EQ(old->PlaceTextFile(), WriteProblem::none);
    ASSERT_EQ(fresh->PlaceTextFile(), WriteProblem::none);
    EXPECT_EQ(FileContents(Path("old.inc")), "replacing\r\n");
    EXPECT_EQ(FileContents(Path("new.inc")), "made\r\n");
    if (settle) {
      EXPECT_EQ(old->CloseTextFile(), WriteProblem::none);
      EXPECT_EQ(fresh->CloseTextFile(), WriteProblem::none);
      EXPECT_EQ(FileContents(Path("old.inc")), "replacing\r\n");
      EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"new.inc", "old.inc"}));
    } else {
      EXPECT_TRUE(old->PutBackTextFile());
      EXPECT_TRUE(fresh->PutBackTextFile());
      EXPECT_EQ(FileContents(Path("old.inc")), "old");
      EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"old.inc"});
    }
  }
}

// Where the file system cannot exchange two names, a placed file replaces
// its old one for good, and says that it cannot go back.
TEST_F(TextFileTest, WithoutAnExchangeAPlacedFileCannotGoBack) {
  std::ofstream(Path("old.inc")) << "old";
  const Text path = PathText("old.inc");
  const int status = ExitStatusInChild([&] {
    if (!ExchangeFails()) return 50;
    std::optional<TextFile> file = CreateTextFile(disk_, path).file;
    if (!file) return 51;
    file->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
    if (file->PlaceTextFile() != WriteProblem::none) return 52;
    return file->PutBackTextFile() ? 53 : 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileContents(Path("old.inc")), "new\r\n");
  EXPECT_EQ(FolderListing(folder_), std::vector<std::string>{"old.inc"});
}

// A signal that would end the program while the files of a set take their
// places waits until the last is in place: the set is all new, no
// temporary stays, and the signal still ends the program. It waits as well
// when it is taken on another thread, which does not block it.
TEST_F(TextFileTest, ASignalWaitsUntilTheSetIsInPlace) {
  const struct {
    int signal;
    bool fromAnotherThread;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGQUIT, false},
               {SIGUSR1, false},  // no handler of ours: the mask alone holds it
               {SIGTERM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.signal << (c.fromAnotherThread ? " on another thread" : ""));
    for (const char* name : {"a.inc", "b.inc"}) std::ofstream(Path(name)) << "old";
    fs::remove(Path("survived"));
    const Text a = PathText("a.inc");
    const Text b = PathText("b.inc");
    const std::string survived = Path("survived");
    const int status = ExitStatusInChild([&] {
      const rlimit noCoreFile{0, 0};
      setrlimit(RLIMIT_CORE, &noCoreFile);
      std::atomic<bool> send{false};
      std::atomic<bool> sent{false};
      std::thread sender;
      if (c.fromAnotherThread) {
        sender = std::thread([&] {
          while (!send) std::this_thread::yield();
          kill(getpid(), c.signal);
          sent = true;
        });
      }
      std::optional<TextFile> first = CreateTextFile(disk_, a).file;
      std::optional<TextFile> second = CreateTextFile(disk_, b).file;
      if (!first || !second) return 60;
      first->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
      second->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
      if (first->PlaceTextFile() != WriteProblem::none) return 61;
      if (c.fromAnotherThread) {
        send = true;
        while (!sent) std::this_thread::yield();
        sender.join();
      } else {
        raise(c.signal);
      }
      std::ofstream(survived) << "yes";
      if (second->PlaceTextFile() != WriteProblem::none) return 62;
      first->CloseTextFile();
      second->CloseTextFile();
      return 63;  // the signal should have ended the program by now
    });
    EXPECT_EQ(status, 100 + c.signal);
    EXPECT_EQ(FileContents(Path("survived")), "yes") << "the signal did not wait";
    EXPECT_EQ(FileContents(Path("a.inc")), "new\r\n");
    EXPECT_EQ(FileContents(Path("b.inc")), "new\r\n");
    EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"a.inc", "b.inc", "survived"}));
  }
}

// In a shared folder (sticky and world-writable, as /tmp) a symbolic link of
// another user is not followed, whatever fs.protected_symlinks says: it may
// have been left to make us replace a file of ours. The kernel's exceptions
// stay: a link of our own or of the folder's owner is followed, and so is
// another user's link in a folder that is not shared.
TEST_F(TextFileTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users can only be made as root";
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(Path("home"));
  fs::create_directory(Path("open"));
  fs::permissions(Path("open"), fs::perms::all);
  const struct {
    const char* link;
    const char* target;  // in home/, the runner's
    uid_t owner;
    bool followed;
  } cases[] = {
      {"others.inc", "bashrc", kOther, false},
      {"dangling.inc", "not-yet", kOther, false},
      {"own.inc", "own", kRunner, true},
      {"folder-owner.inc", "root", 0, true},
      {"open/others.inc", "open", kOther, true},
  };
  for (const auto& c : cases) {
    const std::string target = Path(std::string("home/") + c.target);
    if (std::string(c.target) != "not-yet") std::ofstream(target) << "the runner's own";
    ASSERT_EQ(chown(target.c_str(), kRunner, kRunner) == 0 || !fs::exists(target), true);
    fs::create_symlink(target, Path(c.link));
    ASSERT_EQ(lchown(Path(c.link).c_str(), c.owner, c.owner), 0);
  }
  ASSERT_EQ(chown(Path("home").c_str(), kRunner, kRunner), 0);
  std::vector<Text> paths;
  for (const auto& c : cases) paths.push_back(PathText(c.link));
  const int status = ExitStatusInChild([&] {
    if (setgid(kRunner) != 0 || setuid(kRunner) != 0) return 70;
    int failed = 0;
    for (std::size_t at = 0; at < std::size(cases); ++at) {
      TextFileCreation created = CreateTextFile(disk_, paths[at]);
      if (!cases[at].followed) {
        if (created.file || created.problem != WriteProblem::othersLink) failed |= 1 << at;
        continue;
      }
      if (!created.file) {
        failed |= 1 << at;
        continue;
      }
      created.file->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
      if (created.file->CloseTextFile() != WriteProblem::none) failed |= 1 << at;
    }
    return failed;
  });
  EXPECT_EQ(status, 0) << "a bit for each case that went wrong";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const std::string target = Path(std::string("home/") + c.target);
    EXPECT_TRUE(fs::is_symlink(Path(c.link)));
    if (std::string(c.target) == "not-yet") EXPECT_FALSE(fs::exists(target));
    else EXPECT_EQ(FileContents(target), c.followed ? "new\r\n" : "the runner's own");
  }
}

// In a sticky folder only a file's owner, the folder's owner and root may
// rename over it: another user's file there is refused when it is opened,
// before any file of a set has taken its place, and not as a permission of
// the file, which may well be writable.
TEST_F(TextFileTest, AnotherUsersFileInAStickyFolderIsRefusedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users can only be made as root";
  fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
  for (const auto& [name, owner] : {std::pair{"others.inc", kOther}, std::pair{"own.inc", kRunner}}) {
    std::ofstream(Path(name)) << "old";
    fs::permissions(Path(name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    ASSERT_EQ(chown(Path(name).c_str(), owner, owner), 0);
  }
  const Text others = PathText("others.inc");
  const Text own = PathText("own.inc");
  const int status = ExitStatusInChild([&] {
    if (setgid(kRunner) != 0 || setuid(kRunner) != 0) return 80;
    const TextFileCreation refused = CreateTextFile(disk_, others);
    if (refused.file || refused.problem != WriteProblem::othersFile) return 81;
    std::optional<TextFile> file = CreateTextFile(disk_, own).file;
    if (!file) return 82;
    file->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
    return file->CloseTextFile() == WriteProblem::none ? 0 : 83;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileContents(Path("others.inc")), "old");
  EXPECT_EQ(FileContents(Path("own.inc")), "new\r\n");
  // Root may replace anyone's file there, as the kernel lets it.
  std::optional<TextFile> asRoot = CreateTextFile(disk_, others).file;
  ASSERT_TRUE(asRoot);
  asRoot->WriteTextCrLf(u"root's", TextEncoding::systemNarrow);
  EXPECT_EQ(asRoot->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(FolderListing(folder_), (std::vector<std::string>{"others.inc", "own.inc"}));
}

// Root may write anywhere, so the permission checks run as an unprivileged
// user in a child process when the test runs as root.
TEST_F(TextFileTest, PermissionRules) {
  fs::create_directory(Path("locked"));
  fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // A file that may be written but not read: the first attempt (read and
  // write) fails, the second (write only) empties and rewrites it in place.
  std::ofstream(Path("write-only.inc")) << "old content";
  fs::permissions(Path("write-only.inc"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  fs::permissions(folder_, fs::perms::all);
  const Text lockedPath = PathText("locked/out.inc");
  const Text writeOnlyPath = PathText("write-only.inc");
  const int status = ExitStatusInChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 20;
    const TextFileCreation locked = CreateTextFile(disk_, lockedPath);
    if (locked.file || locked.problem != WriteProblem::noPermission) return 21;
    std::optional<TextFile> file = CreateTextFile(disk_, writeOnlyPath).file;
    if (!file) return 22;
    file->WriteTextCrLf(u"new", TextEncoding::systemNarrow);
    return file->CloseTextFile() == WriteProblem::none ? 0 : 23;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(Path("locked/out.inc")));
  fs::permissions(Path("write-only.inc"), fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(FileContents(Path("write-only.inc")), "new\r\n");
  EXPECT_EQ(fs::status(Path("write-only.inc")).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

// The narrow encoding is the locale's: UTF-8 locales get UTF-8, with the
// bytes of a file name that was not UTF-8 restored; others get
// transliteration and "?".
TEST_F(TextFileTest, NarrowEncodingFollowsTheLocale) {
  const Text path = PathText("narrow.inc");
  const Text text = Text(u"D\u00E4mmerung ") + char16_t{0xDCE9};
  const int utf8 = ExitStatusInChild([&] {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return 30;
    std::optional<TextFile> file = CreateTextFile(disk_, path).file;
    file->WriteTextCrLf(text, TextEncoding::systemNarrow);
    return file->CloseTextFile() == WriteProblem::none ? 0 : 31;
  });
  ASSERT_EQ(utf8, 0);
  EXPECT_EQ(FileContents(Path("narrow.inc")), "D\xC3\xA4mmerung \xE9\r\n");

  const int ascii = ExitStatusInChild([&] {
    std::setlocale(LC_ALL, "C");
    std::optional<TextFile> file = CreateTextFile(disk_, path).file;
    file->WriteTextCrLf(u"\u20AC 5 \u4E00 \U0001F308 end", TextEncoding::systemNarrow);
    return file->CloseTextFile() == WriteProblem::none ? 0 : 32;
  });
  ASSERT_EQ(ascii, 0);
  EXPECT_EQ(FileContents(Path("narrow.inc")), "EUR 5 ? ? end\r\n");
}

}  // namespace
}  // namespace huestrip
