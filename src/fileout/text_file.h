#pragma once

#include <cstdint>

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
};

using TextFileHandle = std::int64_t;

// Every file gets an output buffer of this size; the buffer never holds all of
// it, so a piece that would fill it sends what is pending first.
inline constexpr std::int64_t kFileBufferSize = 4096;

// Starts a text file at `path`, which replaces any file there when it is
// closed complete (see CreateSystemFile). `handleRequest` is kDynamicHandle
// or a slot number. Gives the new handle, a nonzero value for a numbered
// request, or 0 when the file cannot be made, and then why in `problem` when
// given.
TextFileHandle CreateTextFile(std::int64_t handleRequest, const Text& path, WriteProblem* problem = nullptr);

// Appends the text, cut at its first zero unit, and CR LF. Nothing happens for
// a handle that names no open file.
void WriteTextLine(TextFileHandle file, const Text& text, TextEncoding encoding);

// Writes the pending bytes and closes the file, which then takes the place of
// the old one; a file that lost bytes is dropped and the old one stays.
// kDynamicHandle closes every file. Gives true exactly when every byte ever
// written to the file reached the system and the file is in place; false for
// a handle that names no file. `problem`, when given, tells why bytes were
// lost (none when all arrived).
bool CloseTextFile(TextFileHandle file, WriteProblem* problem = nullptr);

// Shut-down: closes every file still open, pending bytes first.
void CloseAllTextFiles();

}  // namespace huestrip
