/*
 * Converts item values between stored bytes and text, and derives sort keys and keyword words from
 * them. An item is a row of equally long sub-items: itemText, textToStored and orderKey step
 * through them by subLength, and the helpers handle one sub-item at a time, chosen by the type
 * letter. Packed and zoned decimals share a middle form, a sign flag plus a fixed number of digit
 * characters, on which their text and order keys are built. No state is kept between calls.
 */
#include "host/store/item_format.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "wire/byte_codec.h"

namespace razud::host::store {

namespace {

int64_t loadSigned(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  // Fills the bits above the field with ones when its sign bit is set: FF FE loads as 0xFFFE and
  // becomes -2. Eight bytes need no filling, and a shift by 64 would be undefined, hence the n < 8
  // test.
  if (n < 8 && (p[0] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

uint64_t loadUnsigned(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

void storeBig(uint8_t* p, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

double loadReal(const uint8_t* p, int n) {
  if (n == 4) {
    uint32_t bits = loadBe32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  uint64_t bits = loadBe64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void storeReal(uint8_t* p, int n, double v) {
  if (n == 4) {
    float f = static_cast<float>(v);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    storeBe32(p, bits);
  } else {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    storeBe64(p, bits);
  }
}

// Decimal digits of a packed field (2n - 1 of them) and its sign.
void packedDigits(const uint8_t* p, int n, bool* negative, std::string* digits) {
  *negative = (p[0] & 0x80) == 0;
  digits->clear();
  // Nibble 0 holds the sign, so digits start at nibble 1, and odd nibbles are the low half of
  // their byte. A negative field stores each digit as 15 minus itself: 0E DC reads as -123. A
  // nibble that yields no decimal digit counts as 0.
  for (int nibble = 1; nibble < 2 * n; ++nibble) {
    int v = (nibble % 2) ? (p[nibble / 2] & 0x0f) : (p[nibble / 2] >> 4);
    if (*negative) v = 15 - v;
    digits->push_back(static_cast<char>('0' + (v > 9 ? 0 : v)));
  }
}

void storePacked(uint8_t* p, int n, bool negative, const std::string& digits) {
  // digits: right-aligned, exactly 2n - 1 characters
  std::memset(p, 0, static_cast<size_t>(n));
  p[0] = 0x80;
  for (int nibble = 1; nibble < 2 * n; ++nibble) {
    int v = digits[static_cast<size_t>(nibble - 1)] - '0';
    if (nibble % 2) {
      p[nibble / 2] = static_cast<uint8_t>(p[nibble / 2] | v);
    } else {
      p[nibble / 2] = static_cast<uint8_t>(p[nibble / 2] | (v << 4));
    }
  }
  // The positive form is inverted as a whole, then the top nibble is cleared to leave the sign bit
  // off: 123 in two bytes is 81 23, and -123 goes through 7E DC to 0E DC.
  if (negative) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    p[0] &= 0x0f;
  }
}

constexpr char kZonedPositive[] = "{ABCDEFGHI";
constexpr char kZonedNegative[] = "}JKLMNOPQR";

void zonedDigits(const uint8_t* p, int n, bool* negative, std::string* digits) {
  *negative = false;
  digits->clear();
  for (int i = 0; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits->push_back(c);
      continue;
    }
    const char* pos = std::strchr(kZonedPositive, c);
    const char* neg = std::strchr(kZonedNegative, c);
    // strchr also finds a string's terminating zero, so without the c != 0 test a zero byte would
    // pass for a digit of value 10.
    if (c != 0 && pos) {
      digits->push_back(static_cast<char>('0' + (pos - kZonedPositive)));
    } else if (c != 0 && neg) {
      digits->push_back(static_cast<char>('0' + (neg - kZonedNegative)));
      *negative = true;
    } else {
      digits->push_back('0');
    }
  }
}

// A positive number keeps its plain digits; a negative one changes just its last character, so -12
// in three bytes becomes 01K. digits must hold n characters.
void storeZoned(uint8_t* p, int n, bool negative, const std::string& digits) {
  std::memcpy(p, digits.data(), static_cast<size_t>(n));
  if (negative)
    p[n - 1] = static_cast<uint8_t>(kZonedNegative[digits[static_cast<size_t>(n - 1)] - '0']);
}

std::string decimalText(bool negative, const std::string& digits) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return (negative ? "-" : "") + digits.substr(first);
}

// Parses an optional sign and decimal digits (blanks around allowed) into digits right-aligned
// in width characters.
bool parseDecimal(std::string_view text, size_t width, bool* negative, std::string* digits) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  text = text.substr(b, e - b);
  *negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    *negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  size_t first = text.find_first_not_of('0');
  std::string_view significant = first == std::string_view::npos ? "" : text.substr(first);
  // Leading zeros are gone before the width is checked, so 000123 still fits three digits; a
  // number that is too long is refused, not cut.
  if (significant.size() > width) return false;
  *digits = std::string(width - significant.size(), '0') + std::string(significant);
  // Makes -0 end up in the same stored form as 0.
  if (significant.empty()) *negative = false;
  return true;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(b, e - b));
}

std::string subText(const Item& item, const uint8_t* p) {
  int n = item.subLength;
  switch (item.type) {
    case 'I':
    case 'J':
      return std::to_string(loadSigned(p, n));
    case 'K':
      return std::to_string(loadUnsigned(p, n));
    case 'R':
    case 'E': {
      char buf[64];
      std::snprintf(buf, sizeof buf, n == 4 ? "%.7g" : "%.15g", loadReal(p, n));
      return buf;
    }
    case 'P': {
      bool negative;
      std::string digits;
      packedDigits(p, n, &negative, &digits);
      return decimalText(negative, digits);
    }
    case 'Z': {
      bool negative;
      std::string digits;
      zonedDigits(p, n, &negative, &digits);
      return decimalText(negative, digits);
    }
    default:
      return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  }
}

bool subFromText(const Item& item, std::string_view text, uint8_t* out) {
  int n = item.subLength;
  switch (item.type) {
    case 'X':
    case 'U': {
      std::memset(out, ' ', static_cast<size_t>(n));
      size_t len = text.size() < static_cast<size_t>(n) ? text.size() : static_cast<size_t>(n);
      std::memcpy(out, text.data(), len);
      normalise(item, out);
      return true;
    }
    case 'I':
    case 'J':
    case 'K': {
      std::string t = trim(text);
      if (t.empty()) return false;
      // The conversion functions set errno on overflow but do not clear it on success, so it is
      // cleared here; *end refuses text that goes on after the number.
      errno = 0;
      char* end = nullptr;
      if (item.type == 'K') {
        // strtoull accepts a minus sign and wraps the value round, so the sign is refused
        // beforehand.
        if (t[0] == '-') return false;
        unsigned long long v = std::strtoull(t.c_str(), &end, 10);
        if (errno || *end) return false;
        // In two bytes 65535 passes, while 65536 leaves 1 after the shift. For eight bytes the
        // overflow test through errno is enough.
        if (n < 8 && v >> (8 * n)) return false;
        storeBig(out, n, v);
      } else {
        long long v = std::strtoll(t.c_str(), &end, 10);
        if (errno || *end) return false;
        if (n < 8) {
          // Two bytes give a limit of 32768, so -32768 is accepted and 32768 is refused.
          long long limit = 1LL << (8 * n - 1);
          if (v < -limit || v >= limit) return false;
        }
        storeBig(out, n, static_cast<uint64_t>(v));
      }
      return true;
    }
    case 'R':
    case 'E': {
      std::string t = trim(text);
      if (t.empty()) return false;
      errno = 0;
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      // strtod also accepts words such as inf and nan, which isfinite turns away.
      if (errno || *end || !std::isfinite(v)) return false;
      storeReal(out, n, v);
      return true;
    }
    case 'P': {
      bool negative;
      std::string digits;
      if (!parseDecimal(text, static_cast<size_t>(2 * n - 1), &negative, &digits)) return false;
      storePacked(out, n, negative, digits);
      return true;
    }
    case 'Z': {
      bool negative;
      std::string digits;
      if (!parseDecimal(text, static_cast<size_t>(n), &negative, &digits)) return false;
      storeZoned(out, n, negative, digits);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// The widths hold the longest text with its sign: -32768 takes 6 places, -2147483648 takes 11, and
// an eight-byte real at most 22, as in -1.23456789012345e+308. Zoned numbers get one place beyond
// their digits for the minus.
int displayWidth(const Item& item) {
  switch (item.type) {
    case 'I':
    case 'J':
      return item.subLength == 2 ? 6 : item.subLength == 4 ? 11 : 20;
    case 'K':
      return item.subLength == 2 ? 5 : item.subLength == 4 ? 10 : 20;
    case 'R':
    case 'E':
      return item.subLength == 4 ? 14 : 22;
    case 'Z':
      return item.subLength + 1;
    case 'P':
      return item.size;
    default:
      return item.subLength;
  }
}

std::string itemText(const Item& item, const uint8_t* p, bool fixedWidth) {
  std::string out;
  for (int s = 0; s < item.subCount; ++s) {
    const uint8_t* sp = p + s * item.subLength;
    std::string t = subText(item, sp);
    if (fixedWidth) {
      size_t width = static_cast<size_t>(displayWidth(item));
      if (item.type == 'X' || item.type == 'U') {
        out += t;
      } else if (t.size() >= width) {
        // Sub-items stand back to back in fixed width, so longer text loses its end rather than
        // shifting those behind it.
        out += t.substr(0, width);
      } else {
        out += std::string(width - t.size(), ' ') + t;
      }
    } else {
      if (s > 0) out += ',';
      out += trim(t);
    }
  }
  return out;
}

bool textToStored(const Item& item, std::string_view text, uint8_t* out) {
  // Filling first covers the sub-items the text leaves out: 1,2 for three numbers leaves the third
  // at its empty value. When a later part is refused, earlier parts are already in out, so its
  // contents count only on true.
  emptyValue(item, out);
  if (item.subCount == 1) return subFromText(item, text, out);
  for (int s = 0; s < item.subCount && !text.empty(); ++s) {
    size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    if (!subFromText(item, part, out + s * item.subLength)) return false;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return true;
}

void emptyValue(const Item& item, uint8_t* out) {
  size_t n = static_cast<size_t>(item.byteLength());
  switch (item.type) {
    case 'X':
    case 'U':
      std::memset(out, ' ', n);
      break;
    case 'Z':
      std::memset(out, '0', n);
      break;
    case 'P':
      std::memset(out, 0, n);
      // The bare sign bit is positive zero; without it each sub-item would carry a negative sign.
      for (int s = 0; s < item.subCount; ++s) out[s * item.subLength] = 0x80;
      break;
    default:
      std::memset(out, 0, n);
  }
}

void normalise(const Item& item, uint8_t* p) {
  if (item.type != 'U') return;
  for (int i = 0; i < item.byteLength(); ++i) p[i] = static_cast<uint8_t>(std::toupper(p[i]));
}

std::vector<uint8_t> orderKey(const Item& item, const uint8_t* p) {
  std::vector<uint8_t> key;
  int n = item.subLength;
  for (int s = 0; s < item.subCount; ++s) {
    const uint8_t* sp = p + s * n;
    size_t start = key.size();
    switch (item.type) {
      case 'I':
      case 'J':
        key.insert(key.end(), sp, sp + n);
        // Flipping the sign bit puts negative numbers first in byte order: in two bytes -1 becomes
        // 7FFF, 0 becomes 8000 and 1 becomes 8001.
        key[start] ^= 0x80;
        break;
      case 'R':
      case 'E':
        key.insert(key.end(), sp, sp + n);
        // The bits of negative reals grow as the value falls, so all of them are inverted: in four
        // bytes -2.0 gives 3FFFFFFF and -1.0 gives 407FFFFF. Positive reals get the top bit set
        // and so come after.
        if (sp[0] & 0x80) {
          for (size_t i = start; i < key.size(); ++i) key[i] = static_cast<uint8_t>(~key[i]);
        } else {
          key[start] ^= 0x80;
        }
        break;
      case 'P':
      case 'Z': {
        bool negative;
        std::string digits;
        if (item.type == 'P') {
          packedDigits(sp, n, &negative, &digits);
        } else {
          zonedDigits(sp, n, &negative, &digits);
        }
        // Negative zero must get the same key as zero.
        if (digits.find_first_not_of('0') == std::string::npos) negative = false;
        // The leading 0 or 1 sorts negative numbers first, and their digits become 9 minus the
        // digit so that larger amounts sort lower: with two digits, -13 gives 0 and "86", -12
        // gives 0 and "87".
        key.push_back(negative ? 0 : 1);
        for (char c : digits) key.push_back(static_cast<uint8_t>(negative ? '9' - (c - '0') : c));
        break;
      }
      default:
        key.insert(key.end(), sp, sp + n);
    }
  }
  return key;
}

std::vector<std::string> keywordWords(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      current.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      // Characters past the 32nd are dropped and start no new word, so words alike in their first
      // 32 characters become the same word.
      if (current.size() > 32) current.resize(32);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

}  // namespace razud::host::store
