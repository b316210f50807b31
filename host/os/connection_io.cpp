/*
 * Moves whole blocks over a connected socket, plain or through TLS, with time limits and a second
 * descriptor that interrupts waiting reads. readBlock and writeBlock add the scrambling around
 * readRaw and writeRaw, which hand over to readTls and writeTls when there is a TLS session.
 * waitReadable waits for input without consuming it, and peekByte looks at the bare socket below
 * TLS.
 */
#include "host/os/connection_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "host/os/tls_server.h"
#include "wire/frame.h"

namespace razud::host {

namespace {

using Clock = std::chrono::steady_clock;

// Sends over TLS wait this long for room in the socket's buffer (the plain socket's send
// timeout).
constexpr int kTlsSendTimeoutMs = 60000;

// Never negative, since poll takes a negative time as no limit. Parts of a millisecond are cut
// off, so 0.4 ms left counts as 0.
int leftMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Waits for the given events or the stop descriptor; a negative stopFd_ leaves only the socket in
// the poll. When both are ready, stopping wins.
IoResult ConnectionIo::pollSocket(short events, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    int ready = ::poll(fds, stopFd_ >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    if (ready == 0) return IoResult::kTimedOut;
    if (stopFd_ >= 0 && (fds[1].revents & POLLIN)) return IoResult::kStopped;
    // Errors and hang-ups count as ready too, so the socket call that follows finds out what
    // happened.
    if (fds[0].revents != 0) return IoResult::kOk;
  }
}

IoResult ConnectionIo::waitReadable(int timeoutMs) {
  if (tls_ != nullptr) {
    // Ready once a whole record of data (or the end of the session) is there: bytes of a
    // record that never completes leave the session idle.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      // Asked before polling: bytes that TLS has already taken from the socket no longer make it
      // readable, and poll could wait although data is there.
      if (tls_->pending()) return IoResult::kOk;
      TlsStep s = tls_->peek();
      if (s == TlsStep::kDone) return IoResult::kOk;
      // TLS may have to send before it can go on reading, so the wait follows what the step asked
      // for.
      IoResult r = pollSocket(s == TlsStep::kWantWrite ? POLLOUT : POLLIN,
                              timeoutMs < 0 ? -1 : leftMs(deadline));
      if (r != IoResult::kOk) return r;
    }
  }
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int ready = ::poll(fds, stopFd_ >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    if (ready == 0) return IoResult::kTimedOut;
    if (stopFd_ >= 0 && (fds[1].revents & POLLIN)) return IoResult::kStopped;
    if (fds[0].revents != 0) return IoResult::kOk;
  }
}

// The byte stays queued for the next reader. The deadline is fixed once, so repeated rounds share
// one time limit.
IoResult ConnectionIo::peekByte(uint8_t* byte, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    IoResult r = pollSocket(POLLIN, timeoutMs < 0 ? -1 : leftMs(deadline));
    if (r != IoResult::kOk) return r;
    // poll can report a socket ready that then has nothing to read; MSG_DONTWAIT turns that into
    // EAGAIN and another round instead of a blocked call.
    ssize_t got = ::recv(fd_, byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 1) return IoResult::kOk;
    if (got == 0) return IoResult::kClosed;
    if (errno != EINTR && errno != EAGAIN) return IoResult::kError;
  }
}

IoResult ConnectionIo::readTls(uint8_t* buffer, size_t n, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t done = 0;
  while (done < n) {
    size_t got = 0;
    // Reading is tried before any wait, so data already at hand is delivered even with a timeout
    // of 0.
    TlsStep s = tls_->read(buffer + done, n - done, &got);
    if (s == TlsStep::kDone) {
      done += got;
      continue;
    }
    if (s == TlsStep::kClosed) return IoResult::kClosed;
    if (s == TlsStep::kError) return IoResult::kError;
    int wait = -1;
    if (timeoutMs >= 0) {
      wait = leftMs(deadline);
      if (wait == 0) return IoResult::kTimedOut;
    }
    IoResult r = pollSocket(s == TlsStep::kWantWrite ? POLLOUT : POLLIN, wait);
    if (r != IoResult::kOk) return r;
  }
  return IoResult::kOk;
}

IoResult ConnectionIo::writeTls(const uint8_t* block, size_t n) {
  size_t done = 0;
  while (done < n) {
    size_t sent = 0;
    TlsStep s = tls_->write(block + done, n - done, &sent);
    if (s == TlsStep::kDone) {
      done += sent;
      continue;
    }
    // A peer that closes in the middle of a block is an error here, whereas readTls reports it as
    // kClosed.
    if (s == TlsStep::kClosed || s == TlsStep::kError) return IoResult::kError;
    // A reply is sent whole even while the server stops, as over a plain socket.
    pollfd p{fd_, static_cast<short>(s == TlsStep::kWantRead ? POLLIN : POLLOUT), 0};
    // The limit holds for each wait, not for the whole block.
    int ready = ::poll(&p, 1, kTlsSendTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return IoResult::kError;
  }
  return IoResult::kOk;
}

// Returns kOk only once all n bytes are there. With any other result the buffer may hold part of a
// block and the count is not reported, so the caller cannot resume at a block boundary.
IoResult ConnectionIo::readRaw(uint8_t* buffer, size_t n, int timeoutMs) {
  // A negative timeout means the connection's own limit if one is set: -1 becomes 10000 when
  // readTimeoutMs_ is 10000. Without one the read waits with no limit.
  if (timeoutMs < 0 && readTimeoutMs_ > 0) timeoutMs = readTimeoutMs_;
  if (tls_ != nullptr) return readTls(buffer, n, timeoutMs);
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t done = 0;
  while (done < n) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return IoResult::kTimedOut;
      // Only the rest of the time is left for the rest of the block: if 4 of 10 bytes took 3000 of
      // 10000 ms, the other 6 have 7000.
      wait = static_cast<int>(left.count());
    }
    int ready = ::poll(fds, stopFd_ >= 0 ? 2 : 1, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    if (ready == 0) return IoResult::kTimedOut;
    if (stopFd_ >= 0 && (fds[1].revents & POLLIN)) return IoResult::kStopped;
    if (fds[0].revents == 0) continue;
    ssize_t got = ::recv(fd_, buffer + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return IoResult::kError;
    }
    if (got == 0) return IoResult::kClosed;
    done += static_cast<size_t>(got);
  }
  return IoResult::kOk;
}

IoResult ConnectionIo::readBlock(uint8_t* buffer, size_t n, int timeoutMs) {
  IoResult result = readRaw(buffer, n, timeoutMs);
  // Unscrambled only when complete, as one block of the same n bytes that were scrambled.
  if (result == IoResult::kOk && scrambling_) wire::unscrambleBlock(buffer, n);
  return result;
}

IoResult ConnectionIo::writeRaw(const uint8_t* block, size_t n) {
  if (tls_ != nullptr) return writeTls(block, n);
  size_t done = 0;
  while (done < n) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE; here
    // it is an ordinary error.
    ssize_t sent = ::send(fd_, block + done, n - done, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    done += static_cast<size_t>(sent);
  }
  return IoResult::kOk;
}

// Scrambles in the caller's buffer and restores it afterwards, also when the write failed. Nothing
// else may use the buffer during the call.
IoResult ConnectionIo::writeBlock(uint8_t* block, size_t n) {
  if (!scrambling_ || n == 0) return writeRaw(block, n);
  wire::scrambleBlock(block, n);
  IoResult result = writeRaw(block, n);
  wire::unscrambleBlock(block, n);
  return result;
}

}  // namespace razud::host
