#pragma once

// The user's narrow encoding, which only the platform knows.

#include <optional>
#include <string>

#include "text/text.h"

namespace huestrip {

// The text in the narrow encoding of the user's system, with the platform's
// best-fit rules and "?" for what cannot be represented; no terminating zero.
// Gives nothing when no conversion is possible at all.
std::optional<std::string> NarrowSystemText(const Text& text);

// The same, appended to `bytes`; gives false, with `bytes` as it was, when no
// conversion is possible. For callers that convert many texts into one
// buffer.
bool AppendNarrowSystemText(const Text& text, std::string& bytes);

}  // namespace huestrip
