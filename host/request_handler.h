// The seam between the server (connections, sessions, logon, framing) and the database service
// (SQLite store, record semantics, locks, transactions, keyword indexes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "wire/byte_codec.h"
#include "host/host_config.h"

namespace razud::host {

// Handles the requests of one session, on that session's thread.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // Handles one request block (already unscrambled and expanded) and writes the reply block,
  // status area first, into reply. Returns false when the session must end (the framing can no
  // longer be trusted); a merely malformed request is answered with condition -2.
  virtual bool handle(uint16_t wireCode, const uint8_t* request, size_t length,
                      ByteWriter& reply) = 0;
  // How long the session may wait for its next request before idleCheck() must run (-1: as
  // long as the server's idle limits allow).
  virtual int idleCheckMs() { return -1; }
  // Runs when idleCheckMs() has passed without a request; false ends the session.
  virtual bool idleCheck() { return true; }
};

// Shared by all sessions: open databases, locks and transactions across sessions.
class DatabaseService {
 public:
  virtual ~DatabaseService() = default;
  // A handler for a new session; everything it holds (open databases, locks, transaction,
  // selections) ends when it is destroyed, with open transactions rolled back.
  virtual std::unique_ptr<RequestHandler> newSession(SessionInfo& session) = 0;
};

class Logger;

// The database service reports through logger (the server's log); without one it keeps a log
// of its own on stderr.
std::unique_ptr<DatabaseService> makeDatabaseService(const HostConfig& config,
                                                     Logger* logger = nullptr);

}  // namespace razud::host
