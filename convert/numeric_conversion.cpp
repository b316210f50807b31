// ConvertNumeric: one value from a host or PC type into another, through a decimal text. The
// input is turned into text, the text parsed into the output type; the output area is
// written only once the whole conversion has succeeded. No allocation.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "convert/hp_real.h"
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
      formatInteger(text, static_cast<int16_t>(loadBe16(in)));
      return 0;
    case Kind::kPcInt16:
      formatInteger(text, static_cast<int16_t>(loadLe16(in)));
      return 0;
    case Kind::kHpInt32:
      formatInteger(text, static_cast<int32_t>(loadBe32(in)));
      return 0;
    case Kind::kPcInt32:
      formatInteger(text, static_cast<int32_t>(loadLe32(in)));
      return 0;
    case Kind::kHpIeee:
      formatReal(text, std::bit_cast<double>(loadBe64(in)), std::chars_format::general, 6);
      return 0;
    case Kind::kPcReal:
      formatReal(text, std::bit_cast<double>(loadLe64(in)), std::chars_format::general, 6);
      return 0;
    case Kind::kHpReal:
      formatReal(text, hpRealToDouble(loadBe32(in)), std::chars_format::fixed, 6);
      return 0;
    case Kind::kHpLongReal:
      formatReal(text, hpLongRealToDouble(loadBe64(in)), std::chars_format::general, 17);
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
      if (!parseInteger(s, INT16_MIN, INT16_MAX, &i)) return kNotANumber;
      if (type.kind == Kind::kHpInt16)
        storeBe16(out, static_cast<uint16_t>(i));
      else
        storeLe16(out, static_cast<uint16_t>(i));
      return 0;
    case Kind::kHpInt32:
    case Kind::kPcInt32:
      if (!parseInteger(s, INT32_MIN, INT32_MAX, &i)) return kNotANumber;
      if (type.kind == Kind::kHpInt32)
        storeBe32(out, static_cast<uint32_t>(i));
      else
        storeLe32(out, static_cast<uint32_t>(i));
      return 0;
    case Kind::kHpIeee:
    case Kind::kPcReal:
      if (!parseReal(s, &d)) return kNotANumber;
      if (type.kind == Kind::kHpIeee)
        storeBe64(out, std::bit_cast<uint64_t>(d));
      else
        storeLe64(out, std::bit_cast<uint64_t>(d));
      return 0;
    case Kind::kHpReal: {
      uint32_t word;
      if (!parseReal(s, &d) || !doubleToHpReal(d, &word)) return kNotANumber;
      storeBe32(out, word);
      return 0;
    }
    case Kind::kHpLongReal: {
      uint64_t word;
      if (!parseReal(s, &d) || !doubleToHpLongReal(d, &word)) return kNotANumber;
      storeBe64(out, word);
      return 0;
    }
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
// a repeated text is compared rather than parsed. The most recent use comes first; a new text
// replaces the one used longest ago.
struct ParsedOptions {
  char text[kMaxOptionText];
  size_t length = 0;
  Request request;
};
constexpr size_t kRememberedOptions = 4;
struct RecentOptions {
  ParsedOptions entries[kRememberedOptions];
  size_t count = 0;
};
thread_local RecentOptions recentOptions;

// The request of an option text: from the thread's recent texts, else parsed and remembered.
uint32_t requestFor(const char* options, size_t optionLength, const Request** out) {
  RecentOptions& recent = recentOptions;
  for (size_t i = 0; i < recent.count; ++i) {
    ParsedOptions& e = recent.entries[i];
    if (e.length == optionLength && std::memcmp(e.text, options, optionLength) == 0) {
      if (i != 0) std::rotate(recent.entries, recent.entries + i, recent.entries + i + 1);
      *out = &recent.entries[0].request;
      return 0;
    }
  }
  Request request;
  if (uint32_t code = parseRequest(options, optionLength, &request); code != 0) return code;
  if (recent.count < kRememberedOptions) ++recent.count;
  std::rotate(recent.entries, recent.entries + recent.count - 1, recent.entries + recent.count);
  ParsedOptions& first = recent.entries[0];
  std::memcpy(first.text, options, optionLength);
  first.length = optionLength;
  first.request = request;
  *out = &first.request;
  return 0;
}

uint32_t convert(const char* options, const void* input, void* output) {
  if (options == nullptr || input == nullptr || output == nullptr) return code::kNullArgument;

  size_t optionLength = strnlen(options, kMaxOptionText + 1);
  if (const void* semicolon = std::memchr(options, ';', optionLength))
    optionLength = static_cast<size_t>(static_cast<const char*>(semicolon) - options);
  if (optionLength > kMaxOptionText) return code::kBadOptions;

  const Request* parsed = nullptr;
  if (uint32_t code = requestFor(options, optionLength, &parsed); code != 0) return code;
  const Request& request = *parsed;

  Text text;
  if (uint32_t code =
          inputToText(*request.inType, request.inLength, static_cast<const uint8_t*>(input), &text);
      code != 0)
    return code;
  if (text.size == 0) return kEmptyText;
  return textToOutput(*request.outType, request.outLength, text, static_cast<uint8_t*>(output));
}

}  // namespace
}  // namespace razud::convert

RzStatus ConvertNumeric(const char* options, const void* input, void* output) try {
  (void)GetSpyFlag(razud::wire::kApiConvertNumeric);
  uint32_t code = razud::convert::convert(options, input, output);
  if (code == 0) return 0;
  uint32_t status = 0;
  SetApiError(code, &status);
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}
