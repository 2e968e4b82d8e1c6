#pragma once

// The repository's own files, for the tests that check what they say
// against the tables it is made from.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "text/text.h"
#include "text/utf_text.h"

namespace huestrip {

inline std::string Narrow(std::u16string_view text) { return Utf8FromText(Text(text)); }

// The file at `relative` in the source tree, whole; empty, and a failure of
// the test, when it cannot be read.
inline std::string SourceFile(const std::filesystem::path& relative) {
  std::ifstream in(std::filesystem::path(HUESTRIP_SOURCE_DIR) / relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

}  // namespace huestrip
