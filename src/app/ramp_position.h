#pragma once

// Where an entry of a ramp of `count` entries lies, from 0 to 1. The texts,
// the sampler and the fit all take positions from here, so that the map the
// fit judged is the map that is written.

#include <array>
#include <cmath>
#include <cstdint>

namespace huestrip {

// Entry `index` times the double reciprocal of (count - 1), which is not
// always the same double as index / (count - 1). A single entry has no
// spread: 0 x infinity would give NaN, which POV-Ray cannot parse.
inline double RampPosition(std::int64_t index, std::int64_t count) {
  if (count == 1) return 0.0;
  const double reciprocal = 1.0 / static_cast<double>(count - 1);
  return static_cast<double>(index) * reciprocal;
}

// 10^0 to 10^18, the scales of the decimals a position may have.
inline constexpr std::array<std::uint64_t, 19> kPowersOfTen = [] {
  std::array<std::uint64_t, 19> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The position as the colour map writes it with `decimals` decimals (0 to
// 18), in units of 10^-decimals: the exact value of the double, rounded half
// to even, as FormatFixed rounds it. The fit compares these numbers, not
// digits read back from a text.
// A mantissa of 53 bits times 10^18 needs 113 bits.
__extension__ using WidePositionUnits = unsigned __int128;

inline std::int64_t WrittenRampPosition(double position, int decimals) {
  if (!(position > 0.0)) return 0;
  int exponent = 0;
  const double fraction = std::frexp(position, &exponent);
  // position = mantissa * 2^-shift exactly, with a 53-bit integer mantissa.
  // The mantissa is below 2^53, so a 64-bit conversion carries it whole,
  // and cheaper than a 128-bit one; the fit reads a million positions a pass.
  const auto mantissa = static_cast<WidePositionUnits>(static_cast<std::uint64_t>(std::ldexp(fraction, 53)));
  const int shift = 53 - exponent;
  const WidePositionUnits scaled = mantissa * kPowersOfTen[static_cast<std::size_t>(decimals)];
  if (shift <= 0) return static_cast<std::int64_t>(scaled << -shift);
  if (shift >= 127) return 0;  // far below half a unit
  const WidePositionUnits whole = scaled >> shift;
  const WidePositionUnits rest = scaled - (whole << shift);
  const WidePositionUnits half = static_cast<WidePositionUnits>(1) << (shift - 1);
  const bool up = rest > half || (rest == half && (whole & 1) != 0);
  return static_cast<std::int64_t>(whole + (up ? 1 : 0));
}

}  // namespace huestrip
