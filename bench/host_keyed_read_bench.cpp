// Round trips against razud-host next to a raw loopback socket round trip of the same sizes
// (header and data written as two blocks, read as two). The raw pair is the floor; the server
// row adds what razud-host's framing and dispatch cost (greeting, status block, header checks,
// compression attempt, dispatcher) with a database service that answers every request with a
// fixed record. The sizes are those of a calculated read (wire code 1070, mode 7) of one
// CUSTOMERS entry of the sample database by its 8-byte key: the keyed read over the real store
// belongs in a third row.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/byte_codec.h"
#include "host/request_handler.h"
#include "host/server/host_codec.h"
#include "host/server/logger.h"
#include "host/server/server.h"
#include "transport/frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRecordSize = 58;                // CUSTNO X8, NAME X30, CITY X20
constexpr size_t kRequestSize = 202 + 2 + 8;      // fixed part, list "@;", the key
constexpr size_t kReplySize = 42 + kRecordSize;
constexpr uint16_t kWireGet = 1070;
constexpr int kRounds = 9;
constexpr int kCallsPerRound = 2000;

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int connectTo(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A peer that answers every header + data with a header + reply of kReplySize bytes.
class RawPeer {
 public:
  RawPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listen_, 1);
    socklen_t len = sizeof sa;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawPeer() {
    thread_.join();
    ::close(listen_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    int fd = ::accept(listen_, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<uint8_t> data(65536);
    std::vector<uint8_t> reply(kReplySize, 'R');
    uint8_t header[12];
    while (readAll(fd, header, sizeof header)) {
      uint32_t n = razud::loadLe32(header);
      if (n > data.size() || !readAll(fd, data.data(), n)) break;
      razud::storeLe32(header, kReplySize);
      if (!writeAll(fd, header, sizeof header) || !writeAll(fd, reply.data(), reply.size())) break;
    }
    ::close(fd);
  }
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Answers every request with a status area and a fixed record that does not compress.
class FixedRecordService : public razud::host::DatabaseService {
 public:
  class Handler : public razud::host::RequestHandler {
   public:
    bool handle(uint16_t, const uint8_t*, size_t, razud::ByteWriter& reply) override {
      razud::host::writeStatusArea(reply, 0, kRecordSize);
      uint8_t record[kRecordSize];
      for (size_t i = 0; i < kRecordSize; ++i) record[i] = static_cast<uint8_t>(i * 37 + 11);
      reply.putBytes(42, record, sizeof record);
      return true;
    }
  };
  std::unique_ptr<razud::host::RequestHandler> newSession(razud::host::SessionInfo&) override {
    return std::make_unique<Handler>();
  }
};

// One framed exchange: header and request as two writes, header and reply as two reads.
bool exchange(int fd, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  razud::transport::MessageHeader h;
  h.dataLength = static_cast<uint32_t>(request.size());
  h.fixed = 1;
  h.wireCode = kWireGet;
  uint8_t header[12];
  razud::transport::encodeHeader(h, header);
  if (!writeAll(fd, header, sizeof header) || !writeAll(fd, request.data(), request.size())) {
    return false;
  }
  if (!readAll(fd, header, sizeof header)) return false;
  uint32_t n = razud::loadLe32(header);
  if (n > reply.size()) return false;
  return readAll(fd, reply.data(), n);
}

struct Timing {
  double bestUs = 0;
  double medianUs = 0;
};

Timing measure(int fd) {
  std::vector<uint8_t> request(kRequestSize, ' ');
  std::vector<uint8_t> reply(65535);
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
      if (!exchange(fd, request, reply)) return {};
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    rounds.push_back(us / kCallsPerRound);
  }
  std::sort(rounds.begin(), rounds.end());
  return {rounds.front(), rounds[rounds.size() / 2]};
}

}  // namespace

int main() {
  Timing raw;
  {
    RawPeer peer;
    int fd = connectTo(peer.port());
    if (fd < 0) return 1;
    raw = measure(fd);
    ::close(fd);
  }

  razud::host::HostConfig config;
  config.port = 0;
  razud::host::Logger logger([](std::string_view) {});
  FixedRecordService service;
  razud::host::Server server(config, &service, logger);
  if (!server.start().empty()) return 1;
  std::thread runner([&server] { server.run(); });
  int fd = connectTo(server.port());
  uint8_t greeting[12] = {};
  razud::storeLe16(greeting + 8, 1);
  uint8_t answer[24];
  Timing host;
  if (fd >= 0 && writeAll(fd, greeting, sizeof greeting) && readAll(fd, answer, sizeof answer)) {
    host = measure(fd);
  }
  if (fd >= 0) ::close(fd);
  server.stop();
  runner.join();

  std::printf("round trip: %zu-byte request, %zu-byte reply, loopback, %d rounds of %d calls\n",
              kRequestSize, kReplySize, kRounds, kCallsPerRound);
  std::printf("                     fastest round    median round    calls/s (median)\n");
  std::printf("raw socket           %8.2f us      %8.2f us      %8.0f\n", raw.bestUs, raw.medianUs,
              raw.medianUs > 0 ? 1e6 / raw.medianUs : 0.0);
  std::printf("razud-host framing   %8.2f us      %8.2f us      %8.0f\n", host.bestUs,
              host.medianUs, host.medianUs > 0 ? 1e6 / host.medianUs : 0.0);
  if (raw.medianUs > 0 && host.medianUs > 0) {
    std::printf("server overhead      %+8.1f %%       %+8.1f %%\n",
                100.0 * (host.bestUs / raw.bestUs - 1.0), 100.0 * (host.medianUs / raw.medianUs - 1.0));
  }
  return raw.medianUs > 0 && host.medianUs > 0 ? 0 : 1;
}
