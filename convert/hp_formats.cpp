// HP 3000 integer, IEEE, R2 and packed formats: byte-order reversals and the packed field of
// the host (sign bit in the first byte, digits from its low nibble on).
#include <cstdint>
#include <cstring>

#include "razud32/convert.h"

namespace razud::convert {
namespace {

// Converts numbers between the host's byte order and the PC's, reads and writes the host's packed
// decimal fields, and offers two bit-level helpers. Most number conversions are pure byte
// reversals, and since a reversal undoes itself, the integer functions for both directions share
// one body. HPPtoLONG and LONGtoHPP are a pair that must agree on the digit layout given by
// digitByte and digitIsHigh and on storing negatives complemented. Results go through the caller's
// output pointer, and no state is kept between calls.
void reverseBytes(uint8_t* p, size_t n) {
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    uint8_t t = p[i];
    p[i] = p[j - 1];
    p[j - 1] = t;
  }
}

uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
uint32_t swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Digit position j (0 = most significant) of a packed field: the low nibble of byte 0, then
// the high and low nibbles of the following bytes.
size_t digitByte(size_t j) { return (j + 1) / 2; }
bool digitIsHigh(size_t j) { return (j & 1u) != 0; }

}  // namespace
}  // namespace razud::convert

using namespace razud::convert;

int32_t ReverseMemory(char type, void* buffer, int32_t length) try {
  if (buffer == nullptr) return 0;
  size_t n;
  switch (type) {
    case 'C':
    case 'c':
      n = length > 0 ? static_cast<size_t>(length) : 0;
      break;
    case 'D':
    case 'd':
    case 'E':
    case 'e':
      n = 8;
      break;
    case 'F':
    case 'f':
    case 'I':
    case 'i':
      n = 4;
      break;
    case 'S':
    case 's':
      n = 2;
      break;
    default:
      // For other type letters the buffer must be a terminated text; the terminator stays in
      // place. The length argument counts for type C alone.
      n = std::strlen(static_cast<const char*>(buffer));
      break;
  }
  reverseBytes(static_cast<uint8_t*>(buffer), n);
  return 0;
} catch (...) {
  return 0;
}

int16_t HPItoSHORT(int16_t value, int16_t* out) try {
  int16_t r = static_cast<int16_t>(swap16(static_cast<uint16_t>(value)));
  *out = r;
  return r;
} catch (...) {
  return 0;
}
// Swapping the two bytes is its own inverse, so 0x1234 gives 0x3412 and that gives 0x1234 again.
int16_t SHORTtoHPI(int16_t value, int16_t* out) { return HPItoSHORT(value, out); }
int16_t itoi(int16_t value, int16_t* out) { return HPItoSHORT(value, out); }

int32_t HPI2toLONG(int32_t value, int32_t* out) try {
  int32_t r = static_cast<int32_t>(swap32(static_cast<uint32_t>(value)));
  *out = r;
  return r;
} catch (...) {
  return 0;
}
int32_t LONGtoHPI2(int32_t value, int32_t* out) { return HPI2toLONG(value, out); }
int32_t ltol(int32_t value, int32_t* out) { return HPI2toLONG(value, out); }

int16_t HPI4toIEEE(const void* i4, double* out) try {
  const uint8_t* p = static_cast<const uint8_t*>(i4);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  *out = static_cast<double>(static_cast<int64_t>(bits));
  return 0;
} catch (...) {
  return 0;
}

double HPEtoIEEE(double value, double* out) try {
  uint8_t b[8];
  std::memcpy(b, &value, 8);
  reverseBytes(b, 8);
  std::memcpy(out, b, 8);
  return *out;
} catch (...) {
  return 0;
}

double IEEEtoHPE(double value, double* out) try {
  HPEtoIEEE(value, out);
  // Unlike HPEtoIEEE, the result is delivered through out alone; the return value is 0.0.
  return 0.0;
} catch (...) {
  return 0;
}

int16_t SINGLEtoHPR2(float value, void* out) try {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  // The bits keep the layout of an IEEE single; just the byte order changes.
  reverseBytes(b, 4);
  std::memcpy(out, b, 4);
  return 0;
} catch (...) {
  return 0;
}

int16_t HPR2toSINGLE(uint32_t value, float* out) try {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  reverseBytes(b, 4);
  std::memcpy(out, b, 4);
  return 0;
} catch (...) {
  return 0;
}

int32_t HPPtoLONG(int16_t length, const void* field, int32_t* result) try {
  int32_t value = 0;
  if (length > 0 && field != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(field);
    size_t n = static_cast<size_t>(length);
    // A clear top bit marks a negative field, whose nibbles hold 15 minus the digit: 0E DC reads
    // as 1, 2, 3 and gives -123.
    bool negative = (p[0] & 0x80u) == 0;
    int64_t magnitude = 0;
    bool valid = true;
    for (size_t j = 0; j < 2 * n - 1; ++j) {
      uint8_t b = p[digitByte(j)];
      unsigned nibble = digitIsHigh(j) ? (b >> 4) : (b & 0x0Fu);
      unsigned digit = negative ? 15u - nibble : nibble;
      if (digit > 9) {
        valid = false;
        break;
      }
      // A long field stops growing the magnitude past 2^31, yet its remaining digits are still
      // checked; one bad nibble makes the whole result 0.
      if (magnitude <= INT64_C(0x80000000)) magnitude = magnitude * 10 + digit;
    }
    if (valid) {
      int64_t v = negative ? -magnitude : magnitude;
      if (v > INT32_MAX) v = INT32_MAX;
      if (v < INT32_MIN) v = INT32_MIN;
      value = static_cast<int32_t>(v);
    }
  }
  if (result != nullptr) *result = value;
  return value;
} catch (...) {
  return 0;
}

int16_t LONGtoHPP(int32_t value, int16_t length, void* field) try {
  if (length <= 0 || field == nullptr) return 0;
  uint8_t* p = static_cast<uint8_t*>(field);
  size_t n = static_cast<size_t>(length);
  bool negative = value < 0;
  uint64_t magnitude =
      negative ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
  std::memset(p, 0, n);
  p[0] = 0x80;
  // Digits are filled in from the last position backwards. Those that do not fit are dropped: 1234
  // in two bytes gives 82 34, which reads as 234.
  for (size_t j = 2 * n - 1; j-- > 0 && magnitude != 0;) {
    unsigned digit = static_cast<unsigned>(magnitude % 10);
    magnitude /= 10;
    uint8_t& b = p[digitByte(j)];
    b = static_cast<uint8_t>(digitIsHigh(j) ? (b | (digit << 4)) : (b | digit));
  }
  if (negative) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    // Complementing has already cleared the sign bit; this clears the other three bits of the high
    // nibble: 81 23 becomes 7E DC, then 0E DC.
    p[0] &= 0x0F;
  }
  return 0;
} catch (...) {
  return 0;
}

uint32_t BitExtract(int16_t width, uint32_t value, int16_t start, int16_t count) try {
  if (width != 8 && width != 16 && width != 32) return value;
  if (start < 0 || start >= width || count < 1) return 0;
  if (count > width) count = width;
  // The mask is built in 64 bits because a 32-bit shift by 32 would be undefined.
  uint64_t mask = (UINT64_C(1) << width) - 1;
  uint64_t v = (static_cast<uint64_t>(value) & mask) << start;
  // start counts from the most significant bit: width 16, value 0x1234, start 4 and count 8 give
  // 0x23. A count running past the last bit brings in zeros at the low end.
  return static_cast<uint32_t>((v & mask) >> (width - count));
} catch (...) {
  return 0;
}

int16_t Encode(void* buffer, uint16_t length) try {
  if (buffer == nullptr) return 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // Inverting each byte in place means a second call with the same length restores the buffer.
  for (uint16_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(~p[i]);
  return 0;
} catch (...) {
  return 0;
}
