// Small text and byte utilities used on host data: comparison, copying, trimming, a
// length-first string comparison and a bounded copy.
#include <cstdint>
#include <cstring>

#include "razud32/convert.h"

namespace razud::convert {
namespace {

constexpr size_t kTrimMax = 255;

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return.
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace
}  // namespace razud::convert

using namespace razud::convert;

int32_t CompareData(const void* a, const void* b, int32_t length, int32_t /*reserved*/) try {
  // Only the low 16 bits of length count, so 65536 compares nothing and gives 0.
  size_t n = static_cast<uint16_t>(length);
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<int32_t>(x[i]) - static_cast<int32_t>(y[i]);
  return 0;
} catch (...) {
  return 0;
}

void* CopyData(void* destination, const void* source, int32_t length, int32_t /*reserved*/) try {
  size_t n = static_cast<uint16_t>(length);
  // memmove keeps the copied bytes right when the two areas overlap.
  if (n != 0) std::memmove(destination, source, n);
  return destination;
} catch (...) {
  return nullptr;
}

int32_t TrimSpaces(char* text) try {
  if (text == nullptr) return 0;
  const char* p = text;
  while (isWhite(*p)) ++p;
  // The text is trimmed in a separate buffer because p points into text itself, and memcpy must
  // not be given overlapping areas.
  char work[kTrimMax + 1];
  // The cap counts from the first non-white character, and trailing white is trimmed after it.
  size_t n = strnlen(p, kTrimMax);
  std::memcpy(work, p, n);
  while (n > 0 && isWhite(work[n - 1])) --n;
  work[n] = '\0';
  std::memcpy(text, work, n + 1);
  return static_cast<int32_t>(n);
} catch (...) {
  return 0;
}

int32_t MyStrcmp(int16_t caseless, const char* a, const char* b) try {
  size_t la = std::strlen(a), lb = std::strlen(b);
  // Unequal lengths decide alone, and a shorter a gives a positive result: "ab" against "abcd"
  // gives 2, the reverse -2.
  if (la != lb) return lb > la ? static_cast<int32_t>(lb - la) : -static_cast<int32_t>(la - lb);
  for (size_t i = 0; i < la; ++i) {
    char x = caseless != 0 ? lower(a[i]) : a[i];
    char y = caseless != 0 ? lower(b[i]) : b[i];
    if (x != y) return static_cast<int32_t>(static_cast<uint8_t>(x)) - static_cast<uint8_t>(y);
  }
  return 0;
} catch (...) {
  return 0;
}

char* MyStrncpy(char* destination, const char* source, int32_t size) try {
  if (size < 1) return destination;
  size_t n = static_cast<size_t>(size);
  size_t len = strnlen(source, n);
  std::memcpy(destination, source, len);
  std::memset(destination + len, 0, n - len);
  // With size 4, "abcdef" fills all four bytes and this turns the last into the terminator,
  // leaving "abc".
  destination[n - 1] = '\0';
  return destination;
} catch (...) {
  return nullptr;
}
