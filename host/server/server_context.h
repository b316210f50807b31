// What every session of one server shares: the settings, the user check, the log and the
// fixed part of the host information block.
#pragma once

#include <atomic>

#include "host/host_config.h"
#include "host/common/guess_throttle.h"
#include "host/server/host_codec.h"
#include "host/common/logger.h"
#include "host/server/logon_guard.h"
#include "platform/host/tls_server.h"

namespace razud::host {

struct ServerContext {
  ServerContext(const HostConfig& c, Logger& l) : config(c), logon(c), guesses(c), logger(l) {}

  const HostConfig& config;
  LogonGuard logon;
  GuessThrottle guesses;  // failed user checks by client address
  Logger& logger;
  HostInfo hostInfo;  // connection number filled in per session
  TlsServer* tls = nullptr;  // set when Tls=1: every connection runs a handshake first
  // Sessions that have neither logged on nor opened a database (counted from their accept).
  std::atomic<int> newSessions{0};
  // Set when the server stops: sessions waiting for a request end (their sockets are shut down
  // for reading to wake them).
  std::atomic<bool> stopping{false};
};

// The slots kept for sessions that have logged on or opened a database.
inline int reservedConnections(const HostConfig& c) {
  int reserved = c.reservedConnections < 0 ? c.maxConnections / 4 : c.reservedConnections;
  return reserved < c.maxConnections ? reserved : c.maxConnections - 1;
}

// The host information block's fixed part for this process: version, name, process id, and
// the keyword index engine.
HostInfo defaultHostInfo();

}  // namespace razud::host
