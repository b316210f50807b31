// Building a database request block in the link's send buffer: the fixed part filled with
// blanks, integers little-endian at their offsets, texts by the name rule, and a variable part
// whose lists are padded to even lengths with a blank.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/byte_codec.h"
#include "wire/protocol.h"

namespace razud::database {

inline constexpr uint8_t kBlank = 0x20;
inline constexpr size_t kBaseFieldSize = 128;  // 2 identifier bytes and up to 126 name bytes

// An explicit byte count for a text field (TABLELEN, COLUMNLEN, LISTLEN, QUALLEN), or
// kByNameRule when the field is measured by the name rule.
inline constexpr size_t kByNameRule = static_cast<size_t>(-1);

// Rounds a list or buffer length up to an even number of bytes.
inline constexpr size_t evenLength(size_t n) { return n + (n & 1u); }

class RequestBuilder {
 public:
  // Starts a request of fixedSize bytes, all blanks, at the start of buffer (a link's send
  // buffer: room for wire::kMaxRequestLength bytes).
  RequestBuilder(uint8_t* buffer, size_t fixedSize);

  bool ok() const { return writer_.ok(); }
  size_t length() const { return writer_.size(); }
  uint8_t* data() const { return writer_.data(); }

  RequestBuilder& i16(size_t offset, int16_t value);
  RequestBuilder& i32(size_t offset, int32_t value);
  // A text by the name rule (up to and including the first ";" or blank, else up to the NUL),
  // cut to width; the rest of the field keeps its blanks.
  RequestBuilder& name(size_t offset, size_t width, const char* text);
  // Exactly n bytes of content (n is cut to width).
  RequestBuilder& bytes(size_t offset, size_t width, const void* content, size_t n);
  // The 128-byte base field: the caller's two identifier bytes, then the name by the name rule
  // (at most 126 bytes). whole: the name is taken up to its NUL, blanks and ";" included.
  RequestBuilder& base(size_t offset, const char* baseArgument, bool whole = false);

  // Exactly explicitLength bytes of text, or the text by the name rule when explicitLength is
  // kByNameRule; cut to width either way.
  RequestBuilder& nameOr(size_t offset, size_t width, const char* text, size_t explicitLength);
  // A two-part field: the first 16 bytes of text as they are, then the name rule from byte 16
  // (at most 16 bytes).
  RequestBuilder& splitName(size_t offset, const char* text);
  // Fills n bytes from offset with value.
  RequestBuilder& fill(size_t offset, size_t n, uint8_t value);

  // Appends n bytes to the variable part; evenLength pads an odd length with one blank.
  RequestBuilder& append(const void* content, size_t n, bool evenLength);
  // Appends a text of explicitLength bytes, or by the name rule without limit (the send buffer
  // is the limit: a longer text makes the request fail).
  RequestBuilder& appendName(const char* text, size_t explicitLength, bool evenLength);
  // Appends a text up to and including its first stop character, or up to and including its
  // NUL when it has none.
  RequestBuilder& appendThrough(const char* text, char stop);
  RequestBuilder& appendByte(uint8_t value);

 private:
  ByteWriter writer_;
};

// Length of a text by the name rule, cut to maximum.
size_t nameLength(const char* text, size_t maximum);
// Length of a name-rule text with no width of its own: never more than a request can carry
// plus one, so that a text that does not fit makes the builder fail instead of running on.
size_t unlimitedNameLength(const char* text);
// Length of a text up to and including its first stop character or its NUL; at most maximum
// + 1 bytes are examined (a result above maximum means the text does not fit).
size_t lengthThrough(const char* text, char stop, size_t maximum);

}  // namespace razud::database
