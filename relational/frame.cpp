/*
 * Carries one relational call from the check of its status block to the final status code. A
 * caller constructs the frame, looks up a connection or cursor, takes the link and its buffers
 * with open(), fills the send buffer, goes through built(), exchange() and copyStatus(), reads
 * further reply fields and ends with finish(). The first local failure stays in code_, and steps
 * such as open(), exchange() and copyStatus() do nothing once it is set, so they can be chained.
 * finish() turns that code or the server's answer into the result.
 */
#include "relational/frame.h"

#include <cstddef>
#include <cstring>

#include "core/api_error.h"
#include "core/api_table.h"
#include "wire/byte_codec.h"
#include "wire/protocol.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "transport/exchange.h"

namespace razud::relational {

// The caller's view of the status block has the wire layout.
static_assert(sizeof(RzQeStatus) == wire::kQeStatusSize);
// copyStatus() copies the block as raw bytes, so each field must sit at its wire offset; moving
// one stops the build here.
static_assert(offsetof(RzQeStatus, code) == wire::kQeStatusCode);
static_assert(offsetof(RzQeStatus, detail) == wire::kQeStatusDetail);
static_assert(offsetof(RzQeStatus, secondary) == wire::kQeStatusSecondary);
static_assert(offsetof(RzQeStatus, count) == wire::kQeStatusRowCount);
static_assert(offsetof(RzQeStatus, dataLength) == wire::kQeStatusDataLength);
static_assert(offsetof(RzQeStatus, connection) == wire::kQeStatusConnection);
static_assert(offsetof(RzQeStatus, server1) == wire::kQeStatusServer1);
static_assert(offsetof(RzQeStatus, rowLength) == wire::kQeStatusRowLength);
static_assert(offsetof(RzQeStatus, baseId) == wire::kQeStatusBaseId);
static_assert(offsetof(RzQeStatus, server2) == wire::kQeStatusServer2);
static_assert(sizeof(RzLink) == 4);

RelationalCall::RelationalCall(uint16_t apiId, void* status) {
  const core::ApiEntry* entry = FindSpyEntry(apiId);
  spyEntry_ = entry;
  spyFlag_ = entry->spyFlag;
  if (status == nullptr) {
    failShown(code::kNullArgument);
  } else if (!core::callerCanWrite(status, wire::kQeStatusSize)) {
    failShown(code::kNotWritable);
  } else {
    status_ = static_cast<uint8_t*>(status);
  }
}

RelationalCall::~RelationalCall() {
  // Covers a return or an exception that skipped finish(), so the link use and the lock do not
  // stay taken.
  if (!finished_) releaseLink();
}

bool RelationalCall::fail(uint32_t c) {
  if (code_ == 0) code_ = c;
  return false;
}

bool RelationalCall::failShown(uint32_t c) {
  // A later failure is neither recorded nor shown, so the user sees just the one that came first.
  if (code_ != 0) return false;
  uint32_t stored = 0;
  SetApiError(c, &stored);
  code_ = stored;
  return false;
}

bool RelationalCall::require(std::initializer_list<const void*> pointers) {
  if (!ok()) return false;
  for (const void* p : pointers) {
    if (p == nullptr) return failShown(code::kNullArgument);
  }
  return true;
}

bool RelationalCall::connection(int32_t handle) {
  if (!ok()) return false;
  Connection* entry = nullptr;
  if (uint32_t rc = lookupConnection(handle, &entry); rc != 0) return fail(rc);
  connection_ = entry;
  return true;
}

bool RelationalCall::cursor(int32_t handle) {
  if (!ok()) return false;
  Connection* c = nullptr;
  Cursor* k = nullptr;
  if (uint32_t rc = lookupCursor(handle, &c, &k); rc != 0) return fail(rc);
  connection_ = c;
  cursor_ = k;
  return true;
}

bool RelationalCall::acquire() {
  if (!ok()) return false;
  // Works on a copy, so the table entry's link is not changed by the calls that take a pointer to
  // it.
  linkHandle_ = connection_->link;
  uint32_t rc = AcquireLink(&linkHandle_, &link_, &linkStatus_);
  if (rc != 0) {
    code_ = rc;  // AcquireLink recorded and showed it
    return false;
  }
  acquired_ = true;
  return true;
}

bool RelationalCall::lockBuffers() {
  if (!ok()) return false;
  uint32_t rc = LockLinkBuffers(link_, &send_, &receive_, &linkStatus_);
  if (rc != 0) {
    code_ = rc;
    return false;
  }
  locked_ = true;
  return true;
}

bool RelationalCall::built(uint32_t failure) {
  if (failure == 0) return ok();
  return failShown(failure);
}

bool RelationalCall::exchange(uint16_t wireCode, size_t length) {
  if (!ok()) return false;
  // Cleared first and again on failure, so that checks against replyLength_ cannot accept bytes of
  // an earlier reply.
  replyLength_ = 0;
  uint32_t rc = na_SendHostMsg(link_, &linkHandle_, wireCode, length, send_,
                               wire::kMaxReplyLength, receive_, &replyLength_);
  if (rc != 0) {
    replyLength_ = 0;
    return fail(rc);
  }
  return true;
}

bool RelationalCall::copyStatus() {
  if (!ok()) return false;
  if (replyLength_ < wire::kQeStatusSize) return fail(code::kReplyTooLong);
  std::memcpy(status_, receive_, wire::kQeStatusSize);
  // The server's own value in this field gives way to the local handle, with which qeerror later
  // finds the connection.
  storeLe32(status_ + wire::kQeStatusConnection, static_cast<uint32_t>(connectionHandle()));
  replied_ = true;
  return true;
}

int32_t RelationalCall::replyCode() const {
  return static_cast<int32_t>(replyStatus32(wire::kQeStatusCode));
}

uint32_t RelationalCall::replyStatus32(size_t offset) const {
  // 0 also stands for a missing field, so a replyCode() of 0 means success only after copyStatus()
  // has accepted the reply.
  if (receive_ == nullptr || replyLength_ < offset + 4) return 0;
  return loadLe32(receive_ + offset);
}

bool RelationalCall::covered(size_t offset, size_t n) {
  // Subtracting avoids the overflow that offset + n could have. With a reply of 100 bytes, offset
  // 92 and n 8 pass, while n 9 fails.
  if (offset <= replyLength_ && n <= replyLength_ - offset) return true;
  return fail(code::kReplyTooLong);
}

bool RelationalCall::reply16(size_t offset, uint16_t* value) {
  if (!ok() || !covered(offset, 2)) return false;
  *value = loadLe16(receive_ + offset);
  return true;
}

bool RelationalCall::reply32(size_t offset, uint32_t* value) {
  if (!ok() || !covered(offset, 4)) return false;
  *value = loadLe32(receive_ + offset);
  return true;
}

bool RelationalCall::copyOut(void* dst, size_t offset, size_t n) {
  if (!ok()) return false;
  // An empty copy succeeds without looking at dst, which may then be null.
  if (n == 0) return true;
  if (!covered(offset, n)) return false;
  if (!core::callerCanWrite(dst, n)) return failShown(code::kNotWritable);
  std::memcpy(dst, receive_ + offset, n);
  return true;
}

bool RelationalCall::store32(void* dst, uint32_t value) {
  if (!ok()) return false;
  if (!core::callerCanWrite(dst, 4)) return failShown(code::kNotWritable);
  std::memcpy(dst, &value, 4);
  return true;
}

bool RelationalCall::store16(void* dst, uint16_t value) {
  if (!ok()) return false;
  if (!core::callerCanWrite(dst, 2)) return failShown(code::kNotWritable);
  std::memcpy(dst, &value, 2);
  return true;
}

void RelationalCall::releaseLink() {
  // If na_CheckLink no longer accepts the link, nothing is given back. The flags are cleared
  // either way, which makes a second call release nothing.
  if (acquired_ && na_CheckLink(&linkHandle_) == 0) {
    ReleaseLink(&linkHandle_, spyEntry_, linkStatus_, spyFlag_, locked_);
  }
  acquired_ = false;
  locked_ = false;
  send_ = nullptr;
}

int32_t RelationalCall::finish() {
  releaseLink();
  finished_ = true;
  // Without a writable block the result is only returned: code 57 gives 17057.
  if (status_ == nullptr) return static_cast<int32_t>(wire::kQeKernelErrorBase + code_);
  // A local failure replaces even a server status already copied; a call with neither failure nor
  // reply clears whatever code the caller's block held.
  if (code_ != 0) {
    storeLe32(status_ + wire::kQeStatusCode, static_cast<uint32_t>(wire::kQeKernelErrorBase) + code_);
  } else if (!replied_) {
    storeLe32(status_ + wire::kQeStatusCode, 0);
  }
  return static_cast<int32_t>(loadLe32(status_ + wire::kQeStatusCode));
}

int32_t statusCodeOf(const void* status) {
  if (status == nullptr) return 0;
  return static_cast<int32_t>(loadLe32(static_cast<const uint8_t*>(status)));
}

}  // namespace razud::relational
