// Blocking reads and writes of whole blocks on one accepted socket, with wire scrambling and a
// stop signal that ends a wait for the peer; over a TLS session when the server has Tls=1.
// Reads take what the socket holds into a small buffer of the connection, so a request whose
// header and data arrived together costs one receive; a frame (header and data) leaves in one
// send.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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
  // The server's stop flag. With one, a wait for a request on a plain socket is a blocking
  // receive into the read buffer (the time limit as the socket's receive timeout), not a poll
  // and a receive: the server sets the flag and then shuts the socket's reading side down
  // (shutdownReading) to wake the session. Without one the wait polls the stop descriptor.
  void watchStop(const std::atomic<bool>* stopping) { stopping_ = stopping; }

  // Waits until data arrive (kOk), the peer closes (kOk, or kClosed once a receive saw it), the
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
  // Sends a header block and a data block (each scrambled on its own when scrambling is on) in
  // one system call, over TLS as one write; both blocks are left as they were. The data may
  // follow the header in memory (no copy is made then) or lie elsewhere.
  IoResult writeFrame(uint8_t* header, size_t headerSize, uint8_t* data, size_t n);
  // Bytes received and not yet read.
  size_t buffered() const { return end_ - start_; }

  // What the socket calls of a connection have cost so far.
  struct Counts {
    uint64_t polls = 0;
    uint64_t receives = 0;
    uint64_t sends = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  IoResult writeRaw(const uint8_t* block, size_t n);
  IoResult writeGathered(const uint8_t* header, size_t headerSize, const uint8_t* data, size_t n);
  // Moves buffered bytes to buffer; answers how many.
  size_t takeBuffered(uint8_t* buffer, size_t n);
  // One receive, into the read buffer (small wants) or straight into buffer, without waiting
  // (kNoWait) or waiting up to waitMs (< 0: no limit): > 0 bytes moved into buffer, 0 the peer
  // closed, -1 nothing there (in time), -2 a socket error.
  static constexpr int kNoWait = -2;
  long receiveSome(uint8_t* buffer, size_t n, int waitMs);
  // Sets the socket's receive timeout when it differs from the one set last (< 0: none).
  bool setReceiveTimeout(int timeoutMs);
  IoResult readTls(uint8_t* buffer, size_t n, int timeoutMs);
  IoResult writeTls(const uint8_t* block, size_t n);
  // Polls the socket for events (and the stop signal) for at most timeoutMs (< 0: no limit).
  IoResult pollSocket(short events, int timeoutMs);
  // One blocking receive into the read buffer, for at most timeoutMs (< 0: no limit).
  IoResult receiveAhead(int timeoutMs);

  int fd_;
  int stopFd_;
  bool scrambling_ = false;
  int readTimeoutMs_ = 0;
  const std::atomic<bool>* stopping_ = nullptr;
  int receiveTimeoutMs_ = -1;  // the socket's receive timeout as last set (-1: none)
  TlsSession* tls_ = nullptr;
  Counts counts_;
  // Read-ahead: bytes received past what the last read asked for ([start_, end_) of in_).
  static constexpr size_t kReadAhead = 2048;
  uint8_t in_[kReadAhead];
  size_t start_ = 0;
  size_t end_ = 0;
  std::vector<uint8_t> tlsFrame_;  // a frame gathered for one TLS write when it is not whole
};

// Ends every receive on the socket, the ones waiting now and all that follow (they see the end
// of the stream); sending still works. Wakes a session whose ConnectionIo watches a stop flag.
void shutdownReading(int fd);

}  // namespace razud::host
