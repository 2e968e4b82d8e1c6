#include "platform/win32/wildcards.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "text/path_text.h"

namespace huestrip {
namespace {

// The folder part of a pattern: up to its last separator, or the "C:" of a
// drive's current folder.
std::size_t FolderPartLength(const Text& pattern) {
  for (std::size_t at = pattern.size(); at > 0; --at)
    if (IsWindowsSeparator(pattern[at - 1])) return at;
  return pattern.size() >= 2 && pattern[1] == u':' ? 2 : 0;
}

std::wstring Wide(const Text& text) { return std::wstring(text.begin(), text.end()); }

// The order of NTFS folders, in which `dir` lists them: by the upper-cased
// units.
bool ComesBefore(const Text& left, const Text& right) {
  const std::wstring a = Wide(left);
  const std::wstring b = Wide(right);
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_LESS_THAN;
}

}  // namespace

bool IsFilePattern(const Text& argument) { return argument.find_first_of(u"*?") != Text::npos; }

std::vector<Text> FilesMatching(const Text& pattern) {
  const std::size_t folderLength = FolderPartLength(pattern);
  const Text folder = pattern.substr(0, folderLength);
  const std::wstring namePattern = Wide(pattern.substr(folderLength));
  std::vector<Text> names;
  if (namePattern.empty()) return names;

  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // The file system also matches the short 8.3 names, by which "*.htm"
    // finds "page.html"; only the name the user sees counts. One pattern,
    // not a list: a ";" in it is part of a name.
    if (PathMatchSpecExW(found.cFileName, namePattern.c_str(), PMSF_NORMAL) != S_OK) continue;
    const std::wstring name(found.cFileName);
    names.emplace_back(name.begin(), name.end());
  } while (FindNextFileW(search, &found));
  FindClose(search);

  std::sort(names.begin(), names.end(), ComesBefore);
  for (Text& name : names) name = folder + name;
  return names;
}

namespace {

bool IsHelpSwitch(const Text& argument) {
  Text lower = argument;
  for (char16_t& unit : lower)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + (u'a' - u'A'));
  return lower == u"/?" || lower == u"/h" || lower == u"/help";
}

}  // namespace

std::vector<Text> CliArguments(const std::vector<Text>& arguments) {
  std::vector<Text> taken;
  bool optionsEnded = false;
  for (const Text& argument : arguments) {
    optionsEnded = optionsEnded || argument == u"--";
    taken.push_back(!optionsEnded && IsHelpSwitch(argument) ? Text(u"--help") : argument);
  }
  return taken;
}

}  // namespace huestrip
