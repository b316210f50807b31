// HP 3000 reals: sign, 9-bit exponent excess 256 and a fraction of 22 bits (32-bit real) or 54
// bits (64-bit real) behind an implied leading 1; a word whose bits other than the sign are
// all zero is zero. Every value of either format is exactly a double except that the 64-bit
// real's two lowest fraction bits are dropped when it is read.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace razud::convert {

inline constexpr int kHpExponentBias = 256;
inline constexpr int kHpExponentMax = 511;
// An IEEE double's biased exponent minus 767 is the HP exponent (1023 - 256).
inline constexpr int kDoubleToHpExponent = 767;

inline double hpRealToDouble(uint32_t word) {
  if ((word & 0x7FFFFFFFu) == 0) return 0.0;
  uint64_t sign = word >> 31;
  uint64_t exponent = (word >> 22) & 0x1FFu;
  uint64_t fraction = word & 0x3FFFFFu;
  return std::bit_cast<double>((sign << 63) | ((exponent + kDoubleToHpExponent) << 52) |
                               (fraction << 30));
}

inline double hpLongRealToDouble(uint64_t word) {
  if ((word & UINT64_C(0x7FFFFFFFFFFFFFFF)) == 0) return 0.0;
  uint64_t sign = word >> 63;
  uint64_t exponent = (word >> 54) & 0x1FFu;
  uint64_t fraction = word & ((UINT64_C(1) << 54) - 1);
  return std::bit_cast<double>((sign << 63) | ((exponent + kDoubleToHpExponent) << 52) |
                               (fraction >> 2));
}

// The 32-bit HP real of value: the significand rounded to 24 bits (nearest, ties to even, as
// the nearest IEEE single has it) and its lowest bit then dropped. False when value is not
// finite or its exponent lies outside the format (zero gives the zero word).
inline bool doubleToHpReal(double value, uint32_t* word) {
  if (value == 0.0) {
    *word = 0;
    return true;
  }
  if (!std::isfinite(value)) return false;
  uint64_t bits = std::bit_cast<uint64_t>(value);
  uint64_t sign = bits >> 63;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (exponent == 0) return false;  // subnormal doubles lie far below the format's range
  uint64_t mantissa = bits & ((UINT64_C(1) << 52) - 1);
  uint64_t m23 = mantissa >> 29;
  uint64_t rest = mantissa & ((UINT64_C(1) << 29) - 1);
  constexpr uint64_t kHalf = UINT64_C(1) << 28;
  if (rest > kHalf || (rest == kHalf && (m23 & 1u) != 0)) ++m23;
  int hpExponent = exponent - kDoubleToHpExponent;
  if (m23 == (UINT64_C(1) << 23)) {
    m23 = 0;
    ++hpExponent;
  }
  uint64_t fraction = m23 >> 1;
  if (hpExponent < 0 || hpExponent > kHpExponentMax || (hpExponent == 0 && fraction == 0))
    return false;
  *word =
      static_cast<uint32_t>((sign << 31) | (static_cast<uint64_t>(hpExponent) << 22) | fraction);
  return true;
}

// The 64-bit HP real of value (exact). False when value is not finite or its exponent lies
// outside the format (zero gives the zero word).
inline bool doubleToHpLongReal(double value, uint64_t* word) {
  if (value == 0.0) {
    *word = 0;
    return true;
  }
  if (!std::isfinite(value)) return false;
  uint64_t bits = std::bit_cast<uint64_t>(value);
  uint64_t sign = bits >> 63;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (exponent == 0) return false;
  uint64_t fraction = (bits & ((UINT64_C(1) << 52) - 1)) << 2;
  int hpExponent = exponent - kDoubleToHpExponent;
  if (hpExponent < 0 || hpExponent > kHpExponentMax || (hpExponent == 0 && fraction == 0))
    return false;
  *word = (sign << 63) | (static_cast<uint64_t>(hpExponent) << 54) | fraction;
  return true;
}

}  // namespace razud::convert
