// The disk behind the file-system seam: each file object owns one open file
// of the platform's services and gives it back when it goes.

#include "system/disk_file_system.h"

#include <algorithm>

#include "image/picture_file.h"
#include "system/system_file.h"

namespace huestrip {
namespace {

// The largest piece handed to the system in one write.
constexpr std::uint64_t kLargestSystemWrite = 0x40000000;

// Owns an open picture handle from construction to destruction. Copying is deleted because a
// second owner would close the same handle again.
class DiskInputFile final : public InputFile {
 public:
  // A negative size becomes 0 here; cast straight to unsigned, -1 would turn into the largest
  // 64-bit value.
  DiskInputFile(PictureFile file, std::int64_t size) : file_(file), size_(size > 0 ? static_cast<std::uint64_t>(size) : 0) {}
  ~DiskInputFile() override { ClosePictureFile(file_); }
  DiskInputFile(const DiskInputFile&) = delete;
  DiskInputFile& operator=(const DiskInputFile&) = delete;

  std::uint64_t Size() const override { return size_; }

  // Gives nullopt only when the read reports a problem. Otherwise it gives the count reported,
  // which the caller has to compare with the length asked for.
  std::optional<std::uint64_t> ReadAt(std::uint64_t offset, std::span<std::byte> destination) override {
    const PictureRead read = ReadPictureFile(file_, static_cast<std::int64_t>(offset), destination.data(),
                                             static_cast<std::int64_t>(destination.size()));
    if (read.problem != ReadProblem::none) return std::nullopt;
    return static_cast<std::uint64_t>(read.count);
  }

 private:
  PictureFile file_;
  std::uint64_t size_;
};

class DiskReplacementFile final : public ReplacementFile {
 public:
  explicit DiskReplacementFile(SystemFile file) : file_(file) {}
  ~DiskReplacementFile() override {
    if (file_ != 0) DiscardSystemFile(file_);
  }
  DiskReplacementFile(const DiskReplacementFile&) = delete;
  DiskReplacementFile& operator=(const DiskReplacementFile&) = delete;

  WriteProblem Write(std::span<const std::byte> bytes) override {
    // Bytes go out in order, in pieces of at most 0x40000000: 0x90000000 bytes take two full
    // pieces and one of 0x10000000. An empty span makes no system call and succeeds.
    for (std::uint64_t offset = 0; offset < bytes.size(); offset += kLargestSystemWrite) {
      const auto piece = static_cast<std::int64_t>(std::min<std::uint64_t>(kLargestSystemWrite, bytes.size() - offset));
      const SystemWrite result = WriteSystemFile(file_, bytes.data() + offset, piece);
      // A short write without a reported problem counts as failed, and the loop stops there
      // without retrying the rest.
      if (result.problem != WriteProblem::none || result.written != piece)
        return result.problem != WriteProblem::none ? result.problem : WriteProblem::failed;
    }
    return WriteProblem::none;
  }

  WriteProblem Finish() override { return FinishSystemFile(file_); }

  // The handle is cleared before the call, so the destructor cannot discard a file already handed
  // on. An unplaced file gets its result from CloseSystemFile; a placed one is settled, and fails
  // only if the handle was already 0.
  WriteProblem Commit() override {
    const SystemFile file = file_;
    file_ = 0;
    if (placed_) {
      SettleSystemFile(file);
      return file == 0 ? WriteProblem::failed : WriteProblem::none;
    }
    return CloseSystemFile(file);
  }

  // Works once, before Commit. Success keeps the handle for Commit or PutBack, and the destructor
  // discards it if neither follows; failure clears it, so nothing uses it again.
  WriteProblem Place() override {
    if (placed_ || file_ == 0) return WriteProblem::failed;
    const WriteProblem problem = PlaceSystemFile(file_);
    if (problem != WriteProblem::none) file_ = 0;
    placed_ = problem == WriteProblem::none;
    return problem;
  }

  // Possible only between a successful Place and Commit, and only once, since it clears the handle
  // whatever the outcome.
  bool PutBack() override {
    if (!placed_ || file_ == 0) return false;
    const SystemFile file = file_;
    file_ = 0;
    return PutBackSystemFile(file);
  }

 private:
  SystemFile file_;  // 0 once committed, put back or failed
  // Never reset after a successful Place; it selects Commit's settling branch.
  bool placed_ = false;
};

}  // namespace

InputOpening DiskFileSystem::OpenInput(const Text& path) {
  const OpenedPicture opened = OpenPictureFile(path);
  if (opened.problem != ReadProblem::none) return {nullptr, opened.problem};
  return {std::make_unique<DiskInputFile>(opened.file, opened.size), ReadProblem::none};
}

ReplacementOpening DiskFileSystem::ReplaceFile(const Text& path) {
  const SystemFileCreation created = CreateSystemFile(path);
  // Success is judged by the handle, as 0 means no file throughout DiskReplacementFile.
  if (created.file == 0) return {nullptr, created.problem};
  return {std::make_unique<DiskReplacementFile>(created.file), WriteProblem::none};
}

std::optional<FileIdentity> DiskFileSystem::Identify(const Text& path) { return IdentifyFile(path); }

std::optional<Text> DiskFileSystem::ShortFolderPath(const Text& folder) { return ShortFolderPathOf(folder); }

}  // namespace huestrip
