#pragma once

// huestrip-cli's options in one table: each row names an option, the kind
// of value it takes and that value's limits, its lines in the help, and the
// key under which the studio keeps the same choice. The command line's
// parser, the help, and the studio's typed fields and settings file are made
// from the rows, so that none of them can name an option, or a limit, that
// the others do not.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "app/export_options.h"
#include "app/output_format.h"
#include "app/typed_values.h"
#include "text/text.h"

namespace huestrip {

enum class OptionId {
  srgb, alpha, row, column, line, band, decimals, icc, outputDir, tolerance, entries, deltaE, name, format,
  linearLight, help, version
};
inline constexpr std::size_t kOptionCount = 17;

// What follows an option, and so which parser reads it.
enum class ValueKind {
  none,          // the option alone: it takes no value
  count,         // a whole number within the row's limits (ParseCountIn)
  decimal,       // a plain decimal within the row's limits (ParseDecimalIn)
  lineEnds,      // a straight line's ends X0,Y0,X1,Y1 (ParseLineEnds)
  choice,        // one of the row's words
  formats,       // a comma-separated list of the formats' names, each once
  declaredName,  // a name the include files can declare
  folder,        // the name of a folder, not empty
};

// One word a choice takes, with its lines in the help when the help lists
// the words one by one.
struct ChoiceWord {
  std::u16string_view word;
  std::u16string_view help;  // empty: the row's own help covers it
};

struct OptionRow {
  OptionId id;
  std::u16string_view name;       // "--row"
  std::u16string_view shortName = {};  // "-h"; empty for none
  ValueKind kind;
  NumberLimits limits = {};             // for a count or a decimal
  std::span<const ChoiceWord> choices = {};  // for a choice
  std::u16string_view placeholder = {};  // the value as the help shows it: "N"
  // The lines after the option in the help, separated by '\n'; a choice
  // whose words have their own help lines has none of its own.
  std::u16string_view help = {};
  // The key of the studio's settings file that keeps this choice; empty
  // where the studio has no such choice or does not keep it.
  std::string_view studioKey = {};
};

// The rows in the order the help lists them.
std::span<const OptionRow> OptionTable();
const OptionRow& OptionRowOf(OptionId id);

// The row of "--row" or "-h", if any.
const OptionRow* OptionNamed(const Text& name);

// An option's value as its kind reads it: nothing for none, a count, a
// decimal, the ends, the choice's word, the formats, or the name or folder.
using OptionValue =
    std::variant<std::monostate, std::int64_t, double, std::array<std::int64_t, 4>, FormatSet, Text>;

// `value` read as `row` takes it, or nothing and the problem after `name`:
// the one parser of each kind, for the command line and the studio alike.
std::optional<OptionValue> ParseOptionValue(const OptionRow& row, const Text& name, const Text& value,
                                            Text& problem);

// The alpha output that a word of --alpha names, and the word that names
// an alpha output other than none.
AlphaOutput AlphaOfWord(std::u16string_view word);
std::u16string_view WordOfAlpha(AlphaOutput alpha);

// The options' lines of the help: "  --row N             sample pixel row ...".
std::vector<Text> OptionHelpTexts();

}  // namespace huestrip
