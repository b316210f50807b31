// The few socket calls the test fixtures make themselves (a listening loopback host, a probe of
// a port), the same on POSIX and on Windows. Sockets are kept in an int: on 32-bit Windows a
// SOCKET fits, and INVALID_SOCKET reads as -1.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

namespace razud::testing {

using PollSocket = SOCKET;
inline int pollSockets(pollfd* p, int n, int timeoutMs) {
  return ::WSAPoll(p, static_cast<ULONG>(n), timeoutMs);
}
inline bool interrupted() { return ::WSAGetLastError() == WSAEINTR; }
inline bool timedOut() { return ::WSAGetLastError() == WSAETIMEDOUT; }
// A thread blocked in recv is not woken when another thread shuts the socket down; with a
// receive timeout it calls again and then sees the shutdown.
inline void wakeAfterShutdown(int s) {
  DWORD ms = 100;
  ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}
inline void closeSocket(int s) { ::closesocket(static_cast<SOCKET>(s)); }

// Winsock is started once for the test program's own sockets and left running.
inline void startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) std::abort();
}
inline int openStreamSocket() {
  startWinsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline int acceptSocket(int listening) {
  SOCKET s = ::accept(static_cast<SOCKET>(listening), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

}  // namespace razud::testing

#ifndef SHUT_RDWR
#define SHUT_RDWR SD_BOTH
#endif
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace razud::testing {

using PollSocket = int;
inline int pollSockets(pollfd* p, int n, int timeoutMs) {
  return ::poll(p, static_cast<nfds_t>(n), timeoutMs);
}
inline bool interrupted() { return errno == EINTR; }
inline bool timedOut() { return false; }
inline void wakeAfterShutdown(int) {}  // shutdown wakes a blocked recv
inline void closeSocket(int s) { ::close(s); }
inline int openStreamSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline int acceptSocket(int listening) { return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }

}  // namespace razud::testing
#endif

namespace razud::testing {

// True when something accepts connections on the loopback port.
inline bool acceptingOnLoopback(uint16_t port) {
  int fd = openStreamSocket();
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  closeSocket(fd);
  return ok;
}

// A listening loopback socket on a port the system picks, which never accepts: a host that takes
// the connection into its backlog and never answers.
class SilentListener {
 public:
  SilentListener() {
    fd_ = openStreamSocket();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 8);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~SilentListener() { closeSocket(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace razud::testing
