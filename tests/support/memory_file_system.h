#pragma once

// Files held in memory behind the file-system seam, so that the export runs
// in a test without a disk, on every platform. A path is a file's name as
// the export spells it, compared unit for unit; a link makes a second name
// for one file, and a failure can be set up for one path.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "system/file_system.h"

namespace huestrip {

class MemoryFileSystem final : public FileSystem {
 public:
  void Put(const Text& path, std::string bytes);
  void Put(const Text& path, const std::vector<std::byte>& bytes);
  // `link` names the same file as `target` from now on.
  void Link(const Text& link, const Text& target);
  // The contents at the path, or nothing.
  std::optional<std::string> Contents(const Text& path) const;
  // The paths that hold a file, in order.
  std::vector<Text> Paths() const;

  // Opening the path for reading fails with `problem`.
  void FailReading(const Text& path, ReadProblem problem);
  // The path opens, but every read that reaches the byte at `offset` fails,
  // as a disk or a network that gives out part way does.
  void FailReadingFrom(const Text& path, std::uint64_t offset);
  // Replacing the path fails with `problem` when it is started.
  void FailReplacing(const Text& path, WriteProblem problem);
  // A replacement of the path is made and finished, but putting it in
  // place fails with `problem`, as a rename can.
  void FailPlacing(const Text& path, WriteProblem problem);
  // A placed replacement of the path cannot be put back, as where the
  // system keeps no old file aside.
  void KeepNoOldFile(const Text& path);
  // A replacement of the path takes at most `bytes` bytes; a write beyond
  // them fails as a full disk would.
  void LimitSize(const Text& path, std::uint64_t bytes);

  // Replacements started and not yet committed or dropped.
  int OpenReplacements() const { return openReplacements_; }
  // The bytes an open replacement of the path has taken so far; nothing
  // when none is open.
  std::optional<std::uint64_t> PendingBytes(const Text& path) const;

  InputOpening OpenInput(const Text& path) override;
  ReplacementOpening ReplaceFile(const Text& path) override;
  std::optional<FileIdentity> Identify(const Text& path) override;
  // The folder's short form, as SetShortFolder gave it; nothing otherwise.
  std::optional<Text> ShortFolderPath(const Text& folder) override;
  void SetShortFolder(const Text& folder, const Text& shortForm) { shortFolders_[folder] = shortForm; }

 private:
  class Replacement;

  const Text& Resolved(const Text& path) const;

  std::map<Text, std::shared_ptr<std::string>> files_;  // one shared string a file, for links
  std::map<Text, Text> links_;
  std::map<Text, ReadProblem> readFailures_;
  std::map<Text, Text> shortFolders_;
  std::map<Text, std::uint64_t> failingReads_;
  std::map<Text, WriteProblem> replaceFailures_;
  std::map<Text, std::uint64_t> sizeLimits_;
  std::map<Text, WriteProblem> placeFailures_;
  std::set<Text> keepNoOldFile_;
  int openReplacements_ = 0;
  std::map<Text, const std::string*> pending_;  // of the open replacements
};

}  // namespace huestrip
