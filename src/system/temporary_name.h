#pragma once

// The names of the temporary files that stand beside a file while it is
// replaced, made and recognised in one place for every platform: the
// clean-up of a killed run's leftovers finds exactly the names the maker
// gives. A POSIX name is counted in bytes (its UTF-8), a Windows name in
// UTF-16 units; both systems allow 255 of them.

#include <cstdint>
#include <string>
#include <string_view>

namespace huestrip {

// What every temporary's name of the file `name` begins with, in every run:
// ".POV_sky.pov.huestrip-", so that whoever finds one sees whose it is. A
// name of more than 200 units is cut after 191, never inside a character,
// and followed by "~" and eight hexadecimal digits of a hash of the whole
// name, so that two long names that begin alike keep apart and the prefix
// keeps to 211 units: with its suffix, 217 fit any folder.
std::string TemporaryPrefix(std::string_view name);
std::u16string TemporaryPrefix(std::u16string_view name);

// `prefix` followed by the next random suffix of `state`, which the caller
// seeds with what tells its run from others and keeps for the next name.
std::string TemporaryName(std::string_view prefix, std::uint64_t& state);
std::u16string TemporaryName(std::u16string_view prefix, std::uint64_t& state);

// Whether `found` is a temporary's name of the file whose TemporaryPrefix is
// `prefix`.
bool IsTemporaryOf(std::string_view found, std::string_view prefix);
bool IsTemporaryOf(std::u16string_view found, std::u16string_view prefix);

// Whether `found` may be a temporary of some file: what a listing of a
// folder keeps before it asks IsTemporaryOf of one file.
bool MayBeTemporary(std::string_view found);
bool MayBeTemporary(std::u16string_view found);

}  // namespace huestrip
