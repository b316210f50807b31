// Server descriptions and link-table checks for tests that open links through na_OpenServer.
#pragma once

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/link_table.h"
#include "razud32/netaccess.h"
#if !defined(_WIN32)
#include "platform/bsd_sockets.h"
#endif

namespace razud::testing {

inline RzServerDescription tcpServer(const std::string& host, const std::string& port) {
  RzServerDescription d{};
  d.protocol = RZ_PROTOCOL_TCP;
  std::memcpy(d.host, host.data(), std::min(host.size(), sizeof d.host));
  std::memcpy(d.port, port.data(), std::min(port.size(), sizeof d.port));
  return d;
}

inline RzServerDescription loopback(uint16_t port) { return tcpServer("127.0.0.1", std::to_string(port)); }

// Number of link entries not free (in use or half opened).
inline int entriesTaken() {
  int n = 0;
  for (int i = 0; i < core::kLinkCount; ++i) {
    if (core::linkEntry(i)->state != core::kLinkFree) ++n;
  }
  return n;
}

// Sockets the kernel's sockets library holds open, for leak checks. The built-in binding counts
// them; the system's sockets library on Windows cannot be asked, and there the native suite's
// checks stand for both.
inline int openSocketCount() {
#if defined(_WIN32)
  return 0;
#else
  return platform::bsd::openSocketCount();
#endif
}
inline void expectOpenSockets(int expected) {
#if !defined(_WIN32)
  EXPECT_EQ(openSocketCount(), expected);
#else
  (void)expected;
#endif
}

inline void closeAllLinks() {
  for (int i = 0; i < core::kLinkCount; ++i) {
    int32_t reserved = 0;
    if (na_CheckServer(i) == 0) na_CloseServer(i, &reserved);
  }
}

}  // namespace razud::testing
