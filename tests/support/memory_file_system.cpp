/*
 * Keeps whole files as shared strings in a map, so that reading and replacing can run, and fail on
 * request, without a disk. OpenInput hands out a reader on the stored string; ReplaceFile hands
 * out a Replacement that gathers bytes apart and stores them on Commit or Place. After a Place,
 * Commit settles the new file and PutBack restores what was there before. Links are followed one
 * step to reach contents, while failures and limits go by the path as given.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace huestrip {
namespace {

// Shares ownership of the string, so it stays readable after its map entry is erased or Put again.
// A Replacement that stores over an existing file changes this same string, and an open reader
// then sees the new bytes.
class MemoryInput final : public InputFile {
 public:
  MemoryInput(std::shared_ptr<const std::string> bytes, std::optional<std::uint64_t> failFrom)
      : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  std::uint64_t Size() const override { return bytes_->size(); }
  std::optional<std::uint64_t> ReadAt(std::uint64_t offset, std::span<std::byte> destination) override {
    if (offset >= bytes_->size()) return 0;
    const std::uint64_t count = std::min<std::uint64_t>(destination.size(), bytes_->size() - offset);
    // The clipped end counts: with failFrom 10, four bytes at 6 still succeed, four at 7 fail
    // whole. Reads at or past the end have already returned 0.
    if (failFrom_ && offset + count > *failFrom_) return std::nullopt;
    std::memcpy(destination.data(), bytes_->data() + offset, static_cast<std::size_t>(count));
    return count;
  }

 private:
  std::shared_ptr<const std::string> bytes_;
  std::optional<std::uint64_t> failFrom_;  // reads that reach this offset fail
};

}  // namespace

// The new bytes stay aside until Commit puts them in the old file's place.
class MemoryFileSystem::Replacement final : public ReplacementFile {
 public:
  Replacement(MemoryFileSystem& files, Text path, std::optional<std::uint64_t> limit)
      : files_(files), path_(std::move(path)), limit_(limit) {
    ++files_.openReplacements_;
    // PendingBytes reads the live size through this pointer, so Close has to remove it before the
    // object goes.
    files_.pending_[path_] = &pending_;
  }
  ~Replacement() override { Close(); }

  WriteProblem Write(std::span<const std::byte> bytes) override {
    // With a limit of 10 and 8 bytes pending, 2 more fit, while 3 are refused and none of them is
    // kept. The min stops the unsigned subtraction from wrapping.
    if (limit_ && bytes.size() > *limit_ - std::min<std::uint64_t>(*limit_, pending_.size())) {
      return WriteProblem::diskFull;
    }
    pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return WriteProblem::none;
  }

  WriteProblem Finish() override { return open_ ? WriteProblem::none : WriteProblem::failed; }

  WriteProblem Commit() override {
    // Place has already stored the bytes and closed the replacement, so this test must come before
    // the one on open_. All that is left is to give up the chance to put the old file back.
    if (placed_) {
      placed_ = false;
      return WriteProblem::none;
    }
    if (!open_) return WriteProblem::failed;
    Close();
    Store(std::move(pending_));
    return WriteProblem::none;
  }

  WriteProblem Place() override {
    if (!open_) return WriteProblem::failed;
    Close();
    // Checked after Close, so a refused placing also ends the replacement: the old file stays as
    // it was and a later Commit fails.
    if (const auto failure = files_.placeFailures_.find(path_); failure != files_.placeFailures_.end())
      return failure->second;
    // Copied before Store, which overwrites an existing string in place. It stays empty when there
    // was no file, and PutBack then erases the new one.
    if (const std::optional<std::string> old = files_.Contents(path_)) old_ = *old;
    Store(std::move(pending_));
    placed_ = true;
    return WriteProblem::none;
  }

  bool PutBack() override {
    if (!placed_) return false;
    placed_ = false;
    // The new contents stay in place here, and with placed_ already cleared a second PutBack
    // returns false too.
    if (files_.keepNoOldFile_.count(path_) != 0) return false;
    if (old_) Store(std::move(*old_));
    else files_.files_.erase(files_.Resolved(path_));
    return true;
  }

 private:
  void Close() {
    // Reached from Commit, Place and the destructor; the flag keeps the count from dropping twice.
    if (!open_) return;
    open_ = false;
    --files_.openReplacements_;
    files_.pending_.erase(path_);
  }

  void Store(std::string bytes) {
    const Text& target = files_.Resolved(path_);
    auto& file = files_.files_[target];
    // A file with a second name keeps it: both names see the new bytes.
    if (file) *file = std::move(bytes);
    else file = std::make_shared<std::string>(std::move(bytes));
  }

  MemoryFileSystem& files_;
  Text path_;
  std::optional<std::uint64_t> limit_;
  std::string pending_;
  bool open_ = true;
  bool placed_ = false;
  std::optional<std::string> old_;  // what a placed file replaced
};

void MemoryFileSystem::Put(const Text& path, std::string bytes) {
  // Puts a fresh string under the name, unlike Store, so readers already open keep the old bytes.
  files_[Resolved(path)] = std::make_shared<std::string>(std::move(bytes));
}

void MemoryFileSystem::Put(const Text& path, const std::vector<std::byte>& bytes) {
  Put(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void MemoryFileSystem::Link(const Text& link, const Text& target) { links_[link] = target; }

// Follows a single link, not a chain. The result may refer to the argument itself, so it must not
// outlive the caller's path.
const Text& MemoryFileSystem::Resolved(const Text& path) const {
  const auto link = links_.find(path);
  return link != links_.end() ? link->second : path;
}

std::optional<std::string> MemoryFileSystem::Contents(const Text& path) const {
  const auto file = files_.find(Resolved(path));
  if (file == files_.end()) return std::nullopt;
  return *file->second;
}

std::vector<Text> MemoryFileSystem::Paths() const {
  std::vector<Text> paths;
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  for (const auto& [link, target] : links_)
    if (files_.count(target) != 0) paths.push_back(link);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::optional<std::uint64_t> MemoryFileSystem::PendingBytes(const Text& path) const {
  const auto pending = pending_.find(path);
  if (pending == pending_.end()) return std::nullopt;
  return pending->second->size();
}

void MemoryFileSystem::FailReading(const Text& path, ReadProblem problem) { readFailures_[path] = problem; }
void MemoryFileSystem::FailReadingFrom(const Text& path, std::uint64_t offset) { failingReads_[path] = offset; }
void MemoryFileSystem::FailReplacing(const Text& path, WriteProblem problem) { replaceFailures_[path] = problem; }
void MemoryFileSystem::FailPlacing(const Text& path, WriteProblem problem) { placeFailures_[path] = problem; }
void MemoryFileSystem::KeepNoOldFile(const Text& path) { keepNoOldFile_.insert(path); }
void MemoryFileSystem::LimitSize(const Text& path, std::uint64_t bytes) { sizeLimits_[path] = bytes; }

InputOpening MemoryFileSystem::OpenInput(const Text& path) {
  // Looked up before the file itself, so a path set to fail reports its problem even when nothing
  // is stored there.
  if (const auto failure = readFailures_.find(path); failure != readFailures_.end()) return {nullptr, failure->second};
  const auto file = files_.find(Resolved(path));
  if (file == files_.end()) return {nullptr, ReadProblem::noSuchFile};
  const auto failure = failingReads_.find(path);
  const std::optional<std::uint64_t> failFrom =
      failure != failingReads_.end() ? std::optional<std::uint64_t>(failure->second) : std::nullopt;
  return {std::make_unique<MemoryInput>(file->second, failFrom), ReadProblem::none};
}

ReplacementOpening MemoryFileSystem::ReplaceFile(const Text& path) {
  if (const auto failure = replaceFailures_.find(path); failure != replaceFailures_.end())
    return {nullptr, failure->second};
  const auto limit = sizeLimits_.find(path);
  return {std::make_unique<Replacement>(*this, path,
                                        limit != sizeLimits_.end() ? std::optional(limit->second) : std::nullopt),
          WriteProblem::none};
}

// Committing over an existing file keeps its identity, because the string object is reused; Put
// gives the path a new one.
std::optional<FileIdentity> MemoryFileSystem::Identify(const Text& path) {
  const auto file = files_.find(Resolved(path));
  if (file == files_.end()) return std::nullopt;
  // The file's string is its identity: two names of one file share it.
  return FileIdentity{0, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(file->second.get()))};
}

std::optional<Text> MemoryFileSystem::ShortFolderPath(const Text& folder) {
  const auto found = shortFolders_.find(folder);
  if (found == shortFolders_.end()) return std::nullopt;
  return found->second;
}

}  // namespace huestrip
