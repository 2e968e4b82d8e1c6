#include "test_folder.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace huestrip {

TestFolder::TestFolder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0;; ++attempt) {
    folder_ = base / (L"huestrip-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
    if (std::filesystem::create_directory(folder_)) return;
  }
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ignored))
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(folder_, ignored);
}

Text TestFolder::PathText(const std::wstring& name) const {
  const std::wstring path = Path(name).native();
  return Text(path.begin(), path.end());
}

}  // namespace huestrip
