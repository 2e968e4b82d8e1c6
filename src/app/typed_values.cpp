/*
 * Turns the text of a named value into a count, a decimal, a word, a set of formats, a name or the
 * four ends of a line. Each parser returns the value, or nullopt with a sentence in `problem` that
 * opens with the value's name; on success `problem` is left as it was. Counts and decimals pass
 * through two stages: an inner parser checks the form, the sign and the size, then the caller's
 * limits are applied. No state is kept between calls, so the parsers can be called in any order.
 */
#include "app/typed_values.h"

#include <charconv>
#include <string>

#include "app/output_texts.h"
#include "text/number_text.h"

namespace huestrip {
namespace {

// Eighteen digits always fit a signed 64-bit count.
constexpr std::size_t kLongestCount = 18;

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The digits without their leading zeros, so that a value is judged by its
// size, not its length; "000" gives "".
Text WithoutLeadingZeros(const Text& digits) {
  const std::size_t first = digits.find_first_not_of(u'0');
  // All zeros and an empty text both give "", so a caller that must tell them apart checks for
  // digits first.
  return first == Text::npos ? Text{} : digits.substr(first);
}

// Digits with at most one point among them: no sign, exponent, infinity or
// locale's separator.
bool IsPlainDecimal(const Text& text) {
  bool point = false;
  bool digit = false;
  for (const char16_t unit : text) {
    if (IsDigit(unit)) {
      digit = true;
    } else if (unit == u'.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required, so "." and "" fail while "5." and ".5" pass.
  return digit;
}

// Reads an optional minus and digits. The form is judged before the sign and the size, so "-x" is
// not a number rather than negative, and "-0" passes as 0 because no significant digit is left.
std::optional<std::int64_t> ParseCount(const Text& name, const Text& value, Text& problem) {
  const bool minus = !value.empty() && value.front() == u'-';
  const Text digits = minus ? value.substr(1) : value;
  // Starts false for no digits, or "" and "-" would pass the loop and count as 0.
  bool allDigits = !digits.empty();
  for (const char16_t unit : digits) allDigits = allDigits && IsDigit(unit);
  const Text significant = WithoutLeadingZeros(digits);
  if (!allDigits) {
    problem = name + u": " + Quoted(value) + u" is not a number";
  } else if (minus && !significant.empty()) {
    problem = name + u": " + value + u" is negative";
  } else if (significant.size() > kLongestCount) {
    problem = name + u": " + value + u" is too large";
  } else {
    std::int64_t count = 0;
    // Cannot overflow, since at most 18 digits get here: "042" leaves "42", and the steps give 4,
    // then 42.
    for (const char16_t unit : significant) count = count * 10 + (unit - u'0');
    return count;
  }
  return std::nullopt;
}

// A count of at least `least` and, when `most` is given, at most that.
std::optional<std::int64_t> ParseCountBetween(const Text& name, const Text& value, std::int64_t least,
                                              std::optional<std::int64_t> most, Text& problem) {
  const std::optional<std::int64_t> count = ParseCount(name, value, problem);
  if (!count) return std::nullopt;
  if (*count < least) {
    problem = name + u": " + value + u" is below " + FormatInteger(least);
  } else if (most && *count > *most) {
    problem = name + u": " + value + u" is above " + FormatInteger(*most);
  } else {
    return count;
  }
  return std::nullopt;
}

// As for a count, leading zeros are allowed and -0 is 0. A whole part of
// more than three digits is above largest however many, which from_chars
// could not say of a number beyond a double; digits so far below the point
// that no double holds them leave 0, which is the value they round to.
std::optional<double> ParseDecimalUpTo(const Text& name, const Text& value, double largest, Text& problem) {
  // The minus is taken off here because IsPlainDecimal refuses any sign.
  const bool minus = !value.empty() && value.front() == u'-';
  const Text number = minus ? value.substr(1) : value;
  if (!IsPlainDecimal(number)) {
    problem = name + u": " + Quoted(value) + u" is not a number";
    return std::nullopt;
  }
  // Only digits and a point are left, so narrowing each unit to char loses nothing.
  const std::string ascii(number.begin(), number.end());
  double result = 0.0;
  // The error code is not needed: a number out of a double's range leaves `result` at 0, and the
  // checks below work on the digits as well.
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), result);
  // The digits are searched too, because a tiny negative number may read as 0 and must still be
  // refused; "-0.0" has no other digit and passes.
  if (minus && (result != 0.0 || number.find_first_not_of(u"0.") != Text::npos)) {
    problem = name + u": " + value + u" is negative";
    return std::nullopt;
  }
  const Text whole = WithoutLeadingZeros(number.substr(0, number.find(u'.')));
  // The digit count holds only for a `largest` below 1000. It catches a number of 400 digits,
  // whose `result` stayed 0 and would pass the second test.
  if (whole.size() > 3 || result > largest) {
    problem = name + u": " + value + u" is above " + FormatInteger(static_cast<std::int64_t>(largest));
    return std::nullopt;
  }
  return result;
}

}  // namespace

Text Quoted(const Text& value) { return u"\"" + value + u"\""; }

std::optional<std::int64_t> ParseCountIn(const Text& name, const Text& value, const NumberLimits& limits,
                                         Text& problem) {
  // For whole numbers, above `least` means from the next one up: a least of 0 with aboveLeast
  // accepts 1 and more.
  const auto least = static_cast<std::int64_t>(limits.least) + (limits.aboveLeast ? 1 : 0);
  std::optional<std::int64_t> most;
  if (limits.most) most = static_cast<std::int64_t>(*limits.most);
  return ParseCountBetween(name, value, least, most, problem);
}

std::optional<double> ParseDecimalIn(const Text& name, const Text& value, const NumberLimits& limits, Text& problem) {
  // Without an upper limit 999 stands in, the largest whole number the three-digit check lets
  // through.
  const std::optional<double> number = ParseDecimalUpTo(name, value, limits.most.value_or(999.0), problem);
  if (!number) return std::nullopt;
  if (limits.aboveLeast && *number <= limits.least) {
    problem = name + u": " + value + u" is not above " + FormatInteger(static_cast<std::int64_t>(limits.least));
  } else if (*number < limits.least) {
    problem = name + u": " + value + u" is below " + FormatInteger(static_cast<std::int64_t>(limits.least));
  } else {
    return number;
  }
  return std::nullopt;
}

std::optional<Text> ParseWord(const Text& name, const Text& value, std::span<const std::u16string_view> words,
                              Text& problem) {
  for (const std::u16string_view word : words)
    if (value == word) return value;
  // Two words are "neither a nor b", more "none of a, b or c".
  Text listed;
  for (std::size_t at = 0; at < words.size(); ++at) {
    // The last word gets its own joint: three words read "a, b or c", two read "a nor b".
    if (at > 0) listed += at + 1 == words.size() ? (words.size() == 2 ? u" nor " : u" or ") : u", ";
    listed += words[at];
  }
  problem = name + u": " + Quoted(value) + (words.size() == 2 ? u" is neither " : u" is none of ") + listed;
  return std::nullopt;
}

std::optional<FormatSet> ParseFormatList(const Text& name, const Text& value, Text& problem) {
  FormatSet formats = FormatSet::None();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(u',', start);
    // After a trailing comma `start` equals the length, which substr allows, and the item is
    // empty.
    const Text item = value.substr(start, comma == Text::npos ? Text::npos : comma - start);
    const std::optional<OutputFormat> format = FormatNamed(item);
    if (!format) {
      Text names;
      for (std::size_t at = 0; at < kFormats.size(); ++at)
        names += Text(at == 0 ? u"" : at + 1 == kFormats.size() ? u" or " : u", ") + kFormats[at].name;
      problem = name + u": " + Quoted(item) + u" is not a format (" + names + u")";
      return std::nullopt;
    }
    // Compares the formats found, not their spelling.
    if (formats.Has(*format)) {
      problem = name + u": " + item + u" is given twice";
      return std::nullopt;
    }
    formats.Add(*format);
    if (comma == Text::npos) break;
    start = comma + 1;
  }
  // Checked once the whole list is read, so the order of the two does not matter.
  if (formats.Has(OutputFormat::pov) && formats.Has(OutputFormat::pov38)) {
    problem = name + u": pov and pov38 cannot be given together: they write the same files";
    return std::nullopt;
  }
  return formats;
}

std::optional<Text> ParseDeclaredName(const Text& name, const Text& value, Text& problem) {
  if (IsDeclaredNameAllowed(value)) return value;
  problem = name + u": " + Quoted(value) + u" is not allowed: " + DeclaredNameRuleText();
  return std::nullopt;
}

std::optional<Text> ParseFolderName(const Text& name, const Text& value, Text& problem) {
  if (!value.empty()) return value;
  problem = name + u": an empty name names no folder";
  return std::nullopt;
}

std::optional<std::array<std::int64_t, 4>> ParseLineEnds(const Text& name, const Text& value, Text& problem) {
  std::array<std::int64_t, 4> ends{};
  std::size_t start = 0;
  for (std::size_t at = 0; at < ends.size(); ++at) {
    const std::size_t comma = value.find(u',', start);
    const bool last = at + 1 == ends.size();
    // The fourth number must be the one without a comma after it: "1,2,3" fails at the third,
    // "1,2,3,4,5" at the fourth.
    if (last != (comma == Text::npos)) {
      problem = name + u": " + Quoted(value) + u" is not four numbers X0,Y0,X1,Y1";
      return std::nullopt;
    }
    const std::optional<std::int64_t> end =
        ParseCount(name, value.substr(start, last ? Text::npos : comma - start), problem);
    if (!end) return std::nullopt;
    ends[at] = *end;
    // After the last number `comma` is npos and this wraps to 0, but the loop ends before `start`
    // is used again.
    start = comma + 1;
  }
  return ends;
}

// Writes the ends in the order ParseLineEnds reads them, X0,Y0,X1,Y1.
Text LineEndsText(const std::array<std::int64_t, 4>& ends) {
  return FormatInteger(ends[0]) + u"," + FormatInteger(ends[1]) + u"," + FormatInteger(ends[2]) + u"," +
         FormatInteger(ends[3]);
}

}  // namespace huestrip
