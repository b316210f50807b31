/*
 * Turns a caller's option text into keyword descriptors by parsing a bounded copy, so the caller's
 * string is left unmodified, and reads keyword values as clamped decimals.
 */
#include "database/call_options.h"

#include <cstring>

#include "razud32/options.h"

namespace razud::database {

int32_t readDecimal(const char* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (*text++ - '0');
    // Held one above the maximum so a long digit run cannot overflow: 9999999999 becomes
    // 2147483648, which negates to exactly INT32_MIN or is cut to INT32_MAX below.
    if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

bool CallOptions::parse(const char* text, std::span<const Keyword> keywords, Skip skip,
                        size_t maxLength) {
  count_ = keywords.size() < kMaxKeywords ? keywords.size() : kMaxKeywords;
  // The descriptors are reset before the early returns, so a reused object does not keep keywords
  // found in an earlier text.
  for (size_t i = 0; i < count_; ++i) {
    RzOptionDescriptor& d = descriptors_[i];
    d = RzOptionDescriptor{};
    std::strncpy(d.name, keywords[i].name, sizeof d.name - 1);
    d.nameLength = keywords[i].shortLength;
    d.valueRule = keywords[i].valueRule;
  }
  if (text == nullptr || text[0] == '\0') return true;
  if (skip == Skip::kEmptyOrSemicolon && text[0] == ';') return true;
  if (maxLength > kWorkSize - 1) maxLength = kWorkSize - 1;
  size_t n = ::strnlen(text, maxLength);
  std::memcpy(work_.data(), text, n);
  work_[n] = '\0';
  RzOptionError error{};
  int32_t found = ParseOptions(work_.data(), descriptors_.data(), static_cast<int32_t>(count_), &error);
  return found > 0;
}

int32_t CallOptions::number(size_t keyword) const { return readDecimal(value(keyword)); }

}  // namespace razud::database
