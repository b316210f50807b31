// The server's sockets: listening and accepted sockets, the stop pipe and waiting for
// readiness.
#pragma once

#include <cstdint>
#include <string>

namespace razud::host::os {

// A listening TCP socket on an IPv4 address (port 0: a free one). The descriptor, or -1 with
// *error set; *bound receives the port listened on.
int listenTcp(const std::string& address, uint16_t port, uint16_t* bound, std::string* error);

enum class AcceptStatus { kAccepted, kRetry, kFailed };
struct Accepted {
  AcceptStatus status = AcceptStatus::kRetry;
  int fd = -1;
  std::string peer;     // "address:port"
  std::string address;  // the peer's address alone
  std::string error;  // for kFailed
};
// Accepts one connection (close-on-exec). kRetry: nothing to accept after all (interrupted,
// would block, aborted by the peer); kFailed: the listener could not accept (out of
// descriptors or memory).
Accepted acceptConnection(int listenFd);
// No delay on small writes, and a send that waits at most sendTimeoutSeconds.
void setConnectionOptions(int fd, int sendTimeoutSeconds);
void closeDescriptor(int fd);

// A non-blocking pipe whose read end becomes readable when the server stops.
bool makeStopPipe(int fds[2], std::string* error);
void signalStop(int writeFd);  // safe from a signal handler

// Waits up to timeoutMs for any of the first count descriptors (a descriptor below 0 is left
// out) to become readable; ready[i] tells which. -1 with *error set when the wait failed, 0 on
// time-out or interruption, else the number ready.
int waitReadable(const int* fds, bool* ready, int count, int timeoutMs, std::string* error);

}  // namespace razud::host::os
