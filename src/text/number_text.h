#pragma once

#include <cstdint>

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

}  // namespace huestrip
