// ra_GetDBRec round trips against a loopback host that answers every request with one record,
// next to a raw socket round trip of the same sizes (header and data written as two blocks,
// read as two). The difference is what the kernel adds: spy lookup, link and buffer lock,
// building the request, status area and record copies.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "bench/loopback.h"
#include "platform/testing/test_system.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "wire/protocol.h"
#include "core/link_table.h"
#include "razud32/database.h"
#include "transport/connection.h"
#include "transport/socket_binding.h"

namespace {

using namespace razud::bench;
using Clock = std::chrono::steady_clock;

constexpr size_t kRecordSize = 200;
constexpr size_t kRequestSize = 202 + 2 + 4;  // fixed part, list "@;", 4-byte record number
constexpr size_t kReplySize = 42 + kRecordSize;

// The loopback host: every request gets a status area with condition 0 and length word 200,
// followed by the record.
void serve(int fd) {
  std::vector<uint8_t> request(70000), reply(kReplySize, 'r');
  std::memset(reply.data(), 0, 42);
  razud::storeLe16(reply.data() + 2, kRecordSize);
  uint8_t head[12];
  for (;;) {
    if (!readAll(fd, head, 12)) break;
    uint32_t length = razud::loadLe32(head);
    if (length > request.size() || (length > 0 && !readAll(fd, request.data(), length))) break;
    razud::storeLe32(head, static_cast<uint32_t>(reply.size()));
    razud::storeLe16(head + 6, 0);
    razud::testing::sendSome(fd, head, 12);
    razud::testing::sendSome(fd, reply.data(), reply.size());
  }
  closeSocket(fd);
}

// CPU time of the calling thread: what the client itself spends per call, much less sensitive
// to the load of the machine than the elapsed time.
double threadCpuMicroseconds() { return razud::testing::threadCpuMicroseconds(); }

}  // namespace

int main() {
  const int calls = 1000, rounds = 21;
  uint16_t port = 0;
  int listenFd = listenLoopback(&port);

  // Raw clients: two writes, two reads per round trip. The second marks the header write with
  // MSG_MORE, as the kernel's transport does, so that header and data leave as one segment.
  std::vector<uint8_t> request(kRequestSize, 'q'), reply(kReplySize);
  uint8_t head[12] = {};
  razud::storeLe32(head, kRequestSize);
  razud::storeLe16(head + 8, 1);
  razud::storeLe16(head + razud::wire::kHeaderWireCode, razud::wire::kWireGetDBRec);
  auto rawClient = [&](int fd, bool headerMore) {
    return [&, fd, headerMore] {
      if (headerMore) {
        razud::testing::sendSomeMore(fd, head, 12);
      } else {
        razud::testing::sendSome(fd, head, 12);
      }
      razud::testing::sendSome(fd, request.data(), request.size());
      uint8_t h[12];
      readAll(fd, h, 12);
      readAll(fd, reply.data(), razud::loadLe32(h));
    };
  };
  int plainFd = connectLoopback(port);
  std::thread plainHost(serve, acceptNoDelay(listenFd));
  int corkedFd = connectLoopback(port);
  std::thread corkedHost(serve, acceptNoDelay(listenFd));

  // Kernel client: the same sizes through ra_GetDBRec on link 0.
  int kernelFd = connectLoopback(port);
  std::thread kernelHost(serve, acceptNoDelay(listenFd));
  uint8_t serverStatus[12] = {1, 0, 0, 0, 0x68, 0x76, 1, 0, 0, 0, 0, 0};
  if (!razud::transport::socketsBound()) WSOCK_Initialize();
  if (razud::transport::testing::attachConnectedSocket(0, static_cast<RzSocket>(kernelFd), serverStatus) != 0) {
    std::fprintf(stderr, "could not attach the link\n");
    return 1;
  }
  RzLink link{0, 0};
  char base[] = "\x01\x00SALES;";
  const int16_t mode = 4;
  int16_t status[21];
  uint8_t record[kRecordSize];
  const uint16_t argumentLength = 4;
  const uint32_t recordNumber = 17;
  uint32_t failures = 0;

  struct Client {
    const char* name;
    std::function<void()> roundTrip;
    std::vector<double> means;
    Clock::duration elapsed{};
    double cpu = 0;
  };
  std::vector<Client> clients;
  clients.push_back({"raw socket", rawClient(plainFd, false), {}});
  clients.push_back({"raw, MSG_MORE", rawClient(corkedFd, true), {}});
  clients.push_back({"ra_GetDBRec", [&] {
                       failures += ra_GetDBRec(&link, base, "ORDERS;", &mode, status, "@;", record,
                                               &argumentLength, &recordNumber) != 0;
                     }, {}});

  for (int i = 0; i < 200; ++i) {
    for (Client& c : clients) c.roundTrip();
  }
  // The kinds of round trip take turns call by call, the first of each turn rotating, so that
  // drift in the machine's load falls on all alike; each round gives one mean per kind.
  for (int r = 0; r < rounds; ++r) {
    for (Client& c : clients) c.elapsed = {};
    for (int i = 0; i < calls; ++i) {
      for (size_t k = 0; k < clients.size(); ++k) {
        Client& c = clients[(i + k) % clients.size()];
        double c0 = threadCpuMicroseconds();
        auto t0 = Clock::now();
        c.roundTrip();
        c.elapsed += Clock::now() - t0;
        c.cpu += threadCpuMicroseconds() - c0;
      }
    }
    for (Client& c : clients) {
      c.means.push_back(std::chrono::duration<double, std::micro>(c.elapsed).count() / calls);
    }
  }
  for (int fd : {plainFd, corkedFd, kernelFd}) razud::testing::shutdownSocket(fd);
  closeSocket(plainFd);
  closeSocket(corkedFd);
  plainHost.join();
  corkedHost.join();
  kernelHost.join();
  closeSocket(listenFd);

  // The fastest round shows the cost on a quiet machine; the median how it fares under load;
  // the client's CPU time what the calling thread itself spends.
  std::printf("ra_GetDBRec round trip: %zu-byte request, %zu-byte reply, loopback, %d rounds of %d calls\n",
              kRequestSize, kReplySize, rounds, calls);
  std::printf("                 fastest round   median round   client CPU\n");
  for (Client& c : clients) {
    std::printf("%-15s %9.2f us   %9.2f us  %8.2f us\n", c.name,
                *std::min_element(c.means.begin(), c.means.end()), median(c.means),
                c.cpu / (static_cast<double>(rounds) * calls));
  }
  const Client& kernel = clients[2];
  for (size_t i = 0; i < 2; ++i) {
    const Client& raw = clients[i];
    std::printf("ra_GetDBRec over %-14s fastest %+6.1f %%, median %+6.1f %% (goal: at most +30 %%)\n",
                raw.name,
                (*std::min_element(kernel.means.begin(), kernel.means.end()) /
                     *std::min_element(raw.means.begin(), raw.means.end()) - 1.0) * 100.0,
                (median(kernel.means) / median(raw.means) - 1.0) * 100.0);
  }
  if (failures) std::printf("%u CALLS FAILED\n", failures);
  return failures ? 1 : 0;
}
