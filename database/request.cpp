/*
 * Lays out a database request in the send buffer and measures the caller's texts for it. The
 * constructor blanks the fixed part, the offset methods write over it, and the append methods add
 * the variable part behind it, so fixed fields keep their places whatever the length of the texts.
 * They all write through one ByteWriter, whose state ok() reports.
 */
#include "database/request.h"
#include "wire/protocol.h"

#include <cstring>

namespace razud::database {

size_t nameLength(const char* text, size_t maximum) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n < maximum && text[n] != '\0') {
    // The terminator is counted before the test, so "AB;CD" gives 3 and "AB" gives 2; a NUL is not
    // counted.
    char c = text[n++];
    if (c == ';' || c == ' ') break;
  }
  return n;
}

size_t unlimitedNameLength(const char* text) {
  return nameLength(text, wire::kMaxRequestLength + 1);
}

size_t lengthThrough(const char* text, char stop, size_t maximum) {
  if (text == nullptr) return 0;
  size_t n = 0;
  // The <= lets the result reach maximum + 1, more than a request can take, so an argument without
  // a stop fails in the writer instead of being sent cut off.
  while (n <= maximum) {
    char c = text[n++];
    if (c == stop || c == '\0') break;
  }
  return n;
}

RequestBuilder::RequestBuilder(uint8_t* buffer, size_t fixedSize)
    : writer_(buffer, wire::kMaxRequestLength) {
  writer_.fill(0, fixedSize, kBlank);
}

RequestBuilder& RequestBuilder::i16(size_t offset, int16_t value) {
  writer_.putLe16(offset, static_cast<uint16_t>(value));
  return *this;
}

RequestBuilder& RequestBuilder::i32(size_t offset, int32_t value) {
  writer_.putLe32(offset, static_cast<uint32_t>(value));
  return *this;
}

RequestBuilder& RequestBuilder::name(size_t offset, size_t width, const char* text) {
  writer_.putBytes(offset, text, nameLength(text, width));
  return *this;
}

RequestBuilder& RequestBuilder::bytes(size_t offset, size_t width, const void* content, size_t n) {
  writer_.putBytes(offset, content, n < width ? n : width);
  return *this;
}

RequestBuilder& RequestBuilder::base(size_t offset, const char* baseArgument, bool whole) {
  if (baseArgument == nullptr) return *this;
  // The two identifier bytes are copied without the name rule, which could stop at a zero or a
  // blank in them.
  writer_.putBytes(offset, baseArgument, 2);
  const char* nameText = baseArgument + 2;
  size_t n = whole ? ::strnlen(nameText, kBaseFieldSize - 2) : nameLength(nameText, kBaseFieldSize - 2);
  writer_.putBytes(offset + 2, nameText, n);
  return *this;
}

RequestBuilder& RequestBuilder::nameOr(size_t offset, size_t width, const char* text,
                                       size_t explicitLength) {
  if (explicitLength == kByNameRule) return name(offset, width, text);
  return bytes(offset, width, text, explicitLength);
}

RequestBuilder& RequestBuilder::splitName(size_t offset, const char* text) {
  constexpr size_t kPart = 16;
  // Copied whole, NUL or not, so text must have 16 readable bytes before its second part begins.
  writer_.putBytes(offset, text, kPart);
  return name(offset + kPart, kPart, text + kPart);
}

RequestBuilder& RequestBuilder::fill(size_t offset, size_t n, uint8_t value) {
  writer_.fill(offset, n, value);
  return *this;
}

RequestBuilder& RequestBuilder::appendName(const char* text, size_t explicitLength,
                                           bool evenLength) {
  size_t n = explicitLength == kByNameRule ? unlimitedNameLength(text) : explicitLength;
  return append(text, n, evenLength);
}

RequestBuilder& RequestBuilder::appendThrough(const char* text, char stop) {
  return append(text, lengthThrough(text, stop, wire::kMaxRequestLength), false);
}

RequestBuilder& RequestBuilder::appendByte(uint8_t value) {
  writer_.appendU8(value);
  return *this;
}

RequestBuilder& RequestBuilder::append(const void* content, size_t n, bool evenLength) {
  writer_.appendBytes(content, n);
  // Goes by the parity of n, not of the whole request, and so agrees with the length evenLength()
  // gives.
  if (evenLength && (n & 1u) != 0) writer_.appendU8(kBlank);
  return *this;
}

}  // namespace razud::database
