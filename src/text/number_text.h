#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace huestrip {

// The decimal text of a signed 64-bit integer, most negative value included.
Text FormatInteger(std::int64_t value);

// Selects the trimmed mode of FormatFixed: 10 decimals, trailing zeros and a
// bare point removed.
inline constexpr std::int32_t kTrimmedDecimals = -1;

// Fixed-point text of the exact value of a double, rounded half to even to
// `decimals` digits (clamped to 0..512). "+Infinity", "-Infinity" and "NaN"
// for the values that are not finite. The separator is always a full stop.
Text FormatFixed(double value, std::int32_t decimals);

// A figure with its decimals, as FormatFixed writes it.
struct Fixed {
  double value = 0.0;
  std::int32_t decimals = kTrimmedDecimals;
};

// A line put together from words and figures, each figure written as the
// files write numbers:
//   Text message = Words() << picture << u": " << entries << u" of " << sampled;
class Words {
 public:
  Words& operator<<(std::u16string_view words) {
    text_ += words;
    return *this;
  }
  Words& operator<<(const char16_t* words) { return *this << std::u16string_view(words); }
  // Whole numbers only: a bool or a character is no figure, and a double
  // needs its decimals (Fixed).
  template <std::integral Figure>
    requires(!std::same_as<Figure, bool> && !std::same_as<Figure, char16_t>)
  Words& operator<<(Figure figure) {
    return *this << std::u16string_view(FormatInteger(static_cast<std::int64_t>(figure)));
  }
  Words& operator<<(Fixed figure) { return *this << std::u16string_view(FormatFixed(figure.value, figure.decimals)); }

  operator Text() const { return text_; }

 private:
  Text text_;
};

}  // namespace huestrip
