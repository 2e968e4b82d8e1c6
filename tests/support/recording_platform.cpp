/*
 * Keeps printed lines in vectors and expands patterns from a map, while folder checks ask the real
 * disk.
 */
#include "support/recording_platform.h"

#include <filesystem>

#include "text/utf_text.h"

namespace huestrip {

bool RecordingPlatform::WriteOut(const Text& text) {
  if (outputFull) return false;
  out.push_back(text);
  return true;
}

Text RecordingPlatform::AbsolutePath(const Text& path) {
  // Only a leading slash makes a path absolute; an empty path becomes the current folder plus a
  // slash.
  return !path.empty() && path.front() == u'/' ? path : currentFolder_ + u"/" + path;
}

bool RecordingPlatform::IsFolder(const Text& path) { return std::filesystem::is_directory(Utf8FromText(path)); }

std::vector<Text> RecordingPlatform::PicturesNamedBy(const Text& argument) {
  const auto found = patterns.find(argument);
  // A pattern mapped to an empty list yields no pictures, not itself.
  return found == patterns.end() ? std::vector<Text>{argument} : found->second;
}

bool RecordingPlatform::ErrorMentions(const Text& piece) const {
  for (const Text& message : err)
    if (message.find(piece) != Text::npos) return true;
  return false;
}

}  // namespace huestrip
