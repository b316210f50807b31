/*
 * Sets up and waits on the server's IPv4 sockets. A descriptor from listenTcp goes to
 * acceptConnection, and the resulting connection can then be given its options. The stop pipe
 * turns a stop request into a readable descriptor, so waitReadable can watch it together with
 * sockets. Descriptors are returned as plain integers that the caller must close.
 */
#include "platform/host/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace razud::host::os {

namespace {

constexpr int kListenBacklog = 64;
constexpr int kMaxWait = 8;

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string addressText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}


}  // namespace

int listenTcp(const std::string& address, uint16_t port, uint16_t* bound, std::string* error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + address;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errnoText("socket");
    return -1;
  }
  // SO_REUSEADDR lets a restarted server bind its port while old connections still linger in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = errnoText("bind " + address + ":" + std::to_string(port));
    ::close(fd);
    return -1;
  }
  if (::listen(fd, kListenBacklog) != 0) {
    *error = errnoText("listen");
    ::close(fd);
    return -1;
  }
  // Asks the system for the actual address, since port 0 is replaced by a free port at bind.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
}

Accepted acceptConnection(int listenFd) {
  Accepted result;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    // These three concern one attempt, not the listener, so status keeps its default kRetry and
    // the caller can simply try again.
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
      result.status = AcceptStatus::kFailed;
      result.error = std::strerror(errno);
    }
    return result;
  }
  result.status = AcceptStatus::kAccepted;
  result.fd = fd;
  result.address = addressText(peer);
  result.peer = result.address + ":" + std::to_string(ntohs(peer.sin_port));
  return result;
}

void setConnectionOptions(int fd, int sendTimeoutSeconds) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval sendTimeout{sendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
}

void closeDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

bool makeStopPipe(int fds[2], std::string* error) {
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) return true;
  *error = errnoText("pipe");
  return false;
}

void signalStop(int writeFd) {
  if (writeFd < 0) return;
  char byte = 1;
  // The result can be dropped: on a full non-blocking pipe the write fails at once, but the pipe
  // is readable already, which is all the reader needs.
  ssize_t ignored = ::write(writeFd, &byte, 1);
  (void)ignored;
}

int waitReadable(const int* fds, bool* ready, int count, int timeoutMs, std::string* error) {
  pollfd polled[kMaxWait];
  int n = 0;
  int index[kMaxWait];
  for (int i = 0; i < count && n < kMaxWait; ++i) {
    ready[i] = false;
    if (fds[i] < 0) continue;
    polled[n] = {fds[i], POLLIN, 0};
    // polled is packed while ready keeps the caller's positions, and index links the two: fds {5,
    // -1, 7} give polled {5, 7} and index {0, 2}.
    index[n++] = i;
  }
  int got = ::poll(polled, static_cast<nfds_t>(n), timeoutMs);
  if (got < 0) {
    // A signal counts as nothing ready; the flags were already cleared above.
    if (errno == EINTR) return 0;
    *error = std::strerror(errno);
    return -1;
  }
  for (int j = 0; j < n; ++j) {
    if (polled[j].revents & POLLIN) ready[index[j]] = true;
  }
  return got;
}

}  // namespace razud::host::os
