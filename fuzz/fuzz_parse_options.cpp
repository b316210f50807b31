// ParseOptions over arbitrary texts. The first byte picks how many of the descriptors take
// part and shifts their short forms; the rest is the option text, parsed in a buffer of
// exactly its size so any read or write past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "razud32/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t control = data[0];
  RzOptionDescriptor d[8] = {
      {0, "MODE", 1, 0, 1, nullptr, 0},     {0, "TITLE", 2, 0, 2, nullptr, 0},
      {1, "ASCII", 5, 0, 0, nullptr, 0},    {1, "EBCDIC", 3, 2, 0, nullptr, 0},
      {0, "TRANSFER", 4, 0, 0, nullptr, 0}, {2, "PROMPT", 6, 1, 1, nullptr, 0},
      {2, "NOLOCK", 0, 2, 0, nullptr, 0},   {0, "ABCDEFGHIJKLMNO", 15, 0, 2, nullptr, 0},
  };
  int32_t count = control & 7;
  if ((control & 8) != 0)
    for (RzOptionDescriptor& x : d) x.nameLength += (control >> 4) - 8;
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  const char* begin = text.data();
  const char* end = begin + text.size();
  RzOptionError error;
  int32_t n = ParseOptions(text.data(), d, count, &error);
  if (n < -1 || n > 64) std::abort();
  if (n == -1 && std::memchr(error.text, '\0', sizeof error.text) == nullptr) std::abort();
  for (int32_t i = 0; i < count; ++i)
    if (d[i].value != nullptr && (d[i].value < begin || d[i].value >= end)) std::abort();
  return 0;
}
