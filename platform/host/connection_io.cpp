#include "platform/host/connection_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/host/tls_server.h"
#include "wire/frame.h"

namespace razud::host {

namespace {

using Clock = std::chrono::steady_clock;

// Sends over TLS wait this long for room in the socket's buffer (the plain socket's send
// timeout).
constexpr int kTlsSendTimeoutMs = 60000;

int leftMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

IoResult ConnectionIo::pollSocket(short events, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
    ++counts_.polls;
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

IoResult ConnectionIo::waitReadable(int timeoutMs) {
  if (tls_ != nullptr) {
    // Ready once a whole record of data (or the end of the session) is there: bytes of a
    // record that never completes leave the session idle.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      if (tls_->pending()) return IoResult::kOk;
      TlsStep s = tls_->peek();
      if (s == TlsStep::kDone) return IoResult::kOk;
      IoResult r = pollSocket(s == TlsStep::kWantWrite ? POLLOUT : POLLIN,
                              timeoutMs < 0 ? -1 : leftMs(deadline));
      if (r != IoResult::kOk) return r;
    }
  }
  // A request already received waits in the buffer.
  if (buffered() > 0) return IoResult::kOk;
  if (stopping_ == nullptr) return pollSocket(POLLIN, timeoutMs);
  return receiveAhead(timeoutMs);
}

IoResult ConnectionIo::receiveAhead(int timeoutMs) {
  if (stopping_->load(std::memory_order_acquire)) return IoResult::kStopped;
  if (!setReceiveTimeout(timeoutMs)) return IoResult::kError;
  for (;;) {
    ++counts_.receives;
    ssize_t got = ::recv(fd_, in_, kReadAhead, 0);
    if (got > 0) {
      start_ = 0;
      end_ = static_cast<size_t>(got);
      return IoResult::kOk;
    }
    // The stop shuts the reading side down: the receive then sees the end of the stream.
    bool stopping = stopping_->load(std::memory_order_acquire);
    if (got == 0) return stopping ? IoResult::kStopped : IoResult::kClosed;
    if (stopping) return IoResult::kStopped;
    // A signal (the session threads block the server's) starts the wait again.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return IoResult::kTimedOut;
    return IoResult::kError;
  }
}

IoResult ConnectionIo::peekByte(uint8_t* byte, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    IoResult r = pollSocket(POLLIN, timeoutMs < 0 ? -1 : leftMs(deadline));
    if (r != IoResult::kOk) return r;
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
    ++counts_.sends;
    TlsStep s = tls_->write(block + done, n - done, &sent);
    if (s == TlsStep::kDone) {
      done += sent;
      continue;
    }
    if (s == TlsStep::kClosed || s == TlsStep::kError) return IoResult::kError;
    // A reply is sent whole even while the server stops, as over a plain socket.
    pollfd p{fd_, static_cast<short>(s == TlsStep::kWantRead ? POLLIN : POLLOUT), 0};
    int ready = ::poll(&p, 1, kTlsSendTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return IoResult::kError;
  }
  return IoResult::kOk;
}

size_t ConnectionIo::takeBuffered(uint8_t* buffer, size_t n) {
  size_t take = std::min(n, buffered());
  if (take == 0) return 0;
  std::memcpy(buffer, in_ + start_, take);
  start_ += take;
  if (start_ == end_) start_ = end_ = 0;
  return take;
}

bool ConnectionIo::setReceiveTimeout(int timeoutMs) {
  int limit = timeoutMs < 0 ? 0 : std::max(timeoutMs, 1);
  if (limit == receiveTimeoutMs_) return true;
  timeval t{limit / 1000, (limit % 1000) * 1000};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) return false;
  receiveTimeoutMs_ = limit;
  return true;
}

long ConnectionIo::receiveSome(uint8_t* buffer, size_t n, int waitMs) {
  // A small want reads ahead into the buffer (the rest of the request, the next one); a large
  // one goes straight to its place.
  bool ahead = n < kReadAhead;
  int flags = MSG_DONTWAIT;
  if (waitMs != kNoWait) {
    if (!setReceiveTimeout(waitMs)) return -2;
    flags = 0;
  }
  for (;;) {
    ++counts_.receives;
    ssize_t got = ahead ? ::recv(fd_, in_, kReadAhead, flags) : ::recv(fd_, buffer, n, flags);
    if (got > 0) {
      if (!ahead) return static_cast<long>(got);
      start_ = 0;
      end_ = static_cast<size_t>(got);
      return static_cast<long>(takeBuffered(buffer, n));
    }
    if (got == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

IoResult ConnectionIo::readRaw(uint8_t* buffer, size_t n, int timeoutMs) {
  if (timeoutMs < 0 && readTimeoutMs_ > 0) timeoutMs = readTimeoutMs_;
  if (tls_ != nullptr) return readTls(buffer, n, timeoutMs);
  // The clock is read only once the block has to be waited for.
  Clock::time_point deadline{};
  bool waited = false;
  // The time left of the limit (-1: none), the deadline set at the first wait.
  auto timeLeft = [&]() -> int {
    if (timeoutMs < 0) return -1;
    if (!waited) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    waited = true;
    return leftMs(deadline);
  };
  size_t done = takeBuffered(buffer, n);
  while (done < n && stopping_ != nullptr) {
    // With the server's stop flag a wait is a blocking receive with the time left as its limit:
    // one call where a try, a poll and a receive would be three (the stop shuts the socket's
    // reading side down, which ends the receive).
    if (stopping_->load(std::memory_order_acquire)) return IoResult::kStopped;
    int wait = timeLeft();
    if (timeoutMs >= 0 && wait <= 0) return IoResult::kTimedOut;
    long got = receiveSome(buffer + done, n - done, wait);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    if (stopping_->load(std::memory_order_acquire)) return IoResult::kStopped;
    if (got == 0) return IoResult::kClosed;
    if (got == -2) return IoResult::kError;
  }
  while (done < n) {
    // Try first, wait only when nothing is there: after a wait for the request's first byte
    // its header and data are usually all in.
    long got = receiveSome(buffer + done, n - done, kNoWait);
    if (got > 0) {
      done += static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return IoResult::kClosed;
    if (got == -2) return IoResult::kError;
    int wait = timeLeft();
    if (timeoutMs >= 0 && wait <= 0) return IoResult::kTimedOut;
    IoResult r = pollSocket(POLLIN, wait);
    if (r != IoResult::kOk) return r;
  }
  return IoResult::kOk;
}

IoResult ConnectionIo::readBlock(uint8_t* buffer, size_t n, int timeoutMs) {
  IoResult result = readRaw(buffer, n, timeoutMs);
  if (result == IoResult::kOk && scrambling_) wire::unscrambleBlock(buffer, n);
  return result;
}

IoResult ConnectionIo::writeRaw(const uint8_t* block, size_t n) {
  if (tls_ != nullptr) return writeTls(block, n);
  size_t done = 0;
  while (done < n) {
    ++counts_.sends;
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
  wire::unscrambleBlock(block, n);
  return result;
}

IoResult ConnectionIo::writeGathered(const uint8_t* header, size_t headerSize, const uint8_t* data,
                                     size_t n) {
  if (headerSize == 0) return writeRaw(data, n);
  if (n == 0) return writeRaw(header, headerSize);
  if (data == header + headerSize) return writeRaw(header, headerSize + n);
  if (tls_ != nullptr) {
    // One TLS write of the frame: gathered in a buffer of the connection.
    tlsFrame_.resize(headerSize + n);
    std::memcpy(tlsFrame_.data(), header, headerSize);
    std::memcpy(tlsFrame_.data() + headerSize, data, n);
    IoResult r = writeTls(tlsFrame_.data(), tlsFrame_.size());
    constexpr size_t kKeep = 4096;
    if (tlsFrame_.capacity() > kKeep) std::vector<uint8_t>().swap(tlsFrame_);
    return r;
  }
  iovec parts[2] = {{const_cast<uint8_t*>(header), headerSize}, {const_cast<uint8_t*>(data), n}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  size_t left = headerSize + n;
  while (left > 0) {
    ++counts_.sends;
    ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return IoResult::kError;
    }
    size_t moved = static_cast<size_t>(sent);
    left -= moved;
    // Step past what went out (a short send: the socket's buffer was full).
    while (moved > 0 && message.msg_iovlen > 0) {
      iovec& first = message.msg_iov[0];
      size_t step = std::min(moved, first.iov_len);
      first.iov_base = static_cast<uint8_t*>(first.iov_base) + step;
      first.iov_len -= step;
      moved -= step;
      if (first.iov_len == 0) {
        ++message.msg_iov;
        --message.msg_iovlen;
      }
    }
  }
  return IoResult::kOk;
}

IoResult ConnectionIo::writeFrame(uint8_t* header, size_t headerSize, uint8_t* data, size_t n) {
  if (!scrambling_) return writeGathered(header, headerSize, data, n);
  wire::scrambleBlock(header, headerSize);
  if (n > 0) wire::scrambleBlock(data, n);
  IoResult result = writeGathered(header, headerSize, data, n);
  wire::unscrambleBlock(header, headerSize);
  if (n > 0) wire::unscrambleBlock(data, n);
  return result;
}

void shutdownReading(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RD);
}

}  // namespace razud::host
