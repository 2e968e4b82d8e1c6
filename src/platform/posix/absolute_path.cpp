#include "system/absolute_path.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "text/utf_text.h"

namespace huestrip {
namespace {

// The current folder however long it is: getcwd tells only that its buffer
// was too small.
std::string CurrentFolder() {
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

}  // namespace

Text AbsolutePathOf(const Text& path) {
  if (!path.empty() && path.front() == u'/') return path;
  return TextFromUtf8(CurrentFolder()) + u"/" + path;
}

}  // namespace huestrip
