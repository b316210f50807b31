// Steps shared by the calls of the family on top of the frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/status_codes.h"
#include "relational/frame.h"
#include "relational/request.h"

namespace razud::relational {

// Exchanges a built request and copies the status block; true when the reply may be unpacked.
template <typename Request>
bool send(RelationalCall& call, CallCodes codes, const Request& request) {
  return call.built(request.failure()) && call.exchange(codes.wireCode, request.length()) &&
         call.copyStatus();
}

// The data length of the reply's status block, checked against the bytes received after it:
// false (23) when it announces more than came.
inline bool announcedData(RelationalCall& call, size_t* length) {
  *length = call.replyStatus32(wire::kQeStatusDataLength);
  return call.covered(wire::kQeReplyData, *length);
}

// Row data: copied whenever the row count is not 0, whatever the status code.
inline void copyRows(RelationalCall& call, void* buffer) {
  size_t n = 0;
  if (call.replyStatus32(wire::kQeStatusRowCount) == 0 || !announcedData(call, &n)) return;
  call.copyOut(buffer, wire::kQeReplyData, n);
}

// Answer data: copied when the status code is 0, at most limit bytes.
inline void copyAnswer(RelationalCall& call, void* buffer, size_t limit = SIZE_MAX) {
  size_t n = 0;
  if (call.replyCode() != 0 || !announcedData(call, &n) || n == 0) return;
  call.copyOut(buffer, wire::kQeReplyData, std::min(n, limit));
}

// Answer data for a buffer of a size the call knows: more than capacity bytes is a malformed
// reply (23) and nothing is copied.
inline void copyAnswerWithin(RelationalCall& call, void* buffer, size_t capacity) {
  size_t n = 0;
  if (call.replyCode() != 0 || !announcedData(call, &n) || n == 0) return;
  if (n > capacity) {
    call.fail(code::kReplyTooLong);
    return;
  }
  call.copyOut(buffer, wire::kQeReplyData, n);
}

}  // namespace razud::relational
