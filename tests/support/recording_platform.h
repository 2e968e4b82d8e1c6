#pragma once

// huestrip-cli's platform for a test: the lines it prints are kept, paths
// are made absolute against a current folder of the test's choosing, and
// patterns expand as the test says, as Windows' layer expands wildcards.

#include <map>
#include <vector>

#include "platform/cli/cli_run.h"

namespace huestrip {

class RecordingPlatform final : public CliPlatform {
 public:
  explicit RecordingPlatform(Text currentFolder) : currentFolder_(std::move(currentFolder)) {}

  bool WriteOut(const Text& text) override;
  void WriteError(const Text& text) override { err.push_back(text); }
  Text AbsolutePath(const Text& path) override;
  bool IsFolder(const Text& path) override;
  // An argument is itself unless `patterns` expands it.
  std::vector<Text> PicturesNamedBy(const Text& argument) override;

  // Whether a line on standard error holds `piece`.
  bool ErrorMentions(const Text& piece) const;

  std::vector<Text> out, err;
  std::map<Text, std::vector<Text>> patterns;
  bool outputFull = false;  // standard output refuses every line, as /dev/full does

 private:
  Text currentFolder_;
};

}  // namespace huestrip
