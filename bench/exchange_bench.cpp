// One exchange through the kernel against a loopback echo host, next to a raw socket round trip
// of the same sizes (header and data written as two blocks, read as two). Shows that an exchange
// costs about one loopback round trip: no delayed-acknowledgement stall between the two blocks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/byte_codec.h"
#include "core/link_table.h"
#include "transport/connection.h"
#include "transport/exchange.h"
#include "transport/socket_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Answers every 12-byte header and its data with a header and replySize bytes.
void serve(int fd, size_t replySize) {
  std::vector<uint8_t> buf(70000), reply(replySize, 0);
  uint8_t head[12];
  for (;;) {
    if (!readAll(fd, head, 12)) break;
    uint32_t len = razud::loadLe32(head);
    if (len > 0 && !readAll(fd, buf.data(), len)) break;
    razud::storeLe32(head, static_cast<uint32_t>(replySize));
    ::send(fd, head, 12, MSG_NOSIGNAL);
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  ::close(fd);
}

int listenLoopback(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(fd, 4);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *port = ntohs(sa.sin_port);
  return fd;
}

int connectLoopback(uint16_t port, bool nodelay) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int one = 1;
  if (nodelay) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

template <typename Fn>
double microsecondsPerCall(int calls, Fn&& fn) {
  for (int i = 0; i < 50; ++i) fn();
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) fn();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
  const size_t requestSize = 300, replySize = 200;
  const int calls = 5000;

  // Raw: two writes, two reads per round trip.
  uint16_t port = 0;
  int lfd = listenLoopback(&port);
  int cfd = connectLoopback(port, true);
  int sfd = ::accept(lfd, nullptr, nullptr);
  int one = 1;
  ::setsockopt(sfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread rawServer(serve, sfd, replySize);
  std::vector<uint8_t> req(requestSize, 'q'), rep(replySize);
  uint8_t head[12] = {};
  razud::storeLe32(head, requestSize);
  double raw = microsecondsPerCall(calls, [&] {
    ::send(cfd, head, 12, 0);
    ::send(cfd, req.data(), req.size(), 0);
    uint8_t h[12];
    readAll(cfd, h, 12);
    readAll(cfd, rep.data(), replySize);
  });
  ::close(cfd);
  rawServer.join();

  // Kernel: the same sizes through na_SendHostMsg on a link.
  int kfd = connectLoopback(port, false);  // the kernel's binding sets TCP_NODELAY itself below
  int ksfd = ::accept(lfd, nullptr, nullptr);
  ::setsockopt(ksfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(kfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread kernelServer(serve, ksfd, replySize);
  uint8_t status[12] = {1, 0, 0, 0, 0x68, 0x76, 1, 0, 0, 0, 0, 0};
  if (!razud::transport::socketsBound()) WSOCK_Initialize();
  razud::transport::testing::attachConnectedSocket(0, static_cast<RzSocket>(kfd), status);
  razud::core::LinkEntry* e = razud::core::linkEntry(0);
  RzLink link{0, 0};
  std::memset(e->send.data.get(), 'q', requestSize);
  double kernel = microsecondsPerCall(calls, [&] {
    na_SendHostMsg(e, &link, 1070, requestSize, e->send.data.get(), 65535, e->receive.data.get());
  });
  ::shutdown(kfd, SHUT_RDWR);
  kernelServer.join();
  ::close(lfd);

  std::printf("round trip, %zu-byte request and %zu-byte reply over loopback (%d calls)\n", requestSize, replySize, calls);
  std::printf("raw sockets  %8.2f us\nkernel       %8.2f us   (kernel / raw = %.2f)\n", raw, kernel, kernel / raw);
  return 0;
}
