// The call frame of the relational family: handle lookup, link and buffer lock, exchange, the
// copy of the status block, and ReleaseConnection, which ends every call. A local failure
// reaches the caller as 17000 + its kernel code in the status block; a server's refusal is
// the server's status code with local code 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link_table.h"
#include "relational/codes.h"
#include "relational/tables.h"

namespace razud::relational {

class RelationalCall {
 public:
  // status is the caller's 92-byte status block; a null or unwritable block makes the call
  // fail with 57 or 43 and nothing is written to it.
  RelationalCall(uint16_t apiId, void* status);
  ~RelationalCall();
  RelationalCall(const RelationalCall&) = delete;
  RelationalCall& operator=(const RelationalCall&) = delete;

  // The first local failure, 0 while there is none.
  uint32_t code() const { return code_; }
  bool ok() const { return code_ == 0; }
  // Records code as the call's failure unless one is recorded (not shown). Returns false.
  bool fail(uint32_t code);
  // The same through SetApiError, so that DisplayErrors shows it.
  bool failShown(uint32_t code);
  // Records 57 (shown) when any pointer is null.
  bool require(std::initializer_list<const void*> pointers);

  // LookupConnection and LookupCursor; they make the entry the call's connection.
  bool connection(int32_t handle);
  bool cursor(int32_t handle);
  void use(Connection* entry) { connection_ = entry; }
  Connection* connectionEntry() const { return connection_; }
  Cursor* cursorEntry() const { return cursor_; }
  int32_t connectionHandle() const { return connection_ ? handleOf(connection_) : 0; }

  // AcquireLink and LockLinkBuffers on the connection's link.
  bool acquire();
  bool lockBuffers();
  bool open() { return acquire() && lockBuffers(); }
  core::LinkEntry* linkEntry() const { return link_; }
  uint8_t* request() const { return send_; }

  // Records a request build failure (6 or 57) through SetApiError; true when there was none.
  bool built(uint32_t failure);
  // Sends length bytes of request under wireCode and receives the reply.
  bool exchange(uint16_t wireCode, size_t length);
  // CopyQeStatus: the reply's status block into the caller's, with the connection handle at
  // offset 20. A reply shorter than a status block is refused with 23 and copies nothing.
  bool copyStatus();

  const uint8_t* reply() const { return receive_; }
  size_t replyLength() const { return replyLength_; }
  int32_t replyCode() const;
  uint32_t replyStatus32(size_t offset) const;
  // A 16- or 32-bit value of the reply; false (23) when the reply ends before it.
  bool reply16(size_t offset, uint16_t* value);
  bool reply32(size_t offset, uint32_t* value);
  // Whether the reply holds [offset, offset + n); 23 recorded when not.
  bool covered(size_t offset, size_t n);
  // Copies n bytes of the reply from offset into dst: 23 when the reply does not hold them,
  // 43 (shown) when dst cannot take them; nothing is copied then.
  bool copyOut(void* dst, size_t offset, size_t n);
  // Stores a value into a caller's variable after the writability check (43).
  bool store32(void* dst, uint32_t value);
  bool store16(void* dst, uint16_t value);

  // Gives the link back (one use and the buffer lock, as far as they were taken) before the
  // call ends; finish() does it when this was not done.
  void releaseLink();
  // ReleaseConnection: gives the link back, stores 17000 + the local code into the status
  // code (0 when the call succeeded without a reply) and returns the status code.
  int32_t finish();
  // The status block holds an answer of the server that an inner call received: finish()
  // keeps its status code.
  void keepStatus() { replied_ = true; }
  // The caller's status block, null when it cannot be written.
  uint8_t* status() const { return status_; }

 private:
  const void* spyEntry_;
  uint16_t spyFlag_;
  uint8_t* status_ = nullptr;
  uint32_t code_ = 0;
  uint32_t linkStatus_ = 0;
  Connection* connection_ = nullptr;
  Cursor* cursor_ = nullptr;
  RzLink linkHandle_{-1, 0};
  core::LinkEntry* link_ = nullptr;
  bool acquired_ = false;
  bool locked_ = false;
  bool replied_ = false;
  bool finished_ = false;
  uint8_t* send_ = nullptr;
  uint8_t* receive_ = nullptr;
  size_t replyLength_ = 0;
};

// The status code at offset 0 of a caller's status block (0 for a null block).
int32_t statusCodeOf(const void* status);

}  // namespace razud::relational
