// Option texts of the relational calls that the kernel reads itself: the first token of the
// caller's text, parsed against a keyword table of the call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "razud32/options.h"

namespace razud::relational {

struct Keyword {
  const char* name;
  int32_t shortLength;  // length of the accepted short form
  int32_t valueRule;    // 0 none, 1 required
};

inline constexpr int32_t kNoValue = 0;
inline constexpr int32_t kValueRequired = 1;

class CallOptions {
 public:
  static constexpr size_t kMaxKeywords = 8;
  enum class Result { kNone, kParsed, kRejected, kTooLong };

  // FirstToken of text into a work area of workSize bytes (at most 512), then ParseOptions
  // against keywords when a token remains. kNone: no token; kRejected: the parser found fewer
  // than one option; kTooLong: the token does not fit the work area.
  Result parse(const char* text, std::span<const Keyword> keywords, size_t workSize);

  bool has(size_t keyword) const { return keyword < count_ && descriptors_[keyword].found != 0; }
  const char* value(size_t keyword) const {
    return has(keyword) && descriptors_[keyword].value ? descriptors_[keyword].value : nullptr;
  }

 private:
  std::array<char, 512> work_{};
  std::array<RzOptionDescriptor, kMaxKeywords> descriptors_{};
  size_t count_ = 0;
};

}  // namespace razud::relational
