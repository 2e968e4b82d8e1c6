#pragma once

#include "text/text.h"

namespace huestrip {

// A path as the system opens it from the process's current folder: a full
// path as it is, anything else joined to the current folder (and, on
// Windows, to the current drive), the way the system resolves it. Where the
// current folder cannot be had, the path is given back as it is.
Text AbsolutePathOf(const Text& path);

}  // namespace huestrip
