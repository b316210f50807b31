/*
 * Lays out requests in a send buffer: FieldRequest writes a prefix, a field count and length slots
 * with the fields behind them, RawRequest one option text right after its prefix. Fields must be
 * added in sending order, since each append takes the next slot. The first failure is kept and
 * later appends do nothing, so calls can be chained and failure() read once at the end.
 */
#include "relational/request.h"

#include <cstring>

#include "wire/protocol.h"
#include "core/status_codes.h"

namespace razud::relational {
namespace {

bool isWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The largest length a 16-bit slot holds. A text's NUL counts too, so a text may have 65534
// characters.
constexpr size_t kMaxField = 0xFFFF;

}  // namespace

size_t semicolonLength(const char* text, size_t limit) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n <= limit && text[n] != '\0' && text[n] != ';') ++n;
  // With a limit of 3, "ABCDEF" gives 4, which tells the caller it is too long.
  return n;
}

size_t firstToken(const char* text, char* buffer, size_t capacity) {
  if (text == nullptr) return 0;
  while (isWhite(*text)) ++text;
  size_t n = semicolonLength(text, capacity);
  if (n == 0) return 0;
  // A token of exactly capacity characters would leave no room for the NUL. semicolonLength may
  // also return capacity + 1; both cases are reported as capacity.
  if (n >= capacity) return capacity;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return n;
}

size_t rawOptionLength(const char* text, size_t limit) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n <= limit) {
    char c = text[n++];
    if (c == ';' || c == '\0') break;
  }
  return n;
}

FieldRequest::FieldRequest(uint8_t* buffer, size_t prefixSize, size_t fieldCount,
                           size_t extraFixed)
    : writer_(buffer, wire::kMaxRequestLength) {
  slot_ = prefixSize + 2;
  slotsEnd_ = slot_ + 2 * fieldCount;
  // Rounds up to a multiple of 4. With a 4-byte prefix and 4 fields the slots run from 6 to 14, so
  // the fields begin at 16.
  fieldArea_ = ((slotsEnd_ + 3) & ~size_t{3}) + extraFixed;
  writer_.fill(0, prefixSize, 0);
  writer_.putLe16(prefixSize, static_cast<uint16_t>(fieldCount));
  writer_.fill(slot_, fieldArea_ - slot_, 0);
  // The first byte of the field area is 0 before any field is appended; it is part of the
  // request only when a field covers it.
  buffer[fieldArea_] = 0;
}

FieldRequest& FieldRequest::prefix32(size_t offset, uint32_t value) {
  writer_.putLe32(offset, value);
  return *this;
}

FieldRequest& FieldRequest::prefixBytes(size_t offset, const void* data, size_t n) {
  writer_.putBytes(offset, data, n);
  return *this;
}

void FieldRequest::append(const void* data, size_t n, bool terminate) {
  size_t total = n + (terminate ? 1 : 0);
  if (failure_ == 0 && (total > kMaxField || slot_ + 2 > slotsEnd_)) failure_ = code::kRequestTooLong;
  if (failure_ != 0) return;
  writer_.putLe16(slot_, static_cast<uint16_t>(total));
  slot_ += 2;
  writer_.appendBytes(data, n);
  if (terminate) writer_.appendU8(0);
  if (!writer_.ok()) failure_ = code::kRequestTooLong;
}

FieldRequest& FieldRequest::text(const char* text) {
  if (text == nullptr) {
    append(nullptr, 0, false);
    return *this;
  }
  size_t n = semicolonLength(text, kMaxField);
  append(text, n, true);
  return *this;
}

FieldRequest& FieldRequest::counted(const void* data, size_t n) {
  if (n == 0) return text(static_cast<const char*>(data));
  if (data == nullptr) {
    if (failure_ == 0) failure_ = code::kNullArgument;
    return *this;
  }
  append(data, n, false);
  return *this;
}

RawRequest::RawRequest(uint8_t* buffer, size_t prefixSize)
    : writer_(buffer, wire::kMaxRequestLength), prefixSize_(prefixSize) {
  writer_.fill(0, prefixSize, 0);
}

RawRequest& RawRequest::prefix32(size_t offset, uint32_t value) {
  writer_.putLe32(offset, value);
  return *this;
}

RawRequest& RawRequest::options(const char* text) {
  // The terminator is sent along: "AB;X" gives 3 bytes.
  size_t n = rawOptionLength(text, wire::kMaxRequestLength);
  writer_.putBytes(prefixSize_, text, n);
  return *this;
}

}  // namespace razud::relational
