/*
 * Remembers which files a run has written and turns export results into exit statuses. Note stores
 * the identity of each file an export wrote, and EarlierOf looks up a later export's paths in the
 * same map, so it finds only what Note was given before.
 */
#include "platform/run_outputs.h"

#include "app/output_files.h"

namespace huestrip {
namespace {

std::pair<std::uint64_t, std::uint64_t> Key(const FileIdentity& identity) { return {identity.device, identity.object}; }

}  // namespace

std::optional<EarlierOutput> FilesOfThisRun::EarlierOf(const ExportNames& names) const {
  // The first match in the order of kOutputFiles is returned, even if several files collide.
  for (const OutputFile& output : kOutputFiles) {
    const std::optional<FileIdentity> identity = files_.Identify(names.PathOf(output.kind));
    if (!identity) continue;
    const auto earlier = written_.find(Key(*identity));
    if (earlier != written_.end()) return EarlierOutput{output.kind, earlier->second};
  }
  return std::nullopt;
}

void FilesOfThisRun::Note(const ExportResult& result, const Text& picture) {
  for (const OutputFile& output : kOutputFiles) {
    if (!result.files.Written(output.kind)) continue;
    // emplace leaves an existing entry alone, so a file noted twice keeps its first picture.
    if (const std::optional<FileIdentity> identity = files_.Identify(result.names.PathOf(output.kind)))
      written_.emplace(Key(*identity), picture);
  }
}

int ExportExitStatus(const ExportResult& result) {
  switch (result.state) {
    case ExportState::pictureUnread:
    case ExportState::lineOutside: return kExitPictureUnread;
    case ExportState::written: return result.files.AllWritten() ? kExitSuccess : kExitFileUnwritten;
    case ExportState::outputIsPicture:
    case ExportState::outOfMemory:
    case ExportState::writtenEarlier: break;
  }
  return kExitFileUnwritten;
}

// Status 2 then outcome 1 stays 2, and 1 then 0 stays 1.
int WorseExitStatus(int status, int outcome) {
  return outcome == kExitFileUnwritten || status == kExitSuccess ? outcome : status;
}

}  // namespace huestrip
