// The text file's buffer and encodings, over files held in memory: the
// same bytes whatever the platform. What only a disk shows (replacement,
// locks, permissions, signals) is in text_file_test.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fileout/text_file.h"
#include "support/memory_file_system.h"

namespace huestrip {
namespace {

class TextFileBufferTest : public testing::Test {
 protected:
  static Text Name(const std::string& name) { return Text(name.begin(), name.end()); }

  MemoryFileSystem files_;
};

// Each line ends in CR LF and at its first zero unit, in every encoding.
TEST_F(TextFileBufferTest, TextsInEachEncoding) {
  std::optional<TextFile> file = CreateTextFile(files_, Name("lines.txt")).file;
  ASSERT_TRUE(file);
  file->WriteTextCrLf(u"ascii 0.5000", TextEncoding::systemNarrow);
  file->WriteTextCrLf(Text(), TextEncoding::systemNarrow);
  file->WriteTextCrLf(Text(u"cut\0here", 8), TextEncoding::systemNarrow);
  file->WriteTextCrLf(Text(u"\0", 1), TextEncoding::fileName);
  file->WriteTextCrLf(u"sky_cm.inc", TextEncoding::fileName);
  file->WriteTextCrLf(Text(u"sky\0.inc", 8), TextEncoding::fileName);
  file->WriteTextCrLf(u"\u00E4\U0001F308", TextEncoding::utf8);
  file->WriteTextCrLf(Text(u"\u00E4\0\u00E4", 3), TextEncoding::utf8);
  EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);

  const std::string expected = std::string("ascii 0.5000\r\n") + "\r\n" + "cut\r\n" + "\r\n" + "sky_cm.inc\r\n" +
                               "sky\r\n" + "\xC3\xA4\xF0\x9F\x8C\x88\r\n" + "\xC3\xA4\r\n";
  EXPECT_EQ(files_.Contents(Name("lines.txt")), expected);
}

// What reaches the file while it is still open tells where the buffer was
// written out: a piece is kept only while it leaves room to spare.
TEST_F(TextFileBufferTest, BufferBoundaries) {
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
    std::optional<TextFile> file = CreateTextFile(files_, Name(name)).file;
    ASSERT_TRUE(file);
    EXPECT_EQ(files_.PendingBytes(Name(name)), 0u);
    file->WriteTextCrLf(Text(c.lineLength, u'x'), TextEncoding::systemNarrow);
    EXPECT_EQ(files_.PendingBytes(Name(name)), static_cast<std::uint64_t>(c.onDiskAfterLine)) << c.lineLength;
    EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
    EXPECT_EQ(files_.Contents(Name(name)), std::string(c.lineLength, 'x') + "\r\n");
  }
}

TEST_F(TextFileBufferTest, ContentDoesNotDependOnHowWritesAreSplit) {
  std::string expected;
  std::optional<TextFile> file = CreateTextFile(files_, Name("mixed.txt")).file;
  for (std::size_t length : {1u, 4000u, 95u, 4096u, 0u, 7000u, 4094u, 3u}) {
    const Text text(length, static_cast<char16_t>(u'a' + length % 26));
    file->WriteTextCrLf(text, TextEncoding::systemNarrow);
    expected += std::string(length, static_cast<char>('a' + length % 26)) + "\r\n";
  }
  EXPECT_EQ(file->CloseTextFile(), WriteProblem::none);
  EXPECT_EQ(files_.Contents(Name("mixed.txt")), expected);
}

}  // namespace
}  // namespace huestrip
