/*
 * Splits paths into folder and file name by Windows or POSIX rules, and takes pieces of a text by
 * 1-based position.
 */
#include "text/path_text.h"

#include <algorithm>

namespace huestrip {
namespace {

// A path may come enclosed in double quotes; the leading one is not part of it.
std::size_t StartOfPath(const Text& path) { return !path.empty() && path.front() == u'"' ? 1 : 0; }

}  // namespace

Text DirectoryPart(const Text& path) {
  const std::size_t start = StartOfPath(path);
  std::size_t afterSeparator = 0;
  // The search ends at the first "|", so separators behind it do not count.
  for (std::size_t at = 0; at < path.size() && path[at] != u'|'; ++at)
    if (IsWindowsSeparator(path[at])) afterSeparator = at + 1;
  if (afterSeparator <= start) return {};
  return path.substr(start, afterSeparator - start);
}

Text FileNamePart(const Text& path) {
  std::size_t start = StartOfPath(path);
  for (std::size_t at = 0; at < path.size(); ++at)
    if (IsWindowsSeparator(path[at])) start = at + 1;
  // Without a closing quote find gives npos, and the minimum turns that into the end of the path.
  const std::size_t end = std::min(path.find(u'"', start), path.size());
  return path.substr(start, end - start);
}

Text PosixDirectoryPart(const Text& path) {
  // The slash stays with the folder, so this part and PosixFileNamePart join to the whole path
  // again.
  const std::size_t slash = path.rfind(u'/');
  return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

Text PosixFileNamePart(const Text& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == Text::npos ? path : path.substr(slash + 1);
}

std::int64_t TextLength(const Text& text) { return static_cast<std::int64_t>(text.size()); }

Text MidText(const Text& text, std::int64_t start, std::int64_t length) {
  if (length <= 0) return {};
  // Positions count from 1, and a start below 1 is taken as 1: start 3 and length 2 of "abcdef"
  // skip 2 units and give "cd".
  const std::int64_t skip = std::max<std::int64_t>(start, 1) - 1;
  if (skip >= TextLength(text)) return {};
  return text.substr(static_cast<std::size_t>(skip), static_cast<std::size_t>(std::min(length, TextLength(text) - skip)));
}

}  // namespace huestrip
