#include "fileout/text_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace huestrip {
namespace {

namespace fs = std::filesystem;

class TextFileTest : public testing::Test {
 protected:
  TextFileTest() {
    std::string pattern = (fs::temp_directory_path() / "huestrip-textfile-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  ~TextFileTest() override {
    CloseAllTextFiles();
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder_, ignored);
  }

  Text PathText(const std::string& name) const {
    const std::string path = (folder_ / name).string();
    return Text(path.begin(), path.end());
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::int64_t SizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
  }

  // Runs `body` in a child process and gives its exit status; for tests that
  // change process-wide limits, the user or the locale.
  static int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
  }

  fs::path folder_;
};

TEST_F(TextFileTest, LinesInEachEncoding) {
  const TextFileHandle file = CreateTextFile(kDynamicHandle, PathText("lines.txt"));
  ASSERT_NE(file, 0);
  WriteTextLine(file, u"ascii 0.5000", TextEncoding::systemNarrow);
  WriteTextLine(file, Text(), TextEncoding::systemNarrow);
  WriteTextLine(file, Text(u"cut\0here", 8), TextEncoding::systemNarrow);
  WriteTextLine(file, Text(u"\0", 1), TextEncoding::utf8);
  WriteTextLine(file, u"\u00E4\U0001F308", TextEncoding::utf8);
  WriteTextLine(file, u"A\U0001F308", TextEncoding::utf16LittleEndian);
  WriteTextLine(file, u"default", TextEncoding::fileDefault);
  WriteTextLine(file, u"\u00E4", TextEncoding::fileDefault);  // a new file's default is UTF-8
  WriteTextLine(file, u"odd code", static_cast<TextEncoding>(7));
  EXPECT_TRUE(CloseTextFile(file));

  const std::string expected = std::string("ascii 0.5000\r\n") + "\r\n" + "cut\r\n" + "\r\n" +
                               "\xC3\xA4\xF0\x9F\x8C\x88\r\n" +
                               std::string("A\0\x3C\xD8\x08\xDF\r\0\n\0", 10) + "default\r\n" + "\xC3\xA4\r\n" +
                               "odd code\r\n";
  EXPECT_EQ(Contents(Path("lines.txt")), expected);
}

// What reaches the disk while the file is still open tells where the buffer
// was written out: a piece is kept only while it leaves room to spare.
TEST_F(TextFileTest, BufferBoundaries) {
  const struct {
    std::size_t lineLength;
    std::int64_t onDiskAfterLine;  // the line's text, then CR LF
  } cases[] = {
      {4093, 0},      // 4093 + 2 still leaves a byte free
      {4094, 4094},   // CR LF would fill the buffer: the 4094 bytes go first
      {4095, 4095},   // 4095 stays, and CR LF does not fit beside it
      {4096, 4096},   // a whole buffer's worth goes straight to the file
      {10000, 10000}, // and so does anything longer
  };
  for (const auto& c : cases) {
    const std::string name = "boundary" + std::to_string(c.lineLength);
    const TextFileHandle file = CreateTextFile(kDynamicHandle, PathText(name));
    ASSERT_NE(file, 0);
    EXPECT_EQ(SizeOnDisk(Path(name)), 0);
    WriteTextLine(file, Text(c.lineLength, u'x'), TextEncoding::systemNarrow);
    EXPECT_EQ(SizeOnDisk(Path(name)), c.onDiskAfterLine) << c.lineLength;
    EXPECT_TRUE(CloseTextFile(file));
    EXPECT_EQ(Contents(Path(name)), std::string(c.lineLength, 'x') + "\r\n");
  }
}

TEST_F(TextFileTest, ContentDoesNotDependOnHowWritesAreSplit) {
  std::string expected;
  const TextFileHandle file = CreateTextFile(kDynamicHandle, PathText("mixed.txt"));
  for (std::size_t length : {1u, 4000u, 95u, 4096u, 0u, 7000u, 4094u, 3u}) {
    const Text line(length, static_cast<char16_t>(u'a' + length % 26));
    WriteTextLine(file, line, TextEncoding::systemNarrow);
    expected += std::string(length, static_cast<char>('a' + length % 26)) + "\r\n";
  }
  EXPECT_TRUE(CloseTextFile(file));
  EXPECT_EQ(Contents(Path("mixed.txt")), expected);
}

TEST_F(TextFileTest, AnExistingFileIsEmptiedAndRewritten) {
  std::ofstream(Path("old.inc")) << std::string(9000, 'o');
  const TextFileHandle file = CreateTextFile(kDynamicHandle, PathText("old.inc"));
  ASSERT_NE(file, 0);
  EXPECT_EQ(SizeOnDisk(Path("old.inc")), 0);
  WriteTextLine(file, u"new", TextEncoding::systemNarrow);
  EXPECT_TRUE(CloseTextFile(file));
  EXPECT_EQ(Contents(Path("old.inc")), "new\r\n");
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
  };
  for (const auto& c : cases) {
    WriteProblem problem = WriteProblem::none;
    const TextFileHandle file = CreateTextFile(kDynamicHandle, c.path, &problem);
    EXPECT_EQ(file, 0) << testing::PrintToString(c.path);
    EXPECT_EQ(problem, c.problem) << testing::PrintToString(c.path);
    WriteTextLine(file, u"lost", TextEncoding::systemNarrow);
    EXPECT_FALSE(CloseTextFile(file));
  }
  EXPECT_FALSE(fs::exists(Path("missing")));
  EXPECT_EQ(Contents(Path("plain")), "a regular file");
}

TEST_F(TextFileTest, AFileOpenHereCannotBeCreatedAgainNorEmptied) {
  const TextFileHandle first = CreateTextFile(kDynamicHandle, PathText("held.inc"));
  ASSERT_NE(first, 0);
  WriteTextLine(first, Text(5000, u'h'), TextEncoding::systemNarrow);  // reaches the disk at once
  WriteProblem problem = WriteProblem::none;
  const TextFileHandle second = CreateTextFile(kDynamicHandle, PathText("held.inc"), &problem);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(problem, WriteProblem::inUse);
  EXPECT_EQ(SizeOnDisk(Path("held.inc")), 5000) << "the failed creation emptied the file";
  EXPECT_TRUE(CloseTextFile(first));
  EXPECT_EQ(SizeOnDisk(Path("held.inc")), 5002);
  const TextFileHandle third = CreateTextFile(kDynamicHandle, PathText("held.inc"));
  EXPECT_NE(third, 0) << "free again once closed";
  EXPECT_TRUE(CloseTextFile(third));
}

TEST_F(TextFileTest, HandlesThatNameNoFile) {
  EXPECT_FALSE(CloseTextFile(0));
  WriteTextLine(0, u"nothing", TextEncoding::systemNarrow);
  const TextFileHandle file = CreateTextFile(kDynamicHandle, PathText("once.inc"));
  EXPECT_TRUE(CloseTextFile(file));
  EXPECT_FALSE(CloseTextFile(file)) << "closed twice";
  WriteTextLine(file, u"after close", TextEncoding::systemNarrow);
  EXPECT_EQ(Contents(Path("once.inc")), "");
}

TEST_F(TextFileTest, NumberedHandles) {
  const TextFileHandle system = CreateTextFile(3, PathText("numbered.inc"));
  EXPECT_NE(system, 0);
  WriteTextLine(3, u"three", TextEncoding::systemNarrow);
  EXPECT_TRUE(CloseTextFile(3));
  EXPECT_FALSE(CloseTextFile(3));
  EXPECT_EQ(Contents(Path("numbered.inc")), "three\r\n");
}

TEST_F(TextFileTest, ClosingAllWritesWhatIsPending) {
  const TextFileHandle dynamic = CreateTextFile(kDynamicHandle, PathText("a.inc"));
  CreateTextFile(2, PathText("b.inc"));
  WriteTextLine(dynamic, u"pending a", TextEncoding::systemNarrow);
  WriteTextLine(2, u"pending b", TextEncoding::systemNarrow);
  CloseAllTextFiles();
  EXPECT_EQ(Contents(Path("a.inc")), "pending a\r\n");
  EXPECT_EQ(Contents(Path("b.inc")), "pending b\r\n");
  EXPECT_FALSE(CloseTextFile(dynamic));
}

// A write that the system refuses part of the way (here: beyond the largest
// file size the process may write) must show when the file is closed.
TEST_F(TextFileTest, AFailedWriteIsReportedAtClose) {
  const Text big = PathText("big.inc");
  const Text buffered = PathText("buffered.inc");
  const int status = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const TextFileHandle direct = CreateTextFile(kDynamicHandle, big);
    WriteTextLine(direct, Text(5000, u'b'), TextEncoding::systemNarrow);
    WriteProblem problem = WriteProblem::none;
    if (CloseTextFile(direct, &problem) || problem != WriteProblem::diskFull) return 11;
    const TextFileHandle pending = CreateTextFile(kDynamicHandle, buffered);
    for (int line = 0; line < 200; ++line) WriteTextLine(pending, u"0.0000", TextEncoding::systemNarrow);
    if (CloseTextFile(pending)) return 12;
    const TextFileHandle small = CreateTextFile(kDynamicHandle, PathText("small.inc"));
    WriteTextLine(small, u"fits", TextEncoding::systemNarrow);
    return CloseTextFile(small) ? 0 : 13;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(SizeOnDisk(Path("big.inc")), 1000);
  EXPECT_EQ(Contents(Path("small.inc")), "fits\r\n");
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
  const int status = InChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 20;
    WriteProblem problem = WriteProblem::none;
    if (CreateTextFile(kDynamicHandle, lockedPath, &problem) != 0 || problem != WriteProblem::noPermission) return 21;
    const TextFileHandle file = CreateTextFile(kDynamicHandle, writeOnlyPath);
    if (file == 0) return 22;
    WriteTextLine(file, u"new", TextEncoding::systemNarrow);
    return CloseTextFile(file) ? 0 : 23;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(Path("locked/out.inc")));
  fs::permissions(Path("write-only.inc"), fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(Contents(Path("write-only.inc")), "new\r\n");
  EXPECT_EQ(fs::status(Path("write-only.inc")).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

// The narrow encoding is the locale's: UTF-8 locales get UTF-8, with the
// bytes of a file name that was not UTF-8 restored; others get
// transliteration and "?".
TEST_F(TextFileTest, NarrowEncodingFollowsTheLocale) {
  const Text path = PathText("narrow.inc");
  const Text line = Text(u"D\u00E4mmerung ") + char16_t{0xDCE9};
  const int utf8 = InChild([&] {
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return 30;
    const TextFileHandle file = CreateTextFile(kDynamicHandle, path);
    WriteTextLine(file, line, TextEncoding::systemNarrow);
    return CloseTextFile(file) ? 0 : 31;
  });
  ASSERT_EQ(utf8, 0);
  EXPECT_EQ(Contents(Path("narrow.inc")), "D\xC3\xA4mmerung \xE9\r\n");

  const int ascii = InChild([&] {
    std::setlocale(LC_ALL, "C");
    const TextFileHandle file = CreateTextFile(kDynamicHandle, path);
    WriteTextLine(file, u"\u20AC 5 \u4E00 \U0001F308 end", TextEncoding::systemNarrow);
    return CloseTextFile(file) ? 0 : 32;
  });
  ASSERT_EQ(ascii, 0);
  EXPECT_EQ(Contents(Path("narrow.inc")), "EUR 5 ? ? end\r\n");
}

}  // namespace
}  // namespace huestrip
