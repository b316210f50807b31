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
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

// A loopback port that nothing listens on at the moment of the call (the system picked it).
inline uint16_t unusedLoopbackPort() {
  int fd = openStreamSocket();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  closeSocket(fd);
  return ntohs(sa.sin_port);
}

// Nagle's algorithm off: small writes leave at once.
inline void setNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// A socket listening on 127.0.0.1 and a port the system chose (into *port), or -1; with
// reuseAddress, the port may be bound again at once after the socket is closed.
inline int listenOnLoopback(uint16_t* port, int backlog = 4, bool reuseAddress = false) {
  int fd = openStreamSocket();
  if (fd < 0) return -1;
  if (reuseAddress) {
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    closeSocket(fd);
    return -1;
  }
  *port = ntohs(sa.sin_port);
  return fd;
}

// A stream socket connected to the loopback port (with TCP_NODELAY when noDelay), or -1.
inline int connectLoopback(uint16_t port, bool noDelay = false) {
  int fd = openStreamSocket();
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    closeSocket(fd);
    return -1;
  }
  if (noDelay) setNoDelay(fd);
  return fd;
}

// One send (no signal for a closed peer): the bytes taken, or -1.
inline long sendSome(int fd, const void* data, size_t n) {
  return static_cast<long>(::send(fd, static_cast<const char*>(data), static_cast<int>(n), MSG_NOSIGNAL));
}
#if !defined(_WIN32)
// One send of a piece that more data follows at once (they may leave as one segment).
inline long sendSomeMore(int fd, const void* data, size_t n) {
  return static_cast<long>(::send(fd, data, n, MSG_NOSIGNAL | MSG_MORE));
}
#endif
inline bool sendAll(int fd, const void* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    long put = sendSome(fd, static_cast<const char*>(data) + done, n - done);
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Waits at most timeoutMs until one of the first n of fds can be read (or accepts); ready[i]
// says which. False when none can.
inline bool readableAmong(const int* fds, bool* ready, int n, int timeoutMs) {
  pollfd p[4] = {};
  if (n > 4) n = 4;
  for (int i = 0; i < n; ++i) {
    p[i].fd = static_cast<PollSocket>(fds[i]);
    p[i].events = POLLIN;
  }
  int r = pollSockets(p, n, timeoutMs);
  for (int i = 0; i < n; ++i) ready[i] = r > 0 && (p[i].revents & POLLIN) != 0;
  return r > 0;
}

// Whether fd can be read within timeoutMs.
inline bool readableWithin(int fd, int timeoutMs) {
  pollfd p{};
  p.fd = static_cast<PollSocket>(fd);
  p.events = POLLIN;
  return pollSockets(&p, 1, timeoutMs) > 0;
}

// One receive: the bytes read, 0 when the peer closed, -1 on failure.
inline long receiveSome(int fd, void* into, size_t n) {
  return static_cast<long>(::recv(fd, static_cast<char*>(into), static_cast<int>(n), 0));
}
// The same after waiting at most timeoutMs for something to read (-1 when nothing came).
inline long receiveWithin(int fd, void* into, size_t n, int timeoutMs) {
  return readableWithin(fd, timeoutMs) ? receiveSome(fd, into, n) : -1;
}

// Stops both directions of a connection (a thread blocked on it wakes up).
inline void shutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

#if !defined(_WIN32)
// A second descriptor for the same connection.
inline int duplicateSocket(int fd) { return ::dup(fd); }

// The descriptor moved to a number of at least lowest (the old one is closed), or -1.
inline int moveDescriptorAbove(int fd, int lowest) {
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
  if (moved >= 0) ::close(fd);
  return moved;
}

// A loopback listener whose accept queue is full: it drops further connection requests, so a
// blocking connect to it waits until acceptOne makes room.
class FullListener {
 public:
  FullListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
        ::listen(listener_, 0) != 0) {
      return;
    }
    port_ = ntohs(sa.sin_port);
    for (int i = 0; i < 3; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (c < 0) return;
      ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      fillers_.push_back(c);
    }
    ok_ = true;
  }
  ~FullListener() {
    for (int c : fillers_) ::close(c);
    if (listener_ >= 0) ::close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // Takes one waiting connection off the queue (if any) and closes it.
  void acceptOne() {
    int a = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    if (a >= 0) ::close(a);
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  bool ok_ = false;
  std::vector<int> fillers_;
};
#endif

// A listening loopback socket on a port the system picks, which never accepts: a host that takes
// the connection into its backlog and never answers.
class SilentListener {
 public:
  SilentListener() { fd_ = listenOnLoopback(&port_, 8); }
  ~SilentListener() {
    if (fd_ >= 0) closeSocket(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace razud::testing
