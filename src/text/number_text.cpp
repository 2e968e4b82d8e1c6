#include "text/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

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

constexpr std::int32_t kLargestQuickDecimals = 9;
constexpr double kPowersOfTen[kLargestQuickDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double kLargestQuickScaled = 2147483648.0;  // 2^31
// How near a half the scaled value's fraction may come before the exact way
// decides; the product's rounding error stays below 2^-22 at most.
constexpr double kNearHalf = 1.0 / 1024.0;

// The common case the quick way: with at most 9 decimals and a scaled value
// below 2^31, the double product value x 10^decimals lies within 2^-22 of
// the exact one, so unless its fraction is near a half, rounding it rounds
// the exact value the same way. Nothing for every other case.
std::optional<Text> QuickFixedDigits(double value, std::int32_t decimals) {
  if (decimals > kLargestQuickDecimals) return std::nullopt;
  const double scaled = std::fabs(value) * kPowersOfTen[decimals];
  if (!(scaled < kLargestQuickScaled)) return std::nullopt;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < kNearHalf) return std::nullopt;
  const auto units = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  const auto scale = static_cast<std::uint64_t>(kPowersOfTen[decimals]);
  // A minus sign, 10 integer digits, the point and 9 decimals.
  std::array<char, 24> buffer{};
  char* end = buffer.data();
  if (value < 0) *end++ = '-';
  end = std::to_chars(end, buffer.data() + buffer.size(), units / scale).ptr;
  if (decimals > 0) {
    *end++ = '.';
    std::uint64_t digits = units % scale;
    for (std::int32_t at = decimals - 1; at >= 0; --at, digits /= 10) end[at] = static_cast<char>('0' + digits % 10);
    end += decimals;
  }
  return Widen(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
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
  const std::int32_t clamped = std::clamp(decimals, 0, kLargestDecimals);
  if (std::optional<Text> quick = QuickFixedDigits(value, clamped)) return *std::move(quick);
  return FixedDigits(value, clamped);
}

}  // namespace huestrip
