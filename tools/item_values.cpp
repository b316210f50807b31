/*
 * Converts database items between their stored bytes and the text that commands show and accept.
 * An item is one or more sub-items of equal length, joined by commas in the text; decodeItem and
 * encodeItem walk them and leave the bytes to subItemText and encodeSubItem, which choose by type
 * letter and length. Those two are counterparts, so a change to one layout has to be made in both.
 * Decoding shows "?" for a numeric size it does not know, while encoding refuses bad input with a
 * UsageError.
 */
#include "item_values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli_error.h"
#include "razud32/convert.h"

namespace razud::cli {

bool isNumericType(char type) {
  switch (type) {
    case 'I': case 'J': case 'K': case 'R': case 'E': case 'Z': case 'P': return true;
    default: return false;
  }
}

namespace {

// Trailing blanks and zero bytes go, but at the front only blanks; a text of nothing but these
// becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string formatDouble(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

// Runs ConvertNumeric; returns its code.
RzStatus convert(const std::string& options, const void* input, void* output) {
  return ConvertNumeric(options.c_str(), input, output);
}

std::string viaConvertToText(const std::string& inputType, size_t length, const uint8_t* p) {
  char text[300] = {};
  std::string options = "INPUT_TYPE=" + inputType + " INPUT_LENGTH=" + std::to_string(length) +
                        " OUTPUT_TYPE=ASCII OUTPUT_LENGTH=0";
  if (convert(options, p, text) != 0) return "?";
  text[sizeof text - 1] = '\0';
  return trimmed(text);
}

// Packed decimal: the sign in the top bit of the first byte (set for zero and positive values),
// 2n - 1 digit nibbles; a negative value is the complement of its magnitude's field.
std::string packedText(const uint8_t* p, size_t n) {
  // Up to 5 bytes hold at most 9 digits, which fit an int32_t; longer fields are taken apart
  // below.
  if (n <= 5) {
    int32_t value = 0;
    HPPtoLONG(static_cast<int16_t>(n), p, &value);
    return std::to_string(value);
  }
  bool negative = (p[0] & 0x80) == 0;
  std::string digits;
  // Nibble 0 is the sign, so counting starts at 1, the low half of byte 0; even numbers are high
  // halves. In six bytes, 80 00 00 00 00 12 is 12 and 0F FF FF FF FF ED is -12, since 15 - E is 1
  // and 15 - D is 2.
  for (size_t nibble = 1; nibble < 2 * n; ++nibble) {
    int v = (nibble % 2) ? (p[nibble / 2] & 0x0F) : (p[nibble / 2] >> 4);
    if (negative) v = 15 - v;
    digits.push_back(static_cast<char>('0' + (v > 9 ? 0 : v)));
  }
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return (negative ? "-" : "") + digits.substr(first);
}

// "-00120" -> "-120", "000" -> "0".
std::string withoutLeadingZeros(const std::string& text) {
  bool negative = !text.empty() && text[0] == '-';
  size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  size_t first = text.find_first_not_of('0', start);
  // Nothing but zeros after the sign, or an empty text, gives "0", so "-000" loses its sign. The
  // "?" of a failed conversion passes through unchanged.
  if (first == std::string::npos || first == text.size()) return "0";
  return (negative ? "-" : "") + text.substr(first);
}

std::string zonedText(const uint8_t* p, size_t n) {
  if (n % 2 == 0) return withoutLeadingZeros(viaConvertToText("HPZ", n, p));
  static const char kPositive[] = "{ABCDEFGHI";
  static const char kNegative[] = "}JKLMNOPQR";
  bool negative = false;
  std::string digits;
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    // strchr also finds the terminator of its string, so a zero byte must be kept out; it would
    // otherwise count as digit 10. A letter carries both digit and sign by its place in the list:
    // "12C" is 123 and "12L" is -123.
    const char* pos = c != 0 ? std::strchr(kPositive, c) : nullptr;
    const char* neg = c != 0 ? std::strchr(kNegative, c) : nullptr;
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (pos != nullptr) {
      digits.push_back(static_cast<char>('0' + (pos - kPositive)));
    } else if (neg != nullptr) {
      digits.push_back(static_cast<char>('0' + (neg - kNegative)));
      negative = true;
    } else {
      // Other bytes, blanks among them, count as the digit 0.
      digits.push_back('0');
    }
  }
  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  return (negative ? "-" : "") + digits.substr(first);
}

std::string subItemText(char type, const uint8_t* p, size_t n) {
  switch (type) {
    case 'I':
    case 'J':
    case 'K': {
      if (n == 2) {
        int16_t raw;
        // Copied out first because items lie back to back in a record and p need not be aligned
        // for the number's type.
        std::memcpy(&raw, p, 2);
        int16_t v = 0;
        HPItoSHORT(raw, &v);
        return type == 'K' ? std::to_string(static_cast<uint16_t>(v)) : std::to_string(v);
      }
      if (n == 4) {
        int32_t raw;
        std::memcpy(&raw, p, 4);
        int32_t v = 0;
        HPI2toLONG(raw, &v);
        return type == 'K' ? std::to_string(static_cast<uint32_t>(v)) : std::to_string(v);
      }
      if (n == 8) {
        uint64_t v = 0;
        // Most significant byte first: a field ending in 01 02, with zeros before it, is 258.
        for (size_t i = 0; i < 8; ++i) v = (v << 8) | p[i];
        return type == 'K' ? std::to_string(v) : std::to_string(static_cast<int64_t>(v));
      }
      return "?";
    }
    case 'R':
      // Two-word reals as the host keeps them: the IEEE single, most significant byte first.
      if (n == 4) {
        uint32_t raw;
        std::memcpy(&raw, p, 4);
        float f = 0;
        HPR2toSINGLE(raw, &f);
        return formatDouble(f, 7);
      }
      // An R of 8 bytes is read like an E of 8 bytes; any other length ends at "?".
      [[fallthrough]];
    case 'E':
      if (n == 8) {
        double raw;
        std::memcpy(&raw, p, 8);
        double v = 0;
        HPEtoIEEE(raw, &v);
        return formatDouble(v, 15);
      }
      if (n == 4) {
        uint8_t b[4];
        std::memcpy(b, p, 4);
        ReverseMemory('F', b, 4);
        float f;
        std::memcpy(&f, b, 4);
        return formatDouble(f, 7);
      }
      return "?";
    case 'P':
      return packedText(p, n);
    case 'Z':
      return zonedText(p, n);
    default:
      return trimmed(std::string(reinterpret_cast<const char*>(p), n));
  }
}

// Never returns, and the callers rely on it: the code after a failed check goes on as if the value
// were good.
[[noreturn]] void badValue(const ItemInfo& item, const std::string& text, const char* why) {
  throw UsageError("'" + text + "' is not a value for " + item.name + " (" + why + ")");
}

bool parseInteger(const std::string& text, long long* out) {
  std::string t = trimmed(text);
  if (t.empty()) return false;
  // strtoll reports overflow only through errno, which it does not clear on success. The check of
  // end refuses trailing characters, as in "12x".
  errno = 0;
  char* end = nullptr;
  *out = std::strtoll(t.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

void encodeSubItem(const ItemInfo& item, const std::string& text, uint8_t* out, size_t n) {
  switch (item.type) {
    case 'X':
    case 'U': {
      if (text.size() > n) badValue(item, text, ("at most " + std::to_string(n) + " characters").c_str());
      // Shorter texts are filled with blanks on the right; longer ones were refused above, not
      // cut.
      std::memset(out, ' ', n);
      for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (item.type == 'U' && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        out[i] = static_cast<uint8_t>(c);
      }
      return;
    }
    case 'I':
    case 'J':
    case 'K': {
      long long v = 0;
      if (!parseInteger(text, &v)) badValue(item, text, "an integer");
      if (item.type == 'K' && v < 0) badValue(item, text, "not negative");
      // Two bytes take -32768 to 32767, or 0 to 65535 for K. Eight bytes are left out because the
      // shift would reach the width of long long; strtoll has already limited the value.
      if (n < 8) {
        long long lo = item.type == 'K' ? 0 : -(1LL << (8 * n - 1));
        long long hi = item.type == 'K' ? (1LL << (8 * n)) - 1 : (1LL << (8 * n - 1)) - 1;
        if (v < lo || v > hi) badValue(item, text, "out of range");
      }
      if (n == 2) {
        // Going through the unsigned type keeps the bit pattern of large K values: 65535 becomes
        // FF FF.
        int16_t v16 = static_cast<int16_t>(static_cast<uint16_t>(v)), hp = 0;
        SHORTtoHPI(v16, &hp);
        std::memcpy(out, &hp, 2);
      } else if (n == 4) {
        int32_t v32 = static_cast<int32_t>(static_cast<uint32_t>(v)), hp = 0;
        LONGtoHPI2(v32, &hp);
        std::memcpy(out, &hp, 4);
      } else {
        uint64_t u = static_cast<uint64_t>(v);
        for (size_t i = 0; i < n; ++i) out[n - 1 - i] = static_cast<uint8_t>(u >> (8 * i));
      }
      return;
    }
    case 'R':
    case 'E': {
      std::string t = trimmed(text);
      char* end = nullptr;
      errno = 0;
      double v = std::strtod(t.c_str(), &end);
      // strtod accepts "inf" and "nan" as well, which isfinite refuses.
      if (t.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) badValue(item, text, "a number");
      if (n == 8) {
        double hp = 0;
        IEEEtoHPE(v, &hp);
        std::memcpy(out, &hp, 8);
      } else if (n == 4) {
        // Checked before the cast, since converting a double beyond the range of float is
        // undefined.
        if (std::fabs(v) > 3.4028234663852886e38) badValue(item, text, "out of range");
        float f = static_cast<float>(v);
        if (item.type == 'R') {
          SINGLEtoHPR2(f, out);
        } else {
          std::memcpy(out, &f, 4);
          ReverseMemory('F', out, 4);
        }
      } else {
        badValue(item, text, "unknown item size");
      }
      return;
    }
    case 'P':
    case 'Z': {
      std::string t = trimmed(text);
      bool negative = false;
      size_t i = 0;
      if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        i = 1;
      }
      std::string digits = t.substr(i);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        badValue(item, text, "a whole decimal number");
      }
      // For a text of zeros find_first_not_of gives npos; the minimum turns that into "erase all".
      // Leading zeros therefore do not count against the width.
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
      // Half a byte of a P field is the sign, so 3 bytes hold 5 digits; a Z field holds one digit
      // per byte.
      size_t width = item.type == 'P' ? 2 * n - 1 : n;
      if (digits.size() > width) badValue(item, text, ("at most " + std::to_string(width) + " digits").c_str());
      // "-0" is stored as plain zero.
      if (digits.empty()) negative = false;
      digits.insert(0, width - digits.size(), '0');
      if (item.type == 'P') {
        if (n <= 5) {
          LONGtoHPP(static_cast<int32_t>(std::stol((negative ? "-" : "") + digits)),
                    static_cast<int16_t>(n), out);
          return;
        }
        std::memset(out, 0, n);
        out[0] = 0x80;
        for (size_t nibble = 1; nibble < 2 * n; ++nibble) {
          int v = digits[nibble - 1] - '0';
          out[nibble / 2] = static_cast<uint8_t>(out[nibble / 2] | ((nibble % 2) ? v : v << 4));
        }
        if (negative) {
          for (size_t b = 0; b < n; ++b) out[b] = static_cast<uint8_t>(~out[b]);
          // The complement turns the sign nibble 8 into 7; clearing it gives the 0 that marks
          // negative fields here.
          out[0] &= 0x0F;
        }
      } else {
        std::memcpy(out, digits.data(), n);
        // The sign shares the last byte with its digit: -123 in three bytes is "12L". Positive
        // values keep plain digits.
        if (negative) out[n - 1] = static_cast<uint8_t>("}JKLMNOPQR"[digits[n - 1] - '0']);
      }
      return;
    }
    default:
      badValue(item, text, "unknown item type");
  }
}

// The empty value of a sub-item: blanks for texts, zero for numbers.
void emptySubItem(const ItemInfo& item, uint8_t* out, size_t n) {
  switch (item.type) {
    case 'X': case 'U': std::memset(out, ' ', n); break;
    case 'Z': std::memset(out, '0', n); break;
    // The top bit must be set even for zero, because packedText takes a clear bit as negative.
    case 'P': std::memset(out, 0, n); out[0] = 0x80; break;
    default: std::memset(out, 0, n);
  }
}

}  // namespace

std::string decodeItem(const ItemInfo& item, const uint8_t* p) {
  size_t n = static_cast<size_t>(item.subLength());
  std::string out;
  for (int s = 0; s < item.subCount; ++s) {
    if (s > 0) out += ',';
    out += subItemText(item.type, p + static_cast<size_t>(s) * n, n);
  }
  return out;
}

std::vector<uint8_t> encodeItem(const ItemInfo& item, const std::string& text) {
  size_t n = static_cast<size_t>(item.subLength());
  std::vector<uint8_t> out(static_cast<size_t>(item.byteLength));
  // A single value takes the whole text, so commas in it are kept as data.
  if (item.subCount == 1) {
    encodeSubItem(item, text, out.data(), n);
    return out;
  }
  size_t start = 0;
  for (int s = 0; s < item.subCount; ++s) {
    uint8_t* p = out.data() + static_cast<size_t>(s) * n;
    // start beyond the end means that the values have run out: "5,7" for four sub-items leaves the
    // last two empty. After "5," start equals the size, so an empty part is still encoded, which
    // gives blanks for a text but an error for a number.
    if (start > text.size()) {
      emptySubItem(item, p, n);
      continue;
    }
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    encodeSubItem(item, part, p, n);
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
  }
  // Text left over after the last sub-item means too many values, as with "1,2,3" for two.
  if (start <= text.size()) badValue(item, text, ("at most " + std::to_string(item.subCount) + " values").c_str());
  return out;
}

std::vector<std::string> decodeRecord(const std::vector<ItemInfo>& items, const uint8_t* record,
                                      size_t length) {
  std::vector<std::string> values;
  size_t offset = 0;
  for (const ItemInfo& item : items) {
    size_t n = static_cast<size_t>(item.byteLength);
    if (offset + n <= length) {
      values.push_back(decodeItem(item, record + offset));
    } else {
      values.emplace_back();
    }
    // The offset moves on even when an item does not fit, so a short record still gives one value
    // per item, with empty strings for the items that are cut off or absent.
    offset += n;
  }
  return values;
}

}  // namespace razud::cli
