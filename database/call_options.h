// Option strings of the database calls: a keyword table per call, the caller's text copied into
// a 256-byte work area and parsed there, and decimal values read the way the calls read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "razud32/options.h"

namespace razud::database {

// One keyword a call accepts: its full name, the length of its short form and whether a value
// is forbidden (0), required (1) or optional (2).
struct Keyword {
  const char* name;
  int32_t shortLength;
  int32_t valueRule;
};

inline constexpr int32_t kNoValue = 0;
inline constexpr int32_t kValueRequired = 1;

// When a call's option text is parsed at all.
enum class Skip {
  kEmpty,               // parsed unless its first character is NUL
  kEmptyOrSemicolon,    // parsed unless its first character is NUL or ";"
};

class CallOptions {
 public:
  static constexpr size_t kWorkSize = 256;
  static constexpr size_t kMaxKeywords = 8;

  // Parses text against keywords. Returns false when the text is rejected (unknown keyword,
  // value rule broken, no keyword at all); the caller ends with 11. A null text or one skipped
  // by skip leaves every keyword absent. At most maxLength characters are taken.
  bool parse(const char* text, std::span<const Keyword> keywords,
             Skip skip = Skip::kEmptyOrSemicolon, size_t maxLength = kWorkSize - 1);

  bool has(size_t keyword) const { return keyword < count_ && descriptors_[keyword].found != 0; }
  // The value text of a keyword given with a value, else null.
  const char* value(size_t keyword) const { return has(keyword) ? descriptors_[keyword].value : nullptr; }
  // The value read as a decimal integer (0 when absent).
  int32_t number(size_t keyword) const;

 private:
  std::array<char, kWorkSize> work_{};
  std::array<RzOptionDescriptor, kMaxKeywords> descriptors_{};
  size_t count_ = 0;
};

// Decimal integer: leading blanks and a sign allowed, reading stops at the first non-digit,
// no digits give 0; values beyond 32 bits are clamped.
int32_t readDecimal(const char* text);

}  // namespace razud::database
