// Building a relational request in the link's send buffer.
//
// A request is a prefix of 32-bit numbers (or a whole status block), a 16-bit field count, one
// 16-bit length slot per field, filler up to the next multiple of 4 and the fields back to
// back. A text field is the text up to its first ';' or its end and one NUL; a counted field is
// exactly its bytes (a count of 0 makes it a text field); a null text is an absent field of
// length 0. Five calls send a raw option text after their prefix instead of fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/byte_codec.h"

namespace razud::relational {

// Characters before the first ';' or the end; 0 for a null text. At most limit + 1 characters
// are examined, so a result above limit means the text is longer than limit.
size_t semicolonLength(const char* text, size_t limit);
// Skips leading white space, then copies the characters up to the first ';' or the end into
// buffer and terminates them. Returns the number copied: 0 when nothing is left (buffer left
// untouched); capacity when the token does not fit (buffer left untouched).
size_t firstToken(const char* text, char* buffer, size_t capacity);
// Length of a raw option text: up to and including its first ';', or up to and including its
// NUL; 0 for a null text. At most limit + 1 bytes are examined.
size_t rawOptionLength(const char* text, size_t limit);

class FieldRequest {
 public:
  // A request of fieldCount fields after prefixSize bytes of prefix, in buffer (a link's send
  // buffer: room for the longest request). extraFixed bytes of fixed fields (zero until set
  // with prefix32) come between the filler and the fields.
  FieldRequest(uint8_t* buffer, size_t prefixSize, size_t fieldCount, size_t extraFixed = 0);

  FieldRequest& prefix32(size_t offset, uint32_t value);
  FieldRequest& prefixBytes(size_t offset, const void* data, size_t n);

  // AppendField: a text field (null: absent).
  FieldRequest& text(const char* text);
  // AppendField with a count: exactly n bytes; n == 0 sends data as a text field.
  FieldRequest& counted(const void* data, size_t n);

  // 0 when the request is complete; 6 when it does not fit the send buffer or a length slot;
  // 57 when a counted field has bytes but no data.
  uint32_t failure() const { return failure_; }
  size_t length() const { return writer_.size(); }
  // Offset of the field area.
  size_t fieldArea() const { return fieldArea_; }

 private:
  void append(const void* data, size_t n, bool terminate);

  ByteWriter writer_;
  size_t slot_;
  size_t slotsEnd_;
  size_t fieldArea_;
  uint32_t failure_ = 0;
};

// A request of a prefix followed by a raw option text. failure() as above.
class RawRequest {
 public:
  RawRequest(uint8_t* buffer, size_t prefixSize);
  RawRequest& prefix32(size_t offset, uint32_t value);
  RawRequest& options(const char* text);
  uint32_t failure() const { return writer_.ok() ? 0 : 6; }
  size_t length() const { return writer_.size(); }

 private:
  ByteWriter writer_;
  size_t prefixSize_;
};

}  // namespace razud::relational
