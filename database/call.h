// The common sequence of a database call on top of the call frame: take the link, build the
// request as a table of fields, exchange it, copy the status area, and then unpack the reply
// with bounds taken from the reply actually received.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/byte_codec.h"
#include "wire/protocol.h"
#include "wire/status_area.h"
#include "core/status_codes.h"
#include "database/request.h"
#include "transport/call_frame.h"

namespace razud::database {

// One database call in progress. The destructor of the frame gives the link back.
class DatabaseCall {
 public:
  explicit DatabaseCall(uint16_t apiId) : frame_(apiId) {}

  transport::CallFrame& frame() { return frame_; }
  uint32_t status() const { return frame_.status(); }
  bool require(std::initializer_list<const void*> pointers) { return frame_.require(pointers); }
  // The option text was rejected: 11, not shown.
  uint32_t rejectOptions() { return frame_.failQuietly(code::kBadOptions); }

  // Takes the link (unless the call took it already), builds the request with
  // build(RequestBuilder&) over a blank fixed part of fixedSize bytes, exchanges it under the
  // wire code of the call's API table row and copies the status area. Returns true when
  // the call may go on to unpack the reply. A request that does not fit the send buffer is
  // refused with 6 before anything is sent.
  template <typename Build>
  bool transact(const RzLink* link, size_t fixedSize, size_t replyLimit,
                void* callerStatus, Build&& build) {
    if (frame_.request() == nullptr && frame_.open(link) != 0) return false;
    RequestBuilder request(frame_.request(), fixedSize);
    build(request);
    if (!request.ok()) {
      frame_.fail(code::kRequestTooLong);
      return false;
    }
    // No reply may pass the receive buffer, whatever limit a call computes from its caller's
    // lengths (the put call asks for its buffer length plus the status area).
    if (replyLimit > wire::kMaxReplyLength) replyLimit = wire::kMaxReplyLength;
    if (frame_.exchange(request.length(), replyLimit) != 0) return false;
    return frame_.copyStatus(callerStatus) == 0;
  }

  // Status area fields of the reply (zero when the reply was shorter).
  int16_t condition() const { return static_cast<int16_t>(loadLe16(frame_.reply() + wire::kStatusCondition)); }
  uint16_t lengthWord() const { return loadLe16(frame_.reply() + wire::kStatusLengthWord); }
  int32_t statusLong(size_t offset) const {
    return static_cast<int32_t>(loadLe32(frame_.reply() + offset));
  }

  // A 16- or 32-bit field of the reply's data; false (23 recorded) when the reply ends before it.
  bool replyU16(size_t offset, uint16_t* value);
  bool replyU32(size_t offset, uint32_t* value);

  // Copies n reply bytes from offset into dst: 43 when dst cannot take them, 23 when the reply
  // ends first. Returns true when the copy was made.
  bool copyOut(void* dst, size_t offset, size_t n) {
    return n == 0 || (covered(offset, n) && frame_.copyOut(dst, offset, n) == 0);
  }
  // The same, reporting 43 without showing it.
  bool copyOutQuietly(void* dst, size_t offset, size_t n);
  // Stores a 16-bit value into a caller's variable after the writability check.
  bool store16(void* dst, uint16_t value);
  // The NUL-terminated text at a reply offset, bounded by the reply: its length.
  size_t replyTextLength(size_t offset) const;

  // Whether the reply holds [offset, offset + n). A host that refuses a call (condition word
  // not 0) may send its status area alone: the call's data fields are then left as they were and
  // the call completes with the host's condition. Any other missing field (condition 0, or a
  // refusal whose data stop short) is a malformed reply: 23.
  bool covered(size_t offset, size_t n);

  uint32_t finish() const { return frame_.status(); }

 private:
  transport::CallFrame frame_;
};

}  // namespace razud::database
