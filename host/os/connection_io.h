// Blocking reads and writes of whole blocks on one accepted socket, with wire scrambling and a
// stop signal that ends a wait for the peer; over a TLS session when the server has Tls=1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace razud::host {

class TlsSession;

enum class IoResult { kOk, kClosed, kStopped, kTimedOut, kError };

class ConnectionIo {
 public:
  // stopFd becomes readable when the server stops; -1 for none.
  ConnectionIo(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}

  void setScrambling(bool on) { scrambling_ = on; }
  // Every block from now on travels inside this session (the descriptor is non-blocking).
  void useTls(TlsSession* tls) { tls_ = tls; }
  // The time limit of reads that name none (0: none); a peer that stops sending in the middle
  // of a block cannot hold the session.
  void setReadTimeout(int timeoutMs) { readTimeoutMs_ = timeoutMs; }
  bool scrambling() const { return scrambling_; }

  // Waits until data arrive (kOk), the peer closes (kOk: the read that follows sees it), the
  // server stops or timeoutMs pass (timeoutMs < 0: no limit).
  IoResult waitReadable(int timeoutMs);
  // Reads exactly n bytes, unscrambling the whole block when scrambling is on. timeoutMs < 0
  // waits up to the read timeout (as long as it takes when there is none) or until the server
  // stops.
  IoResult readBlock(uint8_t* buffer, size_t n, int timeoutMs = -1);
  // The first byte waiting on the socket, left there (no TLS): kOk, or why there is none.
  IoResult peekByte(uint8_t* byte, int timeoutMs);
  // Reads exactly n bytes as they are on the wire.
  IoResult readRaw(uint8_t* buffer, size_t n, int timeoutMs = -1);
  // Sends exactly n bytes, scrambling a copy of the block when scrambling is on (the caller's
  // block is left as it was).
  IoResult writeBlock(uint8_t* block, size_t n);

 private:
  IoResult writeRaw(const uint8_t* block, size_t n);
  IoResult readTls(uint8_t* buffer, size_t n, int timeoutMs);
  IoResult writeTls(const uint8_t* block, size_t n);
  // Polls the socket for events (and the stop signal) for at most timeoutMs (< 0: no limit).
  IoResult pollSocket(short events, int timeoutMs);

  int fd_;
  int stopFd_;
  bool scrambling_ = false;
  int readTimeoutMs_ = 0;
  TlsSession* tls_ = nullptr;
};

}  // namespace razud::host
