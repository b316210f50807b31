// Loopback sockets for the benchmarks: whole-block reads and writes, a listener on a free port,
// and connections with Nagle's algorithm off (over the tests' socket helpers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/testing/test_sockets.h"

namespace razud::bench {

// Moves n bytes at p by steps that each take some (step(p, n): how many, or <= 0 on failure).
template <typename Byte, typename Step>
bool whole(Byte* p, size_t n, Step step) {
  while (n > 0) {
    long done = step(p, n);
    if (done <= 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

inline bool readAll(int fd, uint8_t* p, size_t n) {
  return whole(p, n, [fd](uint8_t* at, size_t left) { return razud::testing::receiveSome(fd, at, left); });
}

inline bool writeAll(int fd, const uint8_t* p, size_t n) { return razud::testing::sendAll(fd, p, n); }

inline void noDelay(int fd) { razud::testing::setNoDelay(fd); }

// A listening socket on 127.0.0.1 and a port the system chose.
inline int listenLoopback(uint16_t* port) { return razud::testing::listenOnLoopback(port); }

// A connection to 127.0.0.1:port with TCP_NODELAY, or -1.
inline int connectLoopback(uint16_t port) { return razud::testing::connectLoopback(port, true); }

inline int acceptNoDelay(int listenFd) {
  int fd = razud::testing::acceptSocket(listenFd);
  if (fd >= 0) noDelay(fd);
  return fd;
}

inline void closeSocket(int fd) { razud::testing::closeSocket(fd); }

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace razud::bench
