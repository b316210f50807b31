// ConvertNumeric: one value from a host or PC type into another, through a decimal text. The
// input is turned into text, the text parsed into the output type; the output area is
// written only once the whole conversion has succeeded. No allocation. Numbers bound for an
// integer or real output are computed from the input's value wherever that gives what the
// text would, to the bit; the text remains the definition and the fallback.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "convert/hp_real.h"
#include "convert/numeric_conversion.h"
#include "core/api_error.h"
#include "core/api_table.h"
#include "wire/byte_codec.h"
#include "core/status_codes.h"
#include "razud32/convert.h"
#include "razud32/options.h"
#include "wire/codes.h"

namespace razud::convert {
namespace {


constexpr uint32_t kBadInputType = 1003;
constexpr uint32_t kBadOutputType = 1004;
constexpr uint32_t kNotANumber = 1005;
constexpr uint32_t kEmptyText = 1006;
constexpr uint32_t kBadInputLength = 1007;
constexpr uint32_t kBadOutputLength = 1008;
constexpr uint32_t kTooManyDigits = 1009;
constexpr uint32_t kNotADigit = 1010;

constexpr size_t kMaxOptionText = 255;
constexpr size_t kMaxText = 259;

enum class Kind {
  kHpInt16,
  kHpInt32,
  kHpInt64,
  kHpReal,
  kHpLongReal,
  kHpIeee,
  kZoned,
  kPacked,
  kChars,
  kPcInt16,
  kPcInt32,
  kPcReal
};

struct TypeInfo {
  char name[10];
  Kind kind;
  int32_t width;  // 0: variable, from the length option
  bool canInput;
  bool canOutput;
};

constexpr TypeInfo kTypes[] = {
    {"HPI", Kind::kHpInt16, 2, true, true},       {"HPJ", Kind::kHpInt16, 2, true, true},
    {"HPK", Kind::kHpInt16, 2, true, true},       {"HPI2", Kind::kHpInt32, 4, true, true},
    {"HPJ2", Kind::kHpInt32, 4, true, true},      {"HPK2", Kind::kHpInt32, 4, true, true},
    {"HPI4", Kind::kHpInt64, 8, false, false},    {"HPJ4", Kind::kHpInt64, 8, false, false},
    {"HPR", Kind::kHpReal, 4, true, true},        {"HPR2", Kind::kHpLongReal, 8, true, true},
    {"HPIEEE", Kind::kHpIeee, 8, true, true},     {"HPZ", Kind::kZoned, 0, true, false},
    {"HPP", Kind::kPacked, 0, true, true},        {"HPX", Kind::kChars, 0, true, true},
    {"HPU", Kind::kChars, 0, true, true},         {"ASCII", Kind::kChars, 0, true, true},
    {"PCINTEGER", Kind::kPcInt16, 2, true, true}, {"PCLONG", Kind::kPcInt32, 4, true, true},
    {"PCREAL", Kind::kPcReal, 8, true, true},
};

enum {
  kInputType,
  kInputLength,
  kInputFormat,
  kOutputType,
  kOutputLength,
  kOutputFormat,
  kOptionCount
};

// The options, with the length of their shortest accepted form; the values are required.
const RzOptionDescriptor kOptionDescriptors[kOptionCount] = {
    {0, "INPUT_TYPE", 1, 1, 1, nullptr, 0},    {0, "INPUT_LENGTH", 7, 0, 1, nullptr, 0},
    {0, "INPUT_FORMAT", 7, 0, 1, nullptr, 0},  {0, "OUTPUT_TYPE", 1, 1, 1, nullptr, 0},
    {0, "OUTPUT_LENGTH", 8, 0, 1, nullptr, 0}, {0, "OUTPUT_FORMAT", 8, 0, 1, nullptr, 0},
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const TypeInfo* findType(const char* name) {
  if (name == nullptr) return nullptr;
  constexpr size_t kLongestName = 9;  // "PCINTEGER"
  size_t length = strnlen(name, kLongestName + 1);
  if (length == 0 || length > kLongestName) return nullptr;
  char upperName[kLongestName];
  for (size_t i = 0; i < length; ++i) upperName[i] = upper(name[i]);
  for (const TypeInfo& t : kTypes) {
    if (t.name[0] != upperName[0]) continue;
    size_t i = 1;
    while (i < length && t.name[i] == upperName[i]) ++i;
    if (i == length && t.name[i] == '\0') return &t;
  }
  return nullptr;
}

// The length of a type: its width, or the option's decimal value. False for a value that is
// not a plain decimal number or a length the type cannot have.
bool lengthOf(const TypeInfo& type, const char* option, int64_t* length) {
  int64_t n = type.width;
  if (option != nullptr) {
    if (*option == '\0') return false;
    n = 0;
    for (const char* p = option; *p != '\0'; ++p) {
      if (!isDigit(*p) || n > INT32_MAX) return false;
      n = n * 10 + (*p - '0');
    }
    if (n > INT32_MAX) return false;
  }
  *length = n;
  switch (type.kind) {
    case Kind::kChars:
      return true;
    case Kind::kZoned:
      return n % 2 == 0;
    case Kind::kPacked:
      return n >= 1;
    default:
      return n == type.width;
  }
}

void storeLe64(uint8_t* p, uint64_t v) {
  storeLe32(p, static_cast<uint32_t>(v));
  storeLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t loadLe64(const uint8_t* p) {
  return static_cast<uint64_t>(loadLe32(p)) | (static_cast<uint64_t>(loadLe32(p + 4)) << 32);
}

// The value of a 16-bit or 32-bit integer input.
int32_t integerInput(Kind kind, const uint8_t* in) {
  switch (kind) {
    case Kind::kHpInt16:
      return static_cast<int16_t>(loadBe16(in));
    case Kind::kPcInt16:
      return static_cast<int16_t>(loadLe16(in));
    case Kind::kHpInt32:
      return static_cast<int32_t>(loadBe32(in));
    default:
      return static_cast<int32_t>(loadLe32(in));
  }
}

// The value of a real input, exactly (the 64-bit HP real less its two lowest bits).
double realInput(Kind kind, const uint8_t* in) {
  switch (kind) {
    case Kind::kHpIeee:
      return std::bit_cast<double>(loadBe64(in));
    case Kind::kPcReal:
      return std::bit_cast<double>(loadLe64(in));
    case Kind::kHpReal:
      return hpRealToDouble(loadBe32(in));
    default:
      return hpLongRealToDouble(loadBe64(in));
  }
}

// A decimal text of at most kMaxText characters, terminated.
struct Text {
  char data[kMaxText + 1];
  size_t size = 0;
};

template <typename T>
void formatInteger(Text* text, T value) {
  auto r = std::to_chars(text->data, text->data + kMaxText, value);
  text->size = static_cast<size_t>(r.ptr - text->data);
  text->data[text->size] = '\0';
}

void formatReal(Text* text, double value, std::chars_format format, int precision) {
  auto r = std::to_chars(text->data, text->data + kMaxText, value, format, precision);
  text->size = r.ec == std::errc() ? static_cast<size_t>(r.ptr - text->data) : 0;
  text->data[text->size] = '\0';
}

uint32_t inputToText(const TypeInfo& type, int64_t length, const uint8_t* in, Text* text) {
  switch (type.kind) {
    case Kind::kChars: {
      const char* s = reinterpret_cast<const char*>(in);
      size_t n = length == 0 ? strnlen(s, kMaxText + 1) : static_cast<size_t>(length);
      if (n > kMaxText) return kBadInputLength;
      n = strnlen(s, n);
      std::memcpy(text->data, s, n);
      text->data[n] = '\0';
      text->size = n;
      return 0;
    }
    case Kind::kHpInt16:
    case Kind::kPcInt16:
    case Kind::kHpInt32:
    case Kind::kPcInt32:
      formatInteger(text, integerInput(type.kind, in));
      return 0;
    case Kind::kHpIeee:
    case Kind::kPcReal:
      formatReal(text, realInput(type.kind, in), std::chars_format::general, 6);
      return 0;
    case Kind::kHpReal:
      formatReal(text, realInput(type.kind, in), std::chars_format::fixed, 6);
      return 0;
    case Kind::kHpLongReal:
      formatReal(text, realInput(type.kind, in), std::chars_format::general, 17);
      return 0;
    case Kind::kZoned: {
      const char* s = reinterpret_cast<const char*>(in);
      size_t n = length == 0 ? strnlen(s, kMaxText) : static_cast<size_t>(length);
      if (n + 1 > kMaxText) return kBadInputLength;
      n = strnlen(s, n);
      text->data[0] = ' ';
      std::memcpy(text->data + 1, s, n);
      text->size = n + 1;
      text->data[text->size] = '\0';
      if (n == 0) return 0;
      char& last = text->data[n];
      if (last == '{') {
        last = '0';
      } else if (last == '}') {
        last = '0';
        text->data[0] = '-';
      } else if (last >= 'A' && last <= 'I') {
        last = static_cast<char>('1' + (last - 'A'));
      } else if (last >= 'J' && last <= 'R') {
        last = static_cast<char>('1' + (last - 'J'));
        text->data[0] = '-';
      }
      return 0;
    }
    case Kind::kPacked: {
      size_t n = static_cast<size_t>(length);
      unsigned sign = in[n - 1] & 0x0Fu;
      size_t size = 0;
      if (sign == 12) text->data[size++] = '+';
      if (sign == 13) text->data[size++] = '-';
      bool leading = true;
      for (size_t k = 0; k < 2 * n - 1; ++k) {
        unsigned digit = (k % 2 == 0) ? (in[k / 2] >> 4) : (in[k / 2] & 0x0Fu);
        if (digit > 9) return kNotANumber;
        if (leading && digit == 0) continue;
        leading = false;
        if (size == kMaxText) return kBadInputLength;
        text->data[size++] = static_cast<char>('0' + digit);
      }
      if (leading) text->data[size++] = '0';
      text->data[size] = '\0';
      text->size = size;
      return 0;
    }
    case Kind::kHpInt64:
      break;
  }
  return kBadInputType;
}

bool onlyBlanks(const char* p) {
  while (*p == ' ') ++p;
  return *p == '\0';
}

// A signed decimal integer with leading white space and a sign, followed only by blanks.
bool parseInteger(const char* p, int64_t minimum, int64_t maximum, int64_t* value) {
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isDigit(*p)) return false;
  int64_t v = 0;
  while (isDigit(*p)) {
    v = v * 10 + (*p++ - '0');
    if (v > maximum + 1) return false;
  }
  if (negative) v = -v;
  if (v < minimum || v > maximum || !onlyBlanks(p)) return false;
  *value = v;
  return true;
}

// A decimal real (white space, sign, digits, point, exponent), followed only by blanks.
bool parseReal(const char* p, double* value) {
  while (isSpace(*p)) ++p;
  const char* start = p;
  if (*p == '+')
    start = ++p;
  else if (*p == '-')
    ++p;
  if (!isDigit(*p) && !(*p == '.' && isDigit(p[1]))) return false;
  const char* end = p + std::strlen(p);
  auto r = std::from_chars(start, end, *value, std::chars_format::general);
  return r.ec == std::errc() && onlyBlanks(r.ptr);
}

// Checks the text for a packed field of n bytes and gives its sign nibble and digits.
uint32_t checkPacked(const char* p, int64_t n, unsigned* sign, const char** digits, size_t* count) {
  while (isSpace(*p)) ++p;
  *sign = 15;
  if (*p == '+') {
    *sign = 12;
    ++p;
  } else if (*p == '-') {
    *sign = 13;
    ++p;
  } else if (!isDigit(*p)) {
    return kNotADigit;
  }
  *digits = p;
  while (isDigit(*p)) ++p;
  *count = static_cast<size_t>(p - *digits);
  if ((*p != '\0' && *p != ' ') || *count == 0) return kNotADigit;
  if (static_cast<int64_t>(*count) > 2 * n - 1) return kTooManyDigits;
  return 0;
}

bool isInteger(Kind kind) {
  return kind == Kind::kHpInt16 || kind == Kind::kPcInt16 || kind == Kind::kHpInt32 ||
         kind == Kind::kPcInt32;
}

// Writes value in an integer output type; false when it lies outside the type's range, and
// then nothing is written.
bool storeInteger(Kind kind, int64_t value, uint8_t* out) {
  bool word = kind == Kind::kHpInt16 || kind == Kind::kPcInt16;
  if (word ? value < INT16_MIN || value > INT16_MAX : value < INT32_MIN || value > INT32_MAX)
    return false;
  switch (kind) {
    case Kind::kHpInt16:
      storeBe16(out, static_cast<uint16_t>(value));
      return true;
    case Kind::kPcInt16:
      storeLe16(out, static_cast<uint16_t>(value));
      return true;
    case Kind::kHpInt32:
      storeBe32(out, static_cast<uint32_t>(value));
      return true;
    case Kind::kPcInt32:
      storeLe32(out, static_cast<uint32_t>(value));
      return true;
    default:
      return false;
  }
}

bool isReal(Kind kind) {
  return kind == Kind::kHpIeee || kind == Kind::kPcReal || kind == Kind::kHpReal ||
         kind == Kind::kHpLongReal;
}

// Writes value in a real output type; false when the type cannot hold it (an HP real out of
// range, infinity or NaN), and then nothing is written.
bool storeReal(Kind kind, double value, uint8_t* out) {
  switch (kind) {
    case Kind::kHpIeee:
      storeBe64(out, std::bit_cast<uint64_t>(value));
      return true;
    case Kind::kPcReal:
      storeLe64(out, std::bit_cast<uint64_t>(value));
      return true;
    case Kind::kHpReal: {
      uint32_t word;
      if (!doubleToHpReal(value, &word)) return false;
      storeBe32(out, word);
      return true;
    }
    case Kind::kHpLongReal: {
      uint64_t word;
      if (!doubleToHpLongReal(value, &word)) return false;
      storeBe64(out, word);
      return true;
    }
    default:
      return false;
  }
}

// Direct paths for numbers read into an integer or real output. Each gives the value that
// parsing the input's decimal text would give, computed without the text, or declines and
// leaves the conversion to the text: the results and error codes are the text's to the bit.
//
// Rounding to a decimal and reading it back relies on double arithmetic that rounds each
// operation once; where the compiler evaluates in a wider format (x87), the text does it all.
constexpr bool kSingleRounding = FLT_EVAL_METHOD == 0;

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};  // all exact
constexpr int kLargestExactPower = 22;

// d × 10^e in one rounding (|e| <= 22, so 10^|e| is exact). For a whole d below 2^53 that is
// the decimal read correctly rounded, as parsing its text gives it.
double decimalValue(double d, int e) { return e >= 0 ? d * kPowersOfTen[e] : d / kPowersOfTen[-e]; }

// x rounded to six significant digits ("%g") and read back. Declines for values whose
// leading digit lies outside 10^-17 to 10^27 (the powers of ten would not be exact), for NaN
// and infinities, and on a tie.
//
// x is scaled by a power of ten to s with one rounding; rounding is monotonic and the ties
// (whole numbers and a half) are doubles, so s lies on the same side of every tie as the exact
// product, or on the tie itself, which declines. The digits are round(s) for 10^5 <= s < 10^6;
// near either end of that range a scale one decade off gives the same value (from 99999.95 the
// digits round up to 100000 in both decades, and below 1000000.5 they round to 1000000, the
// next decade's 100000). s lies within half a unit in its last place (below 10^-10) of the
// exact product, so slightly narrower bounds on s are good enough.
bool sixDigitValue(double x, double* value) {
  if (x == 0) {
    *value = x;  // "0" or "-0"
    return true;
  }
  constexpr int kLowestDecade = -17, kHighestDecade = 27;
  double a = std::fabs(x);
  if (!(a >= 1e-17 && a < 1e28)) return false;
  int binaryExponent = static_cast<int>((std::bit_cast<uint64_t>(a) >> 52) & 0x7FF) - 1023;
  // floor(binaryExponent × log10 2): the decade of a or the one below it.
  int decade = std::max((binaryExponent * 78913) >> 18, kLowestDecade);
  double s = decimalValue(a, 5 - decade);  // six digits before the point, or seven
  if (s >= 1e6) {
    if (++decade > kHighestDecade) return false;
    s = decimalValue(a, 5 - decade);
  }
  if (s < 99999.96 || s > 1000000.4) return false;
  double whole = static_cast<double>(static_cast<int64_t>(s));
  double fraction = s - whole;
  if (fraction == 0.5) return false;
  double digits = fraction > 0.5 ? whole + 1 : whole;
  static_assert(kHighestDecade - 5 <= kLargestExactPower &&
                5 - kLowestDecade <= kLargestExactPower);
  *value = std::copysign(decimalValue(digits, decade - 5), x);
  return true;
}

// An HP real rounded to six decimals ("%f") and read back. Declines on an exact tie.
bool sixDecimalValue(double v, double* value) {
  // Exact: v has 23 significant bits and 10^6 = 15625 × 2^6 adds 14, so the product has at
  // most 37; one that large is a whole number, and v already has no more than six decimals.
  double t = std::fabs(v) * 1e6;
  if (t >= 0x1p37) {
    *value = v;
    return true;
  }
  double whole = static_cast<double>(static_cast<int64_t>(t));
  double fraction = t - whole;
  if (fraction == 0.5) return false;
  double millionths = fraction > 0.5 ? whole + 1 : whole;
  *value = std::copysign(decimalValue(millionths, -6), v);  // "-0.000000" reads as -0
  return true;
}

// The value of a packed field of up to nine bytes (17 digits); false for a longer field or a
// digit nibble above 9, which the text reports.
bool packedValue(const uint8_t* in, int64_t length, int64_t* value) {
  if (length > 9) return false;
  size_t last = static_cast<size_t>(length) - 1;
  int64_t v = 0;
  for (size_t k = 0; k <= last; ++k) {
    unsigned high = in[k] >> 4, low = in[k] & 0x0Fu;
    if (high > 9) return false;
    v = v * 10 + high;
    if (k == last) break;
    if (low > 9) return false;
    v = v * 10 + low;
  }
  *value = (in[last] & 0x0Fu) == 13 ? -v : v;
  return true;
}

// The integer that the input's text reads as, when a direct path can give it: integers and
// short packed fields, whose texts are their plain decimal values.
bool directInteger(Kind kind, const uint8_t* in, int64_t length, int64_t* value) {
  switch (kind) {
    case Kind::kHpInt16:
    case Kind::kPcInt16:
    case Kind::kHpInt32:
    case Kind::kPcInt32:
      *value = integerInput(kind, in);
      return true;
    case Kind::kPacked:
      return packedValue(in, length, value);
    default:
      return false;
  }
}

// The double that the input's text reads as, when a direct path can give it.
bool directValue(Kind kind, const uint8_t* in, int64_t length, double* value) {
  if (int64_t whole; directInteger(kind, in, length, &whole)) {
    // Rounded to nearest, as reading the digits does; where a wider format may skip the
    // rounding, only the values that need none.
    constexpr int64_t kExact = INT64_C(1) << 53;
    if (!kSingleRounding && (whole <= -kExact || whole >= kExact)) return false;
    *value = static_cast<double>(whole);
    if (whole == 0 && kind == Kind::kPacked && (in[length - 1] & 0x0Fu) == 13)
      *value = -0.0;  // "-0"
    return true;
  }
  switch (kind) {
    case Kind::kHpIeee:
    case Kind::kPcReal:
      return kSingleRounding && sixDigitValue(realInput(kind, in), value);
    case Kind::kHpReal:
      return kSingleRounding && sixDecimalValue(realInput(kind, in), value);
    case Kind::kHpLongReal:
      // Seventeen significant digits read back as the very double they were written from.
      *value = realInput(kind, in);
      return true;
    default:
      return false;
  }
}

uint32_t textToOutput(const TypeInfo& type, int64_t length, const Text& text, uint8_t* out) {
  const char* s = text.data;
  int64_t i = 0;
  double d = 0;
  switch (type.kind) {
    case Kind::kChars:
      if (length == 0) {
        std::memcpy(out, s, text.size + 1);
      } else {
        size_t n = static_cast<size_t>(length);
        size_t copied = text.size < n ? text.size : n;
        std::memcpy(out, s, copied);
        std::memset(out + copied, ' ', n - copied);
      }
      return 0;
    case Kind::kHpInt16:
    case Kind::kPcInt16:
    case Kind::kHpInt32:
    case Kind::kPcInt32:
      if (!parseInteger(s, INT32_MIN, INT32_MAX, &i) || !storeInteger(type.kind, i, out))
        return kNotANumber;
      return 0;
    case Kind::kHpIeee:
    case Kind::kPcReal:
    case Kind::kHpReal:
    case Kind::kHpLongReal:
      if (!parseReal(s, &d) || !storeReal(type.kind, d, out)) return kNotANumber;
      return 0;
    case Kind::kPacked: {
      unsigned sign;
      const char* digits;
      size_t count;
      if (uint32_t code = checkPacked(s, length, &sign, &digits, &count); code != 0) return code;
      size_t n = static_cast<size_t>(length);
      std::memset(out, 0, n);
      out[n - 1] = static_cast<uint8_t>(sign);
      // Nibble k of the field: the high nibble of byte k / 2 for even k; the sign is nibble
      // 2n - 1 and the digits end just before it.
      size_t k = 2 * n - 1 - count;
      for (size_t j = 0; j < count; ++j, ++k) {
        unsigned digit = static_cast<unsigned>(digits[j] - '0');
        out[k / 2] = static_cast<uint8_t>(out[k / 2] | ((k % 2 == 0) ? digit << 4 : digit));
      }
      return 0;
    }
    case Kind::kZoned:
    case Kind::kHpInt64:
      break;
  }
  return kBadOutputType;
}

// What an option text asks for: the two types and their lengths.
struct Request {
  const TypeInfo* inType = nullptr;
  int64_t inLength = 0;
  const TypeInfo* outType = nullptr;
  int64_t outLength = 0;
};

uint32_t parseRequest(const char* options, size_t optionLength, Request* request) {
  char optionText[kMaxOptionText + 1];
  std::memcpy(optionText, options, optionLength);
  optionText[optionLength] = '\0';
  RzOptionDescriptor descriptors[kOptionCount];
  std::memcpy(descriptors, kOptionDescriptors, sizeof descriptors);
  RzOptionError error;
  if (ParseOptions(optionText, descriptors, kOptionCount, &error) < 0) return code::kBadOptions;

  request->inType = findType(descriptors[kInputType].value);
  if (request->inType == nullptr || !request->inType->canInput) return kBadInputType;
  if (!lengthOf(*request->inType, descriptors[kInputLength].value, &request->inLength))
    return kBadInputLength;
  request->outType = findType(descriptors[kOutputType].value);
  if (request->outType == nullptr || !request->outType->canOutput) return kBadOutputType;
  if (!lengthOf(*request->outType, descriptors[kOutputLength].value, &request->outLength))
    return kBadOutputLength;
  return 0;
}

// Callers convert runs of values under one option text, or a few texts in turn (one per field
// of a record): each thread keeps the last texts it parsed successfully with their requests, so
// a repeated text is compared rather than parsed. The entries stay in place; a list of their
// indices keeps them in order of use, the most recent first, and a new text replaces the one
// used longest ago.
struct ParsedOptions {
  char text[kMaxOptionText];
  size_t length = 0;
  Request request;
};
constexpr size_t kRememberedOptions = 4;
struct RecentOptions {
  ParsedOptions entries[kRememberedOptions];
  uint8_t order[kRememberedOptions] = {0, 1, 2, 3};  // past count: the unused entries
  size_t count = 0;
};
thread_local RecentOptions recentOptions;

// Puts the index at position i of the order first.
void useFirst(RecentOptions& recent, size_t i) {
  uint8_t index = recent.order[i];
  for (; i > 0; --i) recent.order[i] = recent.order[i - 1];
  recent.order[0] = index;
}

// The request of an option text, of which the first `available` characters (at most 256)
// have no terminator: from the thread's recent texts, else parsed and remembered. A remembered
// text matches when the caller's text holds it and ends there or goes on with a ";".
uint32_t requestFor(const char* options, size_t available, const Request** out) {
  RecentOptions& recent = recentOptions;
  for (size_t i = 0; i < recent.count; ++i) {
    ParsedOptions& e = recent.entries[recent.order[i]];
    size_t n = e.length;
    if (n <= available && (options[n] == '\0' || options[n] == ';') &&
        std::memcmp(e.text, options, n) == 0) {
      if (i != 0) useFirst(recent, i);
      *out = &e.request;
      return 0;
    }
  }
  size_t optionLength = available;
  if (const void* semicolon = std::memchr(options, ';', available))
    optionLength = static_cast<size_t>(static_cast<const char*>(semicolon) - options);
  if (optionLength > kMaxOptionText) return code::kBadOptions;
  Request request;
  if (uint32_t code = parseRequest(options, optionLength, &request); code != 0) return code;
  if (recent.count < kRememberedOptions) ++recent.count;
  useFirst(recent, recent.count - 1);
  ParsedOptions& first = recent.entries[recent.order[0]];
  std::memcpy(first.text, options, optionLength);
  first.length = optionLength;
  first.request = request;
  *out = &first.request;
  return 0;
}

uint32_t convert(const char* options, const void* input, void* output, bool direct) {
  if (options == nullptr || input == nullptr || output == nullptr) return code::kNullArgument;

  const Request* parsed = nullptr;
  if (uint32_t code = requestFor(options, strnlen(options, kMaxOptionText + 1), &parsed); code != 0)
    return code;
  const Request& request = *parsed;

  if (direct) {
    Kind from = request.inType->kind, to = request.outType->kind;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    int64_t whole;
    double value;
    if (isInteger(to) && directInteger(from, in, request.inLength, &whole))
      return storeInteger(to, whole, out) ? 0 : kNotANumber;
    if (isReal(to) && directValue(from, in, request.inLength, &value))
      return storeReal(to, value, out) ? 0 : kNotANumber;
  }

  Text text;
  if (uint32_t code =
          inputToText(*request.inType, request.inLength, static_cast<const uint8_t*>(input), &text);
      code != 0)
    return code;
  if (text.size == 0) return kEmptyText;
  return textToOutput(*request.outType, request.outLength, text, static_cast<uint8_t*>(output));
}

}  // namespace

uint32_t convertThroughText(const char* options, const void* input, void* output) {
  return convert(options, input, output, false);
}

}  // namespace razud::convert

RzStatus ConvertNumeric(const char* options, const void* input, void* output) try {
  (void)GetSpyFlag(razud::wire::kApiConvertNumeric);
  uint32_t code = razud::convert::convert(options, input, output, true);
  if (code == 0) return 0;
  uint32_t status = 0;
  SetApiError(code, &status);
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}
