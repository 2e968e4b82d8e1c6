#include "text/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace huestrip {
namespace {

constexpr std::int32_t kLargestDecimals = 512;
constexpr std::int32_t kTrimmedModeDecimals = 10;

Text Widen(std::string_view ascii) { return Text(ascii.begin(), ascii.end()); }

// The exact value of the double, rounded half to even: std::to_chars with a
// precision gives exactly that, whatever the locale.
Text FixedDigits(double value, std::int32_t decimals) {
  // A minus sign, 309 integer digits, the point and 512 decimals.
  std::array<char, 1 + 309 + 1 + kLargestDecimals + 8> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                    decimals);
  return Widen(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
}

}  // namespace

Text FormatInteger(std::int64_t value) {
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return Widen(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
}

Text FormatFixed(double value, std::int32_t decimals) {
  if (std::isinf(value)) return value > 0 ? u"+Infinity" : u"-Infinity";
  if (std::isnan(value)) return u"NaN";
  // Negative zero prints as zero; a negative value that rounds to zero keeps
  // its sign.
  if (value == 0.0) value = 0.0;
  if (decimals == kTrimmedDecimals) {
    Text text = FixedDigits(value, kTrimmedModeDecimals);
    if (text.back() == u'0') {
      text.erase(text.find_last_not_of(u'0') + 1);
      if (text.back() == u'.') text.pop_back();
    }
    return text;
  }
  return FixedDigits(value, std::clamp(decimals, 0, kLargestDecimals));
}

}  // namespace huestrip
