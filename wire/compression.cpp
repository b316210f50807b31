#include "wire/compression.h"

#include <cstring>

#include "wire/protocol.h"

namespace razud::wire {
namespace {

constexpr size_t kMaxCount = 127;

// Length of the literal item starting at s. It stops before a run of three equal bytes whose
// third byte is looked at while the item is open (j + 2 <= s + 127 and j + 2 < end), at 127 bytes,
// or at the end of the input. The item's first byte never starts such a run: the caller has
// turned that into a repeat item.
size_t literalLength(const uint8_t* in, size_t s, size_t end) {
  size_t bound = end - s < kMaxCount + 1 ? end : s + kMaxCount + 1;
  size_t j = s + 1;
  // Eight positions at a time: a run of three needs two adjacent equal pairs, and a word with no
  // zero byte in (bytes at j..j+7) xor (bytes at j+1..j+8) holds no equal pair at all.
  while (j + 10 < bound) {
    uint64_t a, b;
    std::memcpy(&a, in + j, 8);
    std::memcpy(&b, in + j + 1, 8);
    uint64_t x = a ^ b;
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
      j += 8;
      continue;
    }
    for (size_t k = 0; k < 8; ++k, ++j) {
      if (in[j + 1] == in[j + 2] && in[j] == in[j + 1]) return j - s;
    }
  }
  for (; j + 2 < bound; ++j) {
    if (in[j + 1] == in[j + 2] && in[j] == in[j + 1]) return j - s;
  }
  return end - s < kMaxCount ? end - s : kMaxCount;
}

}  // namespace

size_t compress(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  size_t s = 0;
  size_t w = 0;
  while (s < n) {
    size_t remaining = n - s;
    uint8_t b = in[s];
    size_t run = 1;
    size_t runLimit = remaining < kMaxCount ? remaining : kMaxCount;
    while (run < runLimit && in[s + run] == b) ++run;

    // Three or more equal bytes, two equal bytes at the very end, or a single last byte form a
    // repeat item; anything else starts a literal item (a leading pair stays literal).
    if (run >= 3 || run == remaining) {
      if (w > capacity || capacity - w < 2) return kDoesNotFit;
      out[w++] = static_cast<uint8_t>(0x80 + run);
      out[w++] = b;
      s += run;
      continue;
    }
    // A pair followed by another byte stays in the literal item, which cannot stop at the
    // pair's second byte because the third byte differs.
    size_t len = literalLength(in, s, n);
    if (w > capacity || capacity - w < len + 1) return kDoesNotFit;
    out[w++] = static_cast<uint8_t>(len);
    std::memcpy(out + w, in + s, len);
    w += len;
    s += len;
  }
  return w;
}

std::optional<size_t> expand(const uint8_t* in, size_t n, uint8_t* out, size_t capacity) {
  size_t r = 0;
  size_t w = 0;
  while (r < n) {
    uint8_t c = in[r++];
    if (c < 0x80) {
      if (c > n - r || c > capacity - w) return std::nullopt;
      if (c != 0) std::memcpy(out + w, in + r, c);
      r += c;
      w += c;
    } else {
      if (r >= n) return std::nullopt;
      size_t count = c - 0x80u;
      if (count > capacity - w) return std::nullopt;
      uint8_t b = in[r++];
      if (count != 0) std::memset(out + w, b, count);
      w += count;
    }
  }
  return w;
}

}  // namespace razud::wire

size_t DataCompression(int16_t direction, const uint8_t* source, size_t sourceLength,
                       uint8_t* destination) {
  using namespace razud::wire;
  if (source == nullptr || destination == nullptr || sourceLength == 0) return 0;
  if (direction != 0) {
    size_t written = compress(source, sourceLength, destination, sourceLength - 1);
    return written == kDoesNotFit ? sourceLength : written;
  }
  auto expanded = expand(source, sourceLength, destination, razud::wire::kMaxReplyLength);
  return expanded ? *expanded : 0;
}
