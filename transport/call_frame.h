// The frame every API function runs around its host exchange: spy lookup, argument check,
// link acquisition, buffer lock, exchange, status copy and release. A family function creates
// one CallFrame, builds its request in request(), calls exchange() and copies the reply out;
// the destructor gives the link back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/api_table.h"
#include "core/link_table.h"
#include "wire/protocol.h"

namespace razud::transport {

class CallFrame {
 public:
  explicit CallFrame(uint16_t apiId);
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  uint32_t status() const { return status_; }
  bool failed() const { return status_ != 0; }
  uint16_t spyFlag() const { return spyFlag_; }

  // Records code through SetApiError (shown when DisplayErrors asks) and returns it.
  uint32_t fail(uint32_t code);
  // Stores code without showing it (43 of the status copy, option-string rejections).
  uint32_t failQuietly(uint32_t code);
  // Records 57 when any pointer is null; returns true when all are present.
  bool require(std::initializer_list<const void*> pointers);

  // AcquireLink and LockLinkBuffers; returns the status.
  uint32_t open(const RzLink* link);
  uint8_t* request() const { return send_; }
  const uint8_t* reply() const { return receive_; }
  core::LinkEntry* entry() const { return entry_; }
  // Length of the reply block received by the last exchange.
  size_t replyLength() const { return replyLength_; }

  // Sends the request block of requestLength bytes under the wire code of the call's API table
  // row and receives the reply.
  uint32_t exchange(size_t requestLength, size_t maximumReply = wire::kMaxReplyLength);
  // The wire code the call's requests travel under (0 for an id that sends nothing itself).
  uint16_t wireCode() const { return spyEntry_->wireCode; }

  // CopyStatusArea into the caller's status argument; 43 is stored without being shown.
  uint32_t copyStatus(void* callerStatus);
  // Copies n bytes from reply offset into dst after checking dst is writable (43 through
  // SetApiError otherwise). Bytes past the received reply are never copied: the rest of the
  // destination is left as it was and 23 is recorded.
  uint32_t copyOut(void* dst, size_t replyOffset, size_t n);

 private:
  const core::ApiEntry* spyEntry_;  // declared first: the flag is read from it
  uint16_t spyFlag_;
  uint32_t status_ = 0;
  const RzLink* link_ = nullptr;
  core::LinkEntry* entry_ = nullptr;
  bool acquired_ = false;
  bool locked_ = false;
  uint8_t* send_ = nullptr;
  uint8_t* receive_ = nullptr;
  size_t replyLength_ = 0;
};

}  // namespace razud::transport
