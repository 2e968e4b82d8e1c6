#pragma once

// The values people type, read one way wherever they are typed: huestrip-cli
// reads its options' values with these, the studio its fields. Each gives the
// value, or nothing and the problem, after the name of what was typed:
// "--row: \"x\" is not a number", "Ends: ...".

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/output_format.h"
#include "text/text.h"

namespace huestrip {

// The bounds of a typed number: at least `least`, or above it when
// `aboveLeast`, and at most `most` when that is given.
struct NumberLimits {
  double least = 0;
  bool aboveLeast = false;
  std::optional<double> most = std::nullopt;
};

// A count within the limits, whose least and most are whole: digits only,
// leading zeros allowed; a leading minus makes it negative, which nothing
// allows, unless it is zero: -0 is 0.
std::optional<std::int64_t> ParseCountIn(const Text& name, const Text& value, const NumberLimits& limits,
                                         Text& problem);

// A plain decimal within the limits, whose `most` is given and below 1000,
// such as 1, 0.5, 2. or .25, read without the locale: no sign, exponent or
// infinity.
std::optional<double> ParseDecimalIn(const Text& name, const Text& value, const NumberLimits& limits, Text& problem);

// One of `words`, spelled as it is there.
std::optional<Text> ParseWord(const Text& name, const Text& value, std::span<const std::u16string_view> words,
                              Text& problem);

// Names of formats separated by commas, each once; pov and pov38 write the
// same files, so they do not go together.
std::optional<FormatSet> ParseFormatList(const Text& name, const Text& value, Text& problem);

// A name the include files can declare.
std::optional<Text> ParseDeclaredName(const Text& name, const Text& value, Text& problem);

// The name of a folder: anything but empty.
std::optional<Text> ParseFolderName(const Text& name, const Text& value, Text& problem);

// A straight line's ends "X0,Y0,X1,Y1": four counts.
std::optional<std::array<std::int64_t, 4>> ParseLineEnds(const Text& name, const Text& value, Text& problem);

// The ends as ParseLineEnds reads them: "3,40,1200,7".
Text LineEndsText(const std::array<std::int64_t, 4>& ends);

// The text in quotes, as the problems quote what was typed.
Text Quoted(const Text& value);

}  // namespace huestrip
