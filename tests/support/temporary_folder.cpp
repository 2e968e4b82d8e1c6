/*
 * Makes a randomly named folder for a test and, in the destructor, gives the owner back the
 * permissions that removal needs before removing it.
 */
#include "support/temporary_folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "support/disk_files.h"

namespace huestrip {

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / (prefix + "-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // False also when the name is taken, so a folder that was there before is not adopted; the
    // next attempt draws another name.
    if (std::filesystem::create_directory(path_, error)) return;
  }
  throw std::runtime_error("cannot make a folder under " + base.string());
}

Text TemporaryFolder::PathText(const std::filesystem::path& name) const { return huestrip::PathText(Path(name)); }

TemporaryFolder::~TemporaryFolder() {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Links are left as they are: what they lead to may lie outside.
  const auto allowEverything = [&](const fs::path& path) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  };
  allowEverything(path_);
  // Permissions come back from the top down: a folder must be readable before its entries can be
  // listed.
  for (fs::recursive_directory_iterator entry(path_, fs::directory_options::skip_permission_denied, ignored), end;
       entry != end; entry.increment(ignored)) {
    if (!entry->is_symlink(ignored)) allowEverything(entry->path());
  }
  // With an error code the removal reports no failure by exception, which a destructor must not
  // let out.
  fs::remove_all(path_, ignored);
}

}  // namespace huestrip
