#pragma once

// A PATH value as Windows keeps it: folders separated by ";". The installer
// adds its folder at the end and takes exactly that entry away again,
// whatever the length of the rest, which it keeps unit for unit.

#include "text/text.h"

namespace huestrip {

// Whether an entry names the folder: the same letters in any case, with or
// without a closing backslash and quotes around it.
bool SameFolderEntry(const Text& entry, const Text& folder);

// The value with the folder appended, or the value as it is when an entry
// names the folder already.
Text PathWithFolder(const Text& path, const Text& folder);

// The value without the entries that name the folder; every other entry and
// separator stays where it was.
Text PathWithoutFolder(const Text& path, const Text& folder);

}  // namespace huestrip
