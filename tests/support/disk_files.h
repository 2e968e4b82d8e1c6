#pragma once

// Files on the real disk as the tests set them up and read them back: whole
// files in, whole files out, what a folder holds, and paths as the program
// takes them.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace huestrip {

// A path as the program is given it: UTF-8 decoded on POSIX systems, the
// wide units on Windows.
Text PathText(const std::filesystem::path& path);

// The file's bytes; empty when there is no file to read.
std::string FileContents(const std::filesystem::path& path);

// Makes or replaces the file with exactly these bytes.
void PutFile(const std::filesystem::path& path, std::string_view bytes);
void PutFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes);

// The names of what the folder holds (files, folders, links; not what lies
// below them), in UTF-8, sorted.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

}  // namespace huestrip
