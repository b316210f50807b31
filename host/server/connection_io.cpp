/*
 * Moves whole blocks over one socket while watching a second descriptor that tells the session to
 * stop. Waits and reads poll both, with the stop signal checked first, and readRaw loops until the
 * full count has arrived. The block calls add scrambling on top of the raw ones while it is
 * switched on.
 */
#include "host/server/connection_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "wire/frame.h"

namespace razud::host {

IoResult ConnectionIo::waitReadable(int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int ready = ::poll(fds, stopFd_ >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    if (ready == 0) return IoResult::kTimedOut;
    if (stopFd_ >= 0 && (fds[1].revents & POLLIN)) return IoResult::kStopped;
    // Any event counts, hang-up and error included, so kOk promises only that the next read will
    // not wait.
    if (fds[0].revents != 0) return IoResult::kOk;
  }
}

IoResult ConnectionIo::readRaw(uint8_t* buffer, size_t n, int timeoutMs) {
  if (timeoutMs < 0 && readTimeoutMs_ > 0) timeoutMs = readTimeoutMs_;
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole block: with 1000 ms and a first part after 400 ms, the rest has
  // about 600 ms.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  size_t done = 0;
  while (done < n) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return IoResult::kTimedOut;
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
  if (result == IoResult::kOk && scrambling_) wire::unscrambleBlock(buffer, n);
  return result;
}

IoResult ConnectionIo::writeRaw(const uint8_t* block, size_t n) {
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which
    // by default ends the process.
    ssize_t sent = ::send(fd_, block + done, n - done, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    done += static_cast<size_t>(sent);
  }
  return IoResult::kOk;
}

IoResult ConnectionIo::writeBlock(uint8_t* block, size_t n) {
  if (!scrambling_ || n == 0) return writeRaw(block, n);
  wire::scrambleBlock(block, n);
  IoResult result = writeRaw(block, n);
  // Scrambling works in place, so the caller's bytes are restored even when the send failed.
  wire::unscrambleBlock(block, n);
  return result;
}

}  // namespace razud::host
