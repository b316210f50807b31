// qefetch of 1,000 rows of the sample ORDERS, one row per call, through the kernel against a
// razud-host started on a free loopback port, next to the same 1,000 fetch requests sent as raw
// round trips (header and request written as two blocks, header and reply read as two) to the
// same host on a connection of its own. The ratio is what the kernel adds per round trip: spy
// lookup, handle look-ups, link and buffer lock, request building, status block and row copies.
// Until the host answers relational requests the benchmark says so, measures the same against a
// scripted loopback peer instead, and exits with 0.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback.h"
#include "platform/testing/child_process.h"
#include "razud32/relational.h"
#include "relational/request.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "wire/compression.h"
#include "wire/frame.h"

namespace {

using namespace razud::bench;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000;
constexpr int kRounds = 5;

std::string binaryDirectory() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

uint16_t freePort() {
  uint16_t port = 0;
  int fd = listenLoopback(&port);
  closeSocket(fd);
  return port;
}

// razud-host serving the sample database of dir on port; stopped when the object goes.
class Host {
 public:
  Host(const std::string& dir, uint16_t port) {
    std::string exe = binaryDirectory() + "/razud-host";
    std::string sample = "'" + exe + "' --sample '" + dir + "' > /dev/null 2>&1";
    if (std::system(sample.c_str()) != 0) return;
    // The host logs every connection to standard error: keep the figures readable.
    razud::testing::ChildSetup setup;
    setup.error = razud::testing::Stream::kNull;
    if (!host_.run({exe, "--data", dir, "--port", std::to_string(port), "--address", "127.0.0.1"}, setup))
      return;
    for (int i = 0; i < 250; ++i) {
      int fd = connectLoopback(port);
      if (fd >= 0) {
        closeSocket(fd);
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Host() {
    if (host_.signal(razud::testing::Signal::kTerminate)) host_.wait();
  }
  bool ready() const { return ready_; }

 private:
  razud::testing::Child host_;
  bool ready_ = false;
};

// One framed exchange over a raw socket; a compressed reply is expanded.
bool exchange(int fd, uint16_t wireCode, const uint8_t* request, size_t length,
              std::vector<uint8_t>& reply, size_t* replyLength) {
  razud::wire::MessageHeader h;
  h.dataLength = static_cast<uint32_t>(length);
  h.fixed = 1;
  h.wireCode = wireCode;
  uint8_t header[12];
  razud::wire::encodeHeader(h, header);
  if (!writeAll(fd, header, sizeof header) || !writeAll(fd, request, length)) return false;
  if (!readAll(fd, header, sizeof header)) return false;
  uint32_t n = razud::loadLe32(header);
  if (n > reply.size()) return false;
  if ((razud::loadLe16(header + 6) & 1) == 0) {
    *replyLength = n;
    return readAll(fd, reply.data(), n);
  }
  thread_local std::vector<uint8_t> packed(65536);
  if (!readAll(fd, packed.data(), n)) return false;
  auto expanded = razud::wire::expand(packed.data(), n, reply.data(), reply.size());
  if (!expanded) return false;
  *replyLength = *expanded;
  return true;
}

int32_t replyCode(const std::vector<uint8_t>& reply, size_t n) {
  return n >= 92 ? static_cast<int32_t>(razud::loadLe32(reply.data())) : -1;
}

// Raw round trips: connect, open a cursor and select ORDERS as the kernel would, then rows fetch
// requests. Microseconds per round trip (best of the rounds), 0 on failure.
double rawFetches(uint16_t port) {
  int fd = connectLoopback(port);
  if (fd < 0) return 0;
  uint8_t greeting[12] = {};
  razud::storeLe16(greeting + 8, 1);
  uint8_t answer[24];
  std::vector<uint8_t> request(65536), reply(65536);
  size_t n = 0;
  double best = 0;
  auto fail = [&] {
    closeSocket(fd);
    return 0.0;
  };
  if (!writeAll(fd, greeting, sizeof greeting) || !readAll(fd, answer, sizeof answer)) return fail();
  razud::relational::FieldRequest connect(request.data(), 0, 4);
  connect.text("SALES").text("READ").text("").text("READER");  // the sample's reading password
  if (!exchange(fd, razud::wire::kWireQeConnect, request.data(), connect.length(), reply, &n) ||
      replyCode(reply, n) != 0 || n < 96) {
    return fail();
  }
  const uint32_t connection = razud::loadLe32(reply.data() + 92);
  razud::relational::RawRequest open(request.data(), 4);
  open.prefix32(0, connection).options("");
  if (!exchange(fd, razud::wire::kWireQeOpenCursor, request.data(), open.length(), reply, &n) ||
      replyCode(reply, n) != 0 || n < 96) {
    return fail();
  }
  const uint32_t cursor = razud::loadLe32(reply.data() + 92);
  for (int round = 0; round < kRounds; ++round) {
    razud::relational::FieldRequest select(request.data(), 4, 4);
    select.prefix32(0, cursor).text("").text("ORDERS").text("*").text("");
    if (!exchange(fd, razud::wire::kWireQeSelect, request.data(), select.length(), reply, &n) ||
        replyCode(reply, n) != 0) {
      return fail();
    }
    razud::relational::RawRequest fetch(request.data(), 8);
    fetch.prefix32(0, cursor).prefix32(4, 1).options("NEXT");
    const size_t length = fetch.length();
    std::vector<uint8_t> fixed(request.begin(), request.begin() + static_cast<long>(length));
    auto start = Clock::now();
    for (int i = 0; i < kRows; ++i) {
      if (!exchange(fd, razud::wire::kWireQeFetch, fixed.data(), length, reply, &n) ||
          replyCode(reply, n) != 0) {
        return fail();
      }
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRows;
    if (best == 0 || us < best) best = us;
  }
  closeSocket(fd);
  return best;
}

// The same through the kernel; 0 with *why set when the host has no relational layer.
double kernelFetches(const std::string& dataSources, const char* options, int32_t* why) {
  RzQeStatus status{};
  int32_t connection = 0, cursor = 0;
  *why = static_cast<int32_t>(qeconnect(dataSources.c_str(), options, &status, "", "", &connection));
  if (*why != 0) return 0;
  *why = static_cast<int32_t>(qeopencursor(connection, "", &status, &cursor));
  double best = 0;
  std::vector<uint8_t> row(65536);
  for (int round = 0; round < kRounds && *why == 0; ++round) {
    *why = static_cast<int32_t>(qeselect(cursor, "", &status, "ORDERS", "*", ""));
    if (*why != 0) break;
    auto start = Clock::now();
    for (int i = 0; i < kRows; ++i) {
      *why = static_cast<int32_t>(qefetch(cursor, "NEXT", &status, 1, row.data()));
      if (*why != 0 || status.count != 1) {
        if (*why == 0) *why = -1;
        break;
      }
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRows;
    if (*why == 0 && (best == 0 || us < best)) best = us;
  }
  qedisconnect(connection, "", &status);
  return *why == 0 ? best : 0;
}

// Until the host has its relational layer: a loopback peer that answers like one (greeting,
// server status block, host information, connect id, and one 46-byte row per fetch), so that the
// kernel's share of a round trip can be measured beside a raw round trip of the same sizes.
constexpr size_t kPeerRow = 46;

class ScriptedPeer {
 public:
  ScriptedPeer() {
    listen_ = listenLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    thread_.join();
    closeSocket(listen_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    for (int session = 0; session < 2; ++session) {
      int fd = acceptNoDelay(listen_);
      if (fd < 0) return;
      uint8_t header[12];
      if (session == 0) {  // the kernel's link: greeting and status block first
        uint8_t answer[24] = {};
        razud::storeLe16(answer + 8, 1);
        uint8_t* status = answer + 12;
        razud::storeLe16(status, 1);
        razud::storeLe16(status + 4, 30312);
        razud::storeLe16(status + 6, 1);
        razud::storeLe16(status + 8, port_);
        if (!readAll(fd, header, 12) || !writeAll(fd, answer, sizeof answer)) break;
      }
      std::vector<uint8_t> data(65536), reply(92 + kPeerRow, 'r');
      while (readAll(fd, header, sizeof header)) {
        uint32_t n = razud::loadLe32(header);
        uint16_t wire = razud::loadLe16(header + 10);
        if (n > data.size() || (n > 0 && !readAll(fd, data.data(), n))) break;
        size_t length = 92 + kPeerRow;
        std::memset(reply.data(), 0, 92);
        if (wire < 4000) {
          length = 42;  // the host information request: a status area alone
        } else if (wire == razud::wire::kWireQeFetch) {
          razud::storeLe32(reply.data() + 12, 1);
          razud::storeLe32(reply.data() + 16, kPeerRow);
        } else {
          razud::storeLe32(reply.data() + 16, 4);
          razud::storeLe32(reply.data() + 48, kPeerRow);
          razud::storeLe32(reply.data() + 92, 9);
          length = 96;
        }
        razud::storeLe32(header, static_cast<uint32_t>(length));
        razud::storeLe16(header + 6, 0);
        if (!writeAll(fd, header, 12) || !writeAll(fd, reply.data(), length)) break;
      }
      closeSocket(fd);
    }
  }
  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Kernel fetches and raw round trips against the scripted peer: microseconds per round trip.
void scriptedComparison(const std::string& dir) {
  ScriptedPeer peer;
  std::string ini = dir + "/PEER.INI";
  std::ofstream(ini) << "[DataSources]\nP=1\n[DataSource P]\nDictionary=D\n[Dictionary D]\n"
                        "FileSpec=SALES\nServer=peer\n[Server PEER]\nProtocol=TCPSockets\n"
                        "Host=127.0.0.1\nPort=" << peer.port() << "\n";
  int32_t why = 0;
  double kernel = kernelFetches(ini, "", &why);
  // The raw side: the same fetch request and reply sizes on a connection of its own.
  double raw = 0;
  int fd = connectLoopback(peer.port());
  if (fd >= 0) {
    std::vector<uint8_t> request(16), reply(65536);
    razud::relational::RawRequest r(request.data(), 8);
    r.prefix32(0, 9).prefix32(4, 1).options("NEXT");
    size_t n = 0;
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      for (int i = 0; i < kRows; ++i) {
        if (!exchange(fd, razud::wire::kWireQeFetch, request.data(), r.length(), reply, &n)) break;
      }
      double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kRows;
      if (raw == 0 || us < raw) raw = us;
    }
    closeSocket(fd);
  }
  std::printf("against a scripted loopback peer instead (%d fetches of one %zu-byte row, best of %d):\n",
              kRows, kPeerRow, kRounds);
  std::printf("  kernel qefetch     %8.2f us per round trip\n", kernel);
  std::printf("  raw round trip     %8.2f us per round trip\n", raw);
  if (kernel > 0 && raw > 0) std::printf("  ratio              %8.2f (goal: at most 1.30)\n", kernel / raw);
}

}  // namespace

int main() {
  char dirTemplate[] = "/tmp/razud_qefetch_XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) return 1;
  const std::string dir = dirTemplate;
  const uint16_t port = freePort();
  int rc = 0;
  {
    Host host(dir, port);
    if (!host.ready()) {
      std::printf("qefetch_bench: razud-host did not start\n");
      rc = 1;
    } else {
      // The sample data source file names port 7000: point it at this host.
      std::string ini = dir + "/DQ.INI";
      std::ifstream in(ini);
      std::stringstream text;
      text << in.rdbuf();
      std::string contents = text.str();
      size_t at = contents.find("Port=7000");
      if (at != std::string::npos) contents.replace(at, 9, "Port=" + std::to_string(port));
      std::ofstream(ini, std::ios::trunc) << contents;

      int32_t why = 0;
      double kernel = kernelFetches(ini, "REMOTEENV=SALESQ", &why);
      if (kernel == 0) {
        std::printf("qefetch_bench: host has no relational layer (qefetch route stopped with %d)\n", why);
        scriptedComparison(dir);
      } else {
        double raw = rawFetches(port);
        std::printf("qefetch of %d ORDERS rows, one per call (best of %d rounds)\n", kRows, kRounds);
        std::printf("  kernel qefetch     %8.2f us per round trip\n", kernel);
        std::printf("  raw round trip     %8.2f us per round trip\n", raw);
        if (raw > 0) std::printf("  ratio              %8.2f (goal: at most 1.30)\n", kernel / raw);
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
