#pragma once

#include <vector>

#include "text/text.h"

namespace huestrip {

// Windows shells hand "*.png" to the program as it was typed; expanding it is
// the program's work. No Windows file name holds `*` or `?`, so an argument
// with either is a pattern, never a name.
bool IsFilePattern(const Text& argument);

// The files (not folders) whose names match the pattern's last part, with the
// folder part as it was given, sorted by name as `dir` lists them; none when
// nothing matches or the folder cannot be listed.
std::vector<Text> FilesMatching(const Text& pattern);

// The command line as huestrip-cli takes it: "/?", "/h" and "/help" (in any
// case) ask a Windows program for its help and become --help, before "--";
// no Windows file can have those names (a leading slash is the drive's
// root, written "\h"). Every other argument stays as it is.
std::vector<Text> CliArguments(const std::vector<Text>& arguments);

}  // namespace huestrip
