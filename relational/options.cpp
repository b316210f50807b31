/*
 * Copies the first token of an option text into the object's own work area and has ParseOptions
 * match it against descriptors built from the keyword table. A keyword and its descriptor share
 * one index, which is what has() and value() take.
 */
#include "relational/options.h"

#include <cstring>

#include "relational/request.h"

namespace razud::relational {

CallOptions::Result CallOptions::parse(const char* text, std::span<const Keyword> keywords,
                                       size_t workSize) {
  count_ = keywords.size() < kMaxKeywords ? keywords.size() : kMaxKeywords;
  for (size_t i = 0; i < count_; ++i) {
    RzOptionDescriptor& d = descriptors_[i];
    d = RzOptionDescriptor{};
    // A name may fill all 16 bytes (REMOTEENVOPTIONS): the parser never reads past the field.
    std::memcpy(d.name, keywords[i].name, ::strnlen(keywords[i].name, sizeof d.name));
    d.nameLength = keywords[i].shortLength;
    d.valueRule = keywords[i].valueRule;
  }
  if (workSize > work_.size()) workSize = work_.size();
  size_t n = firstToken(text, work_.data(), workSize);
  if (n == 0) return Result::kNone;
  // firstToken returns the capacity itself when the token does not fit, and has copied nothing
  // then.
  if (n >= workSize) return Result::kTooLong;
  RzOptionError error{};
  int32_t found = ParseOptions(work_.data(), descriptors_.data(), static_cast<int32_t>(count_), &error);
  return found >= 1 ? Result::kParsed : Result::kRejected;
}

}  // namespace razud::relational
