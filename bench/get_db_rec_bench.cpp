// ra_GetDBRec round trips against a loopback host that answers every request with one record,
// next to a raw socket round trip of the same sizes (header and data written as two blocks,
// read as two). The difference is what the kernel adds: spy lookup, link and buffer lock,
// building the request, status area and record copies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/byte_codec.h"
#include "core/link_table.h"
#include "razud32/database.h"
#include "transport/connection.h"
#include "transport/socket_binding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRecordSize = 200;
constexpr size_t kRequestSize = 202 + 2 + 4;  // fixed part, list "@;", 4-byte record number
constexpr size_t kReplySize = 42 + kRecordSize;

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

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

int connectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int acceptNoDelay(int listenFd) {
  int fd = ::accept(listenFd, nullptr, nullptr);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// CPU time of the calling thread: what the client itself spends per call, much less sensitive
// to the load of the machine than the elapsed time.
double threadCpuMicroseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const int calls = 1000, rounds = 21;
  uint16_t port = 0;
  int listenFd = listenLoopback(&port);

  // Raw client: two writes, two reads per round trip.
  int rawFd = connectLoopback(port);
  std::thread rawHost(serve, acceptNoDelay(listenFd));
  std::vector<uint8_t> request(kRequestSize, 'q'), reply(kReplySize);
  uint8_t head[12] = {};
  razud::storeLe32(head, kRequestSize);
  razud::storeLe16(head + 8, 1);
  razud::storeLe16(head + 10, 1070);
  auto rawRoundTrip = [&] {
    ::send(rawFd, head, 12, 0);
    ::send(rawFd, request.data(), request.size(), 0);
    uint8_t h[12];
    readAll(rawFd, h, 12);
    readAll(rawFd, reply.data(), razud::loadLe32(h));
  };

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
  auto kernelRoundTrip = [&] {
    failures += ra_GetDBRec(&link, base, "ORDERS;", &mode, status, "@;", record, &argumentLength,
                            &recordNumber) != 0;
  };

  for (int i = 0; i < 200; ++i) {
    rawRoundTrip();
    kernelRoundTrip();
  }
  // The two kinds of round trip alternate call by call, so that drift in the machine's load
  // falls on both alike; each round gives one mean per kind.
  std::vector<double> raw, kernel;
  double rawCpu = 0, kernelCpu = 0;
  for (int r = 0; r < rounds; ++r) {
    Clock::duration rawTime{}, kernelTime{};
    for (int i = 0; i < calls; ++i) {
      double c0 = threadCpuMicroseconds();
      auto t0 = Clock::now();
      rawRoundTrip();
      auto t1 = Clock::now();
      double c1 = threadCpuMicroseconds();
      kernelRoundTrip();
      kernelTime += Clock::now() - t1;
      kernelCpu += threadCpuMicroseconds() - c1;
      rawCpu += c1 - c0;
      rawTime += t1 - t0;
    }
    raw.push_back(std::chrono::duration<double, std::micro>(rawTime).count() / calls);
    kernel.push_back(std::chrono::duration<double, std::micro>(kernelTime).count() / calls);
  }
  rawCpu /= static_cast<double>(rounds) * calls;
  kernelCpu /= static_cast<double>(rounds) * calls;
  ::shutdown(rawFd, SHUT_RDWR);
  ::close(rawFd);
  ::shutdown(kernelFd, SHUT_RDWR);
  rawHost.join();
  kernelHost.join();
  ::close(listenFd);

  // The fastest round shows the cost on a quiet machine; the median how it fares under load.
  const double rawBest = *std::min_element(raw.begin(), raw.end());
  const double kernelBest = *std::min_element(kernel.begin(), kernel.end());
  const double rawUs = median(raw), kernelUs = median(kernel);
  std::printf("ra_GetDBRec round trip: %zu-byte request, %zu-byte reply, loopback, %d rounds of %d calls\n",
              kRequestSize, kReplySize, rounds, calls);
  std::printf("               fastest round    median round\n");
  std::printf("raw socket     %8.2f us     %8.2f us\n", rawBest, rawUs);
  std::printf("ra_GetDBRec    %8.2f us     %8.2f us\n", kernelBest, kernelUs);
  std::printf("overhead       %+8.1f %%      %+8.1f %%    (goal: at most +30 %%)%s\n",
              (kernelBest / rawBest - 1.0) * 100.0, (kernelUs / rawUs - 1.0) * 100.0,
              failures ? "  CALLS FAILED" : "");
  std::printf("client CPU per call: raw %.2f us, ra_GetDBRec %.2f us (kernel adds %.2f us)\n", rawCpu,
              kernelCpu, kernelCpu - rawCpu);
  return failures ? 1 : 0;
}
