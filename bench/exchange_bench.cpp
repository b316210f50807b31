// One exchange through the kernel against a loopback echo host, next to a raw socket round trip
// of the same sizes (header and data written as two blocks, read as two). Shows that an exchange
// costs about one loopback round trip: no delayed-acknowledgement stall between the two blocks.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/loopback.h"
#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "transport/connection.h"
#include "transport/exchange.h"
#include "transport/socket_binding.h"
#include "wire/codes.h"

namespace {

using namespace razud::bench;
using Clock = std::chrono::steady_clock;

// Answers every 12-byte header and its data with a header and replySize bytes.
void serve(int fd, size_t replySize) {
  std::vector<uint8_t> buf(70000), reply(replySize, 0);
  uint8_t head[12];
  for (;;) {
    if (!readAll(fd, head, 12)) break;
    uint32_t len = razud::loadLe32(head);
    if (len > 0 && !readAll(fd, buf.data(), len)) break;
    razud::storeLe32(head, static_cast<uint32_t>(replySize));
    razud::testing::sendSome(fd, head, 12);
    razud::testing::sendSome(fd, reply.data(), reply.size());
  }
  closeSocket(fd);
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
  int cfd = connectLoopback(port);
  int sfd = acceptNoDelay(lfd);
  std::thread rawServer(serve, sfd, replySize);
  std::vector<uint8_t> req(requestSize, 'q'), rep(replySize);
  uint8_t head[12] = {};
  razud::storeLe32(head, requestSize);
  double raw = microsecondsPerCall(calls, [&] {
    razud::testing::sendSome(cfd, head, 12);
    razud::testing::sendSome(cfd, req.data(), req.size());
    uint8_t h[12];
    readAll(cfd, h, 12);
    readAll(cfd, rep.data(), replySize);
  });
  closeSocket(cfd);
  rawServer.join();

  // Kernel: the same sizes through na_SendHostMsg on a link.
  int kfd = connectLoopback(port);
  int ksfd = acceptNoDelay(lfd);
  std::thread kernelServer(serve, ksfd, replySize);
  uint8_t status[12] = {1, 0, 0, 0, 0x68, 0x76, 1, 0, 0, 0, 0, 0};
  if (!razud::transport::socketsBound()) WSOCK_Initialize();
  razud::transport::testing::attachConnectedSocket(0, static_cast<RzSocket>(kfd), status);
  razud::core::LinkEntry* e = razud::core::linkEntry(0);
  RzLink link{0, 0};
  std::memset(e->send.data.get(), 'q', requestSize);
  double kernel = microsecondsPerCall(calls, [&] {
    na_SendHostMsg(e, &link, razud::wire::kWireGetDBRec, requestSize, e->send.data.get(), 65535, e->receive.data.get());
  });
  razud::testing::shutdownSocket(kfd);
  kernelServer.join();
  closeSocket(lfd);

  std::printf("round trip, %zu-byte request and %zu-byte reply over loopback (%d calls)\n", requestSize, replySize, calls);
  std::printf("raw sockets  %8.2f us\nkernel       %8.2f us   (kernel / raw = %.2f)\n", raw, kernel, kernel / raw);
  return 0;
}
