#pragma once

#include <filesystem>
#include <string>

#include "support/temporary_folder.h"
#include "text/text.h"

namespace huestrip {

// A fresh folder for one test, with its paths as the Windows layer takes
// them.
class TestFolder {
 public:
  std::filesystem::path Path(const std::wstring& name) const { return folder_.path() / name; }
  Text PathText(const std::wstring& name) const;

 private:
  TemporaryFolder folder_{"huestrip-win32"};
};

}  // namespace huestrip
