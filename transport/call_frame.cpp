#include "transport/call_frame.h"

#include <cassert>
#include <cstring>

#include "core/api_error.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "transport/exchange.h"
#include "wire/status_area.h"

namespace razud::transport {

// One lookup of the table serves both: the stand-in entry of an unknown id has flag 0, as
// GetSpyFlag reports for it.
CallFrame::CallFrame(uint16_t apiId)
    : spyEntry_(FindSpyEntry(apiId)), spyFlag_(spyEntry_->spyFlag) {}

CallFrame::~CallFrame() {
  if (acquired_) ReleaseLink(link_, spyEntry_, status_, spyFlag_, locked_);
}

uint32_t CallFrame::fail(uint32_t code) {
  SetApiError(code, &status_);
  return status_;
}

uint32_t CallFrame::failQuietly(uint32_t code) {
  status_ = code;
  return status_;
}

bool CallFrame::require(std::initializer_list<const void*> pointers) {
  for (const void* p : pointers) {
    if (p == nullptr) {
      fail(code::kNullArgument);
      return false;
    }
  }
  return true;
}

uint32_t CallFrame::open(const RzLink* link) {
  if (AcquireLink(link, &entry_, &status_) != 0) return status_;
  link_ = link;
  acquired_ = true;
  if (LockLinkBuffers(entry_, &send_, &receive_, &status_) != 0) return status_;
  locked_ = true;
  return status_;
}

uint32_t CallFrame::exchange(size_t requestLength, size_t maximumReply) {
  // Only a row with a wire code of its own may send; a call without one goes through another
  // call's frame (the user exit through the host parameter call).
  assert(spyEntry_->wireCode != 0);
  replyLength_ = 0;
  status_ = na_SendHostMsg(entry_, link_, spyEntry_->wireCode, requestLength, send_, maximumReply,
                           receive_, &replyLength_);
  return status_;
}

uint32_t CallFrame::copyStatus(void* callerStatus) {
  if (replyLength_ < wire::kStatusAreaSize) {
    // A reply too short to hold a status area: the missing bytes read as zero.
    std::memset(receive_ + replyLength_, 0, wire::kStatusAreaSize - replyLength_);
  }
  uint32_t rc = CopyStatusArea(receive_, callerStatus);
  if (rc != 0) failQuietly(rc);
  return rc;
}

uint32_t CallFrame::copyOut(void* dst, size_t replyOffset, size_t n) {
  if (n == 0) return 0;
  if (!core::callerCanWrite(dst, n)) return fail(code::kNotWritable);
  if (replyOffset > replyLength_ || n > replyLength_ - replyOffset) return fail(code::kReplyTooLong);
  std::memcpy(dst, receive_ + replyOffset, n);
  return 0;
}

}  // namespace razud::transport
