/*
 * Unpacks reply fields into callers' variables, bounding offsets by the length actually received
 * and recording failures in the call frame, so a caller can stop on false and return the frame's
 * status.
 */
#include "database/call.h"

#include <cstring>

#include "core/writable.h"
#include "wire/status_area.h"

namespace razud::database {

bool DatabaseCall::covered(size_t offset, size_t n) {
  size_t length = frame_.replyLength();
  // Subtracting after the first test cannot wrap as offset + n could: with 30 bytes received,
  // offset 26 takes an n of 4 but not 5.
  if (offset <= length && n <= length - offset) return true;
  // Only a refusal that ends with its status area is complete; one that stops inside its data
  // is malformed like any other.
  if (condition() == 0 || length > wire::kReplyData) frame_.fail(code::kReplyTooLong);
  // A refusal that sent its status area alone gets here with no code recorded, so false does not
  // imply a nonzero status.
  return false;
}

bool DatabaseCall::replyU16(size_t offset, uint16_t* value) {
  *value = 0;
  if (!covered(offset, 2)) return false;
  *value = loadLe16(frame_.reply() + offset);
  return true;
}

bool DatabaseCall::replyU32(size_t offset, uint32_t* value) {
  *value = 0;
  if (!covered(offset, 4)) return false;
  *value = loadLe32(frame_.reply() + offset);
  return true;
}

bool DatabaseCall::copyOutQuietly(void* dst, size_t offset, size_t n) {
  if (n != 0 && !core::callerCanWrite(dst, n)) {
    frame_.failQuietly(code::kNotWritable);
    return false;
  }
  return copyOut(dst, offset, n);
}

bool DatabaseCall::store16(void* dst, uint16_t value) {
  if (!core::callerCanWrite(dst, sizeof value)) {
    frame_.fail(code::kNotWritable);
    return false;
  }
  std::memcpy(dst, &value, sizeof value);
  return true;
}

size_t DatabaseCall::replyTextLength(size_t offset) const {
  size_t length = frame_.replyLength();
  if (offset >= length) return 0;
  const uint8_t* p = frame_.reply() + offset;
  const void* end = std::memchr(p, 0, length - offset);
  return end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - p) : length - offset;
}

}  // namespace razud::database
