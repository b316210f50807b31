// One client connection from the greeting to the end: greeting answer, server status block,
// then requests and replies (expanded, compressed and scrambled as the header and the server's
// flags say) until the client leaves, the framing breaks or the server stops.
#pragma once

#include <cstdint>
#include <string>
#include <memory>

#include "host/request_handler.h"
#include "host/server/server_context.h"

namespace razud::host {

enum class Arrival {
  kMainPort,  // gets the server status block after the greeting answer
  kMovePort,  // a client that moved here: greeting answer only, then its session
};

struct SessionStats {
  uint64_t requests = 0;
  const char* endReason = "closed by client";
  // Socket calls of the connection: a reply, a greeting answer, a status block and a file
  // transfer block each leave in one send.
  uint64_t sends = 0;
  uint64_t receives = 0;
  uint64_t polls = 0;
  uint64_t bufferShrinks = 0;  // times the session's buffers handed pages back after a large reply
};

// Runs the session on the calling thread; fd is the accepted socket (not closed here).
// localPort is the port the client connected to. service may be null.
SessionStats runSession(ServerContext& context, DatabaseService* service, int fd, int stopFd,
                        Arrival arrival, uint16_t localPort, int connectionNumber,
                        const std::string& peerAddress);

// Answers a greeting with the refusal (message class 5), waiting at most timeoutMs for it; over
// TLS when tls is set and the client starts a handshake.
void refuseConnection(int fd, int timeoutMs, TlsServer* tls = nullptr);

}  // namespace razud::host
