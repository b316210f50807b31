// One session's request dispatch: the logon gate, the user check, host parameters, and every
// other request passed on to the session's RequestHandler.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/request_handler.h"
#include "host/server/server_context.h"

namespace razud::host {

inline constexpr int kMaxFailedChecks = 3;  // failed user checks before a connection is closed

struct DispatchResult {
  size_t replyLength = 0;  // bytes of reply to send (0: send nothing)
  bool close = false;      // end the connection after sending the reply
};

class Dispatcher {
 public:
  // handler may be null: requests for the database service are then refused with -2.
  Dispatcher(ServerContext& context, SessionInfo& session, RequestHandler* handler);

  // Answers one request block (unscrambled and expanded) into reply, which holds capacity
  // bytes (at most 65,535 are used).
  DispatchResult dispatch(uint16_t wireCode, const uint8_t* request, size_t length,
                          uint8_t* reply, size_t capacity);

  bool loggedOn() const { return loggedOn_; }

 private:
  DispatchResult userCheck(const uint8_t* request, size_t length, ByteWriter& reply);

  ServerContext& context_;
  SessionInfo& session_;
  RequestHandler* handler_;
  bool loggedOn_ = false;
  int failedChecks_ = 0;
};

}  // namespace razud::host
