// The expander against arbitrary streams: it must stop at the end of its input and of its output.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wire/compression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t capacity = (static_cast<size_t>(data[0]) << 8 | data[1]) % 4096;
  std::vector<uint8_t> out(capacity);
  auto n = razud::wire::expand(data + 2, size - 2, out.data(), capacity);
  if (n && *n > capacity) __builtin_trap();
  // Whatever compresses must expand back to itself.
  std::vector<uint8_t> packed(size + size / 127 + 4);
  size_t m = razud::wire::compress(data, size, packed.data(), packed.size());
  if (m == razud::wire::kDoesNotFit) __builtin_trap();
  std::vector<uint8_t> back(size);
  auto k = razud::wire::expand(packed.data(), m, back.data(), back.size());
  if (!k || *k != size || std::memcmp(back.data(), data, size) != 0) __builtin_trap();
  return 0;
}
