// Loopback sockets for the benchmarks: whole-block reads and writes, a listener on a free port,
// and connections with Nagle's algorithm off (over the tests' socket helpers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/testing/test_sockets.h"

namespace razud::bench {

inline bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    long r = razud::testing::receiveSome(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

inline bool writeAll(int fd, const uint8_t* p, size_t n) { return razud::testing::sendAll(fd, p, n); }

#if !defined(_WIN32)
// A block that more follows at once (MSG_MORE, as the kernel sends a request's header): it leaves
// with the next one in a segment, so the peer wakes once for the two.
inline bool writeAllMore(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    long put = razud::testing::sendSomeMore(fd, p, n);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}
#endif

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
