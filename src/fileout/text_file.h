#pragma once

#include <cstdint>
#include <string_view>

#include "registry/object_registry.h"
#include "system/system_file.h"
#include "text/text.h"

namespace huestrip {

// How a text becomes bytes in a file.
enum class TextEncoding : std::int32_t {
  fileDefault = 0,
  utf8 = 2,
  systemNarrow = 24,  // the narrow encoding of the user's system
  utf16LittleEndian = 25,
  fileName = 26,  // the bytes the system names files with (AppendFileNameText)
};

using TextFileHandle = std::int64_t;

// Every file gets an output buffer of this size; the buffer never holds all of
// it, so a piece that would fill it sends what is pending first.
inline constexpr std::int64_t kFileBufferSize = 4096;

struct TextFileCreation {
  // The new handle for kNewHandle, a nonzero value for a numbered request
  // (the file is then known by its slot number), 0 when the file cannot be
  // made.
  TextFileHandle file = 0;
  WriteProblem problem = WriteProblem::none;  // why it cannot
};

// Starts a text file at `path`, which replaces any file there when it is
// closed complete (see CreateSystemFile). `handleRequest` is kNewHandle or a
// slot number.
TextFileCreation CreateTextFile(std::int64_t handleRequest, const Text& path);

// Appends the text, cut at its first zero unit, and CR LF. Nothing happens for
// a handle that names no open file.
void WriteTextLine(TextFileHandle file, std::u16string_view text, TextEncoding encoding);

// Writes the pending bytes and brings the new file to the disk, complete but
// not yet in the old one's place; gives none or why not (the file then only
// discards at its close). Lets an export make all its files complete before
// any replaces its old one.
WriteProblem FinishTextFile(TextFileHandle file);

// Drops the file: what was written goes, the old file stays as it was.
void DiscardTextFile(TextFileHandle file);

// Writes the pending bytes and closes the file, which then takes the place of
// the old one; a file that lost bytes is dropped and the old one stays.
// Gives none exactly when every byte ever written to the file reached the
// system and the file is in place; otherwise why not, and `failed` for a
// handle that names no file.
WriteProblem CloseTextFile(TextFileHandle file);

// Shut-down: closes every file still open, pending bytes first.
void CloseAllTextFiles();

}  // namespace huestrip
