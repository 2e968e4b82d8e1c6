#pragma once

// The user's narrow encoding, which only the platform knows.

#include <optional>
#include <string>

#include "text/text.h"

namespace huestrip {

// The text in the narrow encoding of the user's system, with the platform's
// best-fit rules and "?" for what cannot be represented, appended to
// `bytes`; no terminating zero. Gives false, with `bytes` as it was, when no
// conversion is possible at all.
bool AppendNarrowSystemText(const Text& text, std::string& bytes);

// The bytes the system names the file with, for a path written into a file
// that is to name it: on POSIX the name's own bytes, whatever the locale; on
// Windows the narrow encoding, which is what programs there read names in.
bool AppendFileNameText(const Text& text, std::string& bytes);

// The same as a string of its own; nothing when no conversion is possible.
inline std::optional<std::string> NarrowSystemText(const Text& text) {
  std::string bytes;
  if (!AppendNarrowSystemText(text, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace huestrip
