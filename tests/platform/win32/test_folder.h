#pragma once

#include <filesystem>

#include "text/text.h"

namespace huestrip {

// A fresh folder under the user's temporary folder, removed with everything
// in it at the end of the test.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  std::filesystem::path Path(const std::wstring& name) const { return folder_ / name; }
  Text PathText(const std::wstring& name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace huestrip
