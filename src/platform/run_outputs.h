#pragma once

// What the front ends that export several pictures in one run share: the
// files the run has written, so that a later picture does not replace an
// earlier one's, and the exit status the exports add up to.

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "app/export.h"
#include "system/file_system.h"
#include "text/text.h"

namespace huestrip {

// The files this run has written, known by identity so that another name for
// one of them (another case, a link, a relative path) is found as well, each
// with the picture it was written for, as the run names it.
class FilesOfThisRun final : public EarlierOutputs {
 public:
  explicit FilesOfThisRun(FileSystem& files) : files_(files) {}

  std::optional<EarlierOutput> EarlierOf(const ExportNames& names) const override;
  void Note(const ExportResult& result, const Text& picture);

 private:
  FileSystem& files_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, Text> written_;
};

// The exit statuses of huestrip-cli and huestrip: 0 when every file was
// written, 1 when a picture could not be read (or lacks the chosen line), 2
// when a file was not written. Warnings change none of them.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitPictureUnread = 1;
inline constexpr int kExitFileUnwritten = 2;

// The exit status one export asks for.
int ExportExitStatus(const ExportResult& result);

// The status of a run after one more outcome: an unwritten file outweighs
// an unread picture, which outweighs success.
int WorseExitStatus(int status, int outcome);

}  // namespace huestrip
