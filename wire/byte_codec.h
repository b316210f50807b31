// Bounds-checked byte writer and reader with explicit byte order.
//
// Every byte that crosses the wire or a caller's record goes through these helpers at a fixed
// offset. The writer knows the end of its buffer and the reader refuses to step past its block:
// a write or read out of range sets a sticky failure flag and touches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace razud {

// Plain little- and big-endian loads and stores for callers that already checked the range.
inline uint16_t loadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t loadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t loadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint64_t loadBe64(const uint8_t* p) {
  return (static_cast<uint64_t>(loadBe32(p)) << 32) | loadBe32(p + 4);
}
inline void storeLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void storeBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void storeBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void storeBe64(uint8_t* p, uint64_t v) {
  storeBe32(p, static_cast<uint32_t>(v >> 32));
  storeBe32(p + 4, static_cast<uint32_t>(v));
}

// Writes at explicit offsets (put*) or sequentially (append*) into a fixed buffer.
class ByteWriter {
 public:
  ByteWriter(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  uint8_t* data() const { return data_; }

  // Fills [offset, offset + n) with value and extends size() to cover it.
  ByteWriter& fill(size_t offset, size_t n, uint8_t value) {
    if (uint8_t* p = reserve(offset, n)) std::memset(p, value, n);
    return *this;
  }
  ByteWriter& putU8(size_t offset, uint8_t v) {
    if (uint8_t* p = reserve(offset, 1)) *p = v;
    return *this;
  }
  ByteWriter& putLe16(size_t offset, uint16_t v) {
    if (uint8_t* p = reserve(offset, 2)) storeLe16(p, v);
    return *this;
  }
  ByteWriter& putLe32(size_t offset, uint32_t v) {
    if (uint8_t* p = reserve(offset, 4)) storeLe32(p, v);
    return *this;
  }
  ByteWriter& putBe16(size_t offset, uint16_t v) {
    if (uint8_t* p = reserve(offset, 2)) storeBe16(p, v);
    return *this;
  }
  ByteWriter& putBe32(size_t offset, uint32_t v) {
    if (uint8_t* p = reserve(offset, 4)) storeBe32(p, v);
    return *this;
  }
  ByteWriter& putBytes(size_t offset, const void* src, size_t n) {
    if (n == 0) return *this;
    if (uint8_t* p = reserve(offset, n)) std::memcpy(p, src, n);
    return *this;
  }
  ByteWriter& appendBytes(const void* src, size_t n) { return putBytes(size_, src, n); }
  // Counts [offset, offset + n) as written without touching it: for bytes that another writer
  // over the same buffer has filled in.
  ByteWriter& claim(size_t offset, size_t n) {
    reserve(offset, n);
    return *this;
  }
  ByteWriter& appendU8(uint8_t v) { return putU8(size_, v); }
  ByteWriter& appendLe16(uint16_t v) { return putLe16(size_, v); }
  ByteWriter& appendLe32(uint32_t v) { return putLe32(size_, v); }

 private:
  uint8_t* reserve(size_t offset, size_t n) {
    if (!ok_ || offset > capacity_ || n > capacity_ - offset) {
      ok_ = false;
      return nullptr;
    }
    if (offset + n > size_) size_ = offset + n;
    return data_ + offset;
  }

  uint8_t* data_;
  size_t capacity_;
  size_t size_ = 0;
  bool ok_ = true;
};

// Reads at explicit offsets from a block of known length. An out-of-range read returns 0 (or
// copies nothing) and clears ok().
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  bool has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }

  uint8_t u8(size_t offset) {
    const uint8_t* p = at(offset, 1);
    return p ? *p : 0;
  }
  uint16_t le16(size_t offset) {
    const uint8_t* p = at(offset, 2);
    return p ? loadLe16(p) : 0;
  }
  int16_t le16s(size_t offset) { return static_cast<int16_t>(le16(offset)); }
  uint32_t le32(size_t offset) {
    const uint8_t* p = at(offset, 4);
    return p ? loadLe32(p) : 0;
  }
  int32_t le32s(size_t offset) { return static_cast<int32_t>(le32(offset)); }
  uint16_t be16(size_t offset) {
    const uint8_t* p = at(offset, 2);
    return p ? loadBe16(p) : 0;
  }
  uint32_t be32(size_t offset) {
    const uint8_t* p = at(offset, 4);
    return p ? loadBe32(p) : 0;
  }
  bool copy(size_t offset, void* dst, size_t n) {
    if (n == 0) return true;
    const uint8_t* p = at(offset, n);
    if (!p) return false;
    std::memcpy(dst, p, n);
    return true;
  }
  // A terminated text of at most maxLen bytes starting at offset (stops at NUL or the end).
  std::string_view text(size_t offset, size_t maxLen) {
    if (offset > size_) {
      ok_ = false;
      return {};
    }
    size_t limit = size_ - offset < maxLen ? size_ - offset : maxLen;
    const char* p = reinterpret_cast<const char*>(data_ + offset);
    size_t n = 0;
    while (n < limit && p[n] != '\0') ++n;
    return std::string_view(p, n);
  }

 private:
  const uint8_t* at(size_t offset, size_t n) {
    if (!ok_ || !has(offset, n)) {
      ok_ = false;
      return nullptr;
    }
    return data_ + offset;
  }

  const uint8_t* data_;
  size_t size_;
  bool ok_ = true;
};

}  // namespace razud
