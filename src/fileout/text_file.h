#pragma once

// Text files written line by line through a buffer, each replacing the file
// at its path only once it is complete.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// How a text becomes bytes in a file.
enum class TextEncoding {
  systemNarrow,  // the narrow encoding of the user's system
  utf8,
  fileName,  // the bytes the system names files with (AppendFileNameText)
};

// Every file gets an output buffer of this size; the buffer never holds all of
// it, so a piece that would fill it sends what is pending first.
inline constexpr std::int64_t kFileBufferSize = 4096;

class TextFile {
 public:
  explicit TextFile(std::unique_ptr<ReplacementFile> output);

  // Appends the text, cut at its first zero unit, and CR LF.
  void WriteTextCrLf(std::u16string_view text, TextEncoding encoding);

  // Writes the pending bytes and brings the new file to the disk, complete
  // but not yet in the old one's place; gives none or why not (the file is
  // then only dropped). Lets an export make all its files complete before
  // any replaces its old one.
  WriteProblem FinishTextFile();

  // Writes the pending bytes and puts the file in the old one's place; a
  // file that lost bytes is dropped and the old one stays. Gives none exactly
  // when every byte ever written to the file reached the system and the file
  // is in place; otherwise why not. Nothing can be written afterwards.
  WriteProblem CloseTextFile();

  // The steps of CloseTextFile for files that replace their old ones as a
  // set (see ReplacementFile::Place): puts the file in the old one's place
  // and keeps the old file aside until CloseTextFile settles it or
  // PutBackTextFile puts it back (true when it is back). A file that fails
  // to take its place is done with, and its old one stays.
  WriteProblem PlaceTextFile();
  bool PutBackTextFile();

 private:
  void WriteDirect(const std::byte* bytes, std::int64_t count);
  void Flush();
  void WriteBuffered(const std::byte* bytes, std::int64_t count);
  void WriteBytes(std::string_view bytes);
  bool WriteAsciiIntoBuffer(std::u16string_view text);
  bool WriteAsciiCrLfIntoBuffer(std::u16string_view text);
  void WriteText(std::u16string_view text, TextEncoding encoding);

  std::unique_ptr<ReplacementFile> output_;  // none once closed
  std::unique_ptr<std::byte[]> buffer_;  // none: every write goes straight to the file
  std::int64_t bufferRoom_ = kFileBufferSize;
  // Set by the first failed system write, so that closing can tell whether
  // the file holds everything that was written to it.
  WriteProblem writeProblem_ = WriteProblem::none;
  // The bytes of one line are made here, so that writing a line allocates
  // nothing once it has grown to the longest line.
  std::string textBytes_;
};

struct TextFileCreation {
  std::optional<TextFile> file;  // none when the file cannot be started
  WriteProblem problem = WriteProblem::none;  // why it cannot
};

// Starts a text file at `path`, which replaces any file there when it is
// closed complete (see FileSystem::ReplaceFile). Lines of the file's default
// encoding are UTF-8.
TextFileCreation CreateTextFile(FileSystem& files, const Text& path);

}  // namespace huestrip
