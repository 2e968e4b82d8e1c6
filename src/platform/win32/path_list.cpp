/*
 * Edits a PATH value as text: it is split at semicolons, entries are matched against the folder in
 * a normalised form, and what is kept goes back in its original spelling.
 */
#include "platform/win32/path_list.h"

#include <vector>

namespace huestrip {
namespace {

char16_t Lower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit; }

// The folder as an entry compares: no quotes, no closing backslash, ASCII
// letters in lower case (the installer's folder is one it composed itself).
Text Comparable(const Text& entry) {
  Text folder;
  for (const char16_t unit : entry)
    if (unit != u'"') folder.push_back(Lower(unit));
  while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
  return folder;
}

// An empty value gives one empty entry, and "a;;b" gives "a", "" and "b", so joining with ";"
// restores the value.
std::vector<Text> Entries(const Text& path) {
  std::vector<Text> entries;
  std::size_t start = 0;
  for (std::size_t end; (end = path.find(u';', start)) != Text::npos; start = end + 1)
    entries.push_back(path.substr(start, end - start));
  entries.push_back(path.substr(start));
  return entries;
}

}  // namespace

bool SameFolderEntry(const Text& entry, const Text& folder) {
  const Text compared = Comparable(entry);
  // An empty entry names no folder, even if the folder itself compares as empty.
  return !compared.empty() && compared == Comparable(folder);
}

Text PathWithFolder(const Text& path, const Text& folder) {
  for (const Text& entry : Entries(path))
    if (SameFolderEntry(entry, folder)) return path;
  if (path.empty() || path.back() == u';') return path + folder;
  return path + u";" + folder;
}

Text PathWithoutFolder(const Text& path, const Text& folder) {
  Text kept;
  bool first = true;
  bool removed = false;
  for (const Text& entry : Entries(path)) {
    if (SameFolderEntry(entry, folder)) {
      removed = true;
      continue;
    }
    // Testing kept.empty() instead would lose a separator: "X;;Y" without X must become ";Y".
    if (!first) kept.push_back(u';');
    kept += entry;
    first = false;
  }
  return removed ? kept : path;
}

}  // namespace huestrip
