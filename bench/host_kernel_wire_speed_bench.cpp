// razud-host at the wire's speed, in one run: keyed reads (GetDBRec mode 7 of CUSTOMERS by key,
// sample database, this process's razud-host over loopback) at 1, 8, 32 and 64 clients, each
// next to its anchors measured in the same run: a raw loopback ping-pong of the same sizes and,
// when PostgreSQL is installed, `pgbench -S -M prepared` against a server this benchmark starts
// in a temporary directory. Up to 8 clients read through the kernel (ra_GetDBRec, one link
// each; the kernel holds 10 links); 32 and 64 clients send the kernel's request bytes
// themselves, one process holding them all. Prints one table of calls per second and ratios.
// A second table takes one client's keyed reads against razud-host run as a process of its own,
// next to a raw echo server process answering the same sizes: the server's CPU per round trip
// (from /proc) and, when strace is installed, its system calls per round trip. A third part opens
// 1,000 connections to that razud-host (idle, then each with SALES open) and reads its resident
// size before, with them and after they closed.
//   host_kernel_wire_speed_bench [SECONDS_PER_POINT]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/loopback.h"
#include "host/common/logger.h"
#include "host/host_config.h"
#include "host/request_handler.h"
#include "host/server/server.h"
#include "host/store/tools.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "wire/compression.h"
#include "wire/frame.h"
#include "platform/testing/test_system.h"

namespace {

using namespace razud::bench;
using Clock = std::chrono::steady_clock;

constexpr int kCustomers = 1000;
// 212 bytes: a fixed part of 202, then "@;" at offset 202 and the 8-byte key at 204, the offsets
// the wire clients write to. The raw anchors send and answer the same sizes, so changing the
// request layout means changing this too.
constexpr size_t kRequestSize = 202 + 2 + 8;
constexpr size_t kReplySize = 42 + 58;
// Set at most once, by main before any thread starts, and only read after that. It is also the
// length of a pgbench run, rounded to whole seconds.
double gSeconds = 2.0;

// Runs body(i, stop) on n threads for gSeconds; answers the calls per second of all together.
template <typename Body>
double together(int n, Body body) {
  std::atomic<bool> stop{false};
  // Each thread writes only its own slot, once, when its body returns. The slots are read after
  // the joins, so they need no lock.
  std::vector<uint64_t> calls(static_cast<size_t>(n), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] { calls[static_cast<size_t>(i)] = body(i, stop); });
  // Timing runs from the start of the threads to the last join. Calls finished after stop is set
  // are therefore matched by the time they took, and the connection set-up inside body counts as
  // well.
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(gSeconds));
  stop.store(true);
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  uint64_t total = 0;
  for (uint64_t c : calls) {
    // A client without a single call means a failure, so the whole point becomes 0 rather than a
    // rate that quietly covers fewer clients.
    if (c == 0) return 0;
    total += c;
  }
  return static_cast<double>(total) / seconds;
}

// The raw anchor: a peer per client answering each header + request with one header + reply.
double rawRate(int n) {
  return together(n, [](int, std::atomic<bool>& stop) -> uint64_t {
    uint16_t port = 0;
    // The listener exists before the peer thread starts, so the connect below can't arrive too
    // early; it waits in the queue until the peer accepts it.
    int listener = listenLoopback(&port);
    std::thread peer([listener] {
      int fd = acceptNoDelay(listener);
      std::vector<uint8_t> in(kRequestSize), out(12 + kReplySize, 'R');
      uint8_t header[12];
      // The peer has no stop flag. It leaves the loop when a read fails, which happens once the
      // client closes its end. The length read from the header fits the buffer because the client
      // below sends frames of exactly kRequestSize.
      while (readAll(fd, header, 12) && readAll(fd, in.data(), razud::loadLe32(header))) {
        razud::storeLe32(out.data(), kReplySize);
        if (!writeAll(fd, out.data(), out.size())) break;
      }
      closeSocket(fd);
    });
    int fd = connectLoopback(port);
    std::vector<uint8_t> frame(12 + kRequestSize, ' '), reply(12 + kReplySize);
    razud::storeLe32(frame.data(), kRequestSize);
    uint64_t calls = 0;
    // stop is looked at only between round trips, so a started one is completed and counted.
    while (!stop.load() && writeAll(fd, frame.data(), frame.size()) &&
           readAll(fd, reply.data(), reply.size()))
      ++calls;
    // The close must come before the join: it is what ends the peer's blocking read.
    closeSocket(fd);
    peer.join();
    closeSocket(listener);
    return calls;
  });
}

// Keyed reads through the kernel, one link per client.
double kernelRate(int n, uint16_t port) {
  return together(n, [port](int i, std::atomic<bool>& stop) -> uint64_t {
    RzServerDescription d{};
    d.protocol = RZ_PROTOCOL_TCP;
    std::snprintf(d.host, sizeof d.host, "127.0.0.1");
    std::snprintf(d.port, sizeof d.port, "%u", port);
    RzLink link{-1, 0};
    if (na_OpenServer(&d, &link) != 0) return 0;
    char base[] = "  SALES;";
    const int16_t openMode = 5, keyed = 7;
    int16_t status[21] = {};
    uint64_t calls = 0;
    // When the database doesn't open, calls stays 0 and the link is still closed below; together
    // then reports 0 for the point.
    if (ra_OpenDB(&link, base, "READER;", &openMode, status) == 0 && status[0] == 0) {
      uint8_t record[4096];
      const uint16_t keyLength = 8;
      // Clients start at different places in the key sequence, so they don't read the same record
      // in step: client 0 begins with C0000001, client 1 with k = 101, which is 40097 % 1000 + 1,
      // or C0000098.
      for (int k = i * 101; !stop.load(); ++k) {
        char key[16];
        std::snprintf(key, sizeof key, "C%07d", (k * 397) % kCustomers + 1);
        if (ra_GetDBRec(&link, base, "CUSTOMERS;", &keyed, status, "@;", record, &keyLength,
                        key) != 0 ||
            status[0] != 0)
          return 0;
        ++calls;
      }
    }
    int32_t reserved = 0;
    na_CloseServer(link.index, &reserved);
    return calls;
  });
}

// Sends one request and waits for its reply on an open connection, leaving the plain reply bytes
// in reply. False means a socket failure or data that would not expand; the status inside the
// reply is for the caller to check. The descriptor stays open either way.
bool exchange(int fd, uint16_t code, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  std::vector<uint8_t> frame(12 + request.size());
  razud::wire::MessageHeader h;
  h.dataLength = static_cast<uint32_t>(request.size());
  h.fixed = 1;
  h.wireCode = code;
  razud::wire::encodeHeader(h, frame.data());
  std::memcpy(frame.data() + 12, request.data(), request.size());
  uint8_t header[12];
  if (!writeAll(fd, frame.data(), frame.size()) || !readAll(fd, header, 12)) return false;
  // The first four header bytes hold the length of the data as sent, so for a compressed reply
  // this is the compressed size.
  uint32_t n = razud::loadLe32(header);
  std::vector<uint8_t> data(n);
  if (!readAll(fd, data.data(), n)) return false;
  // Bit 0 of the 16-bit value at offset 6 marks compressed data. When it is clear the bytes are
  // the reply itself.
  if ((razud::loadLe16(header + 6) & 1) == 0) {
    reply = data;
    return true;
  }
  // The expanded size isn't known beforehand, so the buffer starts at 65535 bytes and is cut to
  // the size expand answers.
  reply.assign(65535, 0);
  auto e = razud::wire::expand(data.data(), n, reply.data(), reply.size());
  if (!e) return false;
  reply.resize(*e);
  return true;
}

// Keyed reads by clients that send the kernel's request bytes themselves.
double wireRate(int n, uint16_t port) {
  return together(n, [port](int i, std::atomic<bool>& stop) -> uint64_t {
    int fd = connectLoopback(port);
    // The greeting is 12 bytes with a 1 at offset 8, and the host answers with 24 bytes. They have
    // to be read here, or exchange would take them for the header of the first reply.
    uint8_t greeting[12] = {}, answer[24];
    razud::storeLe16(greeting + 8, 1);
    if (fd < 0 || !writeAll(fd, greeting, 12) || !readAll(fd, answer, 24)) return 0;
    // Fields sit at fixed offsets in a blank-filled request: the database at 2, the password
    // field's text at 128 and the mode at 136, the same 5 that kernelRate passes. 136 plus 2 gives
    // the size of 138.
    std::vector<uint8_t> open(138, ' '), reply;
    std::memcpy(open.data() + 2, "SALES;", 6);
    std::memcpy(open.data() + 128, "READER;", 7);
    razud::storeLe16(open.data() + 136, 5);
    uint64_t calls = 0;
    if (exchange(fd, razud::wire::kWireOpenDB, open, reply) && razud::loadLe16(reply.data()) == 0) {
      // The request is built once; after that only the eight key bytes change, which keeps the
      // client's own work per call small.
      std::vector<uint8_t> r(kRequestSize, ' ');
      // Bytes 42 and 43 of the open's reply go to the front of every read on this connection, so
      // the open has to succeed before the request can be built.
      r[0] = reply[42];
      r[1] = reply[43];
      std::memcpy(r.data() + 2, "SALES;", 6);
      std::memcpy(r.data() + 128, "CUSTOMERS;", 10);
      // Mode 7 comes first; 2 and 8 are the lengths of "@;" and of the key. Five 16-bit values
      // from offset 192 end at 202, exactly where "@;" begins.
      int16_t fields[5] = {7, 2, 8, 1, 0};
      for (int f = 0; f < 5; ++f) razud::storeLe16(r.data() + 192 + 2 * f, static_cast<uint16_t>(fields[f]));
      std::memcpy(r.data() + 202, "@;", 2);
      for (int k = i * 101; !stop.load(); ++k) {
        char key[16];
        std::snprintf(key, sizeof key, "C%07d", (k * 397) % kCustomers + 1);
        // Copies the 8 characters without their terminator, filling the request to its last byte.
        std::memcpy(r.data() + 204, key, 8);
        if (!exchange(fd, razud::wire::kWireGetDBRec, r, reply) || razud::loadLe16(reply.data()) != 0)
          return 0;
        ++calls;
      }
    }
    closeSocket(fd);
    return calls;
  });
}

// Answers what the command wrote to standard output, after it has ended. The exit status is
// dropped and a command that can't be started gives an empty string, so callers judge success by
// the text alone.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// A PostgreSQL server of its own in a temporary directory, for the pgbench anchor.
class Postgres {
 public:
  Postgres() {
    // sort -V orders by version number, so 16 comes after 9 and the last line is the newest
    // installation. The line ending is stripped below because the path is used as a prefix.
    std::string bin = run("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1");
    while (!bin.empty() && (bin.back() == '\n')) bin.pop_back();
    if (bin.empty() || !std::filesystem::exists(bin + "/initdb") ||
        run("command -v pgbench").empty()) {
      why_ = "PostgreSQL (initdb, pg_ctl, pgbench) is not installed";
      return;
    }
    char pattern[] = "/tmp/razud_bench_pg_XXXXXX";
    if (!::mkdtemp(pattern)) return;
    dir_ = pattern;
    // As root the server runs as an unprivileged user.
    as_ = razud::testing::runningAsSuperuser() ? "runuser -u nobody -- " : "";
    // mkdtemp makes the directory accessible to its owner only, so it must be handed to the user
    // the server runs as, or initdb could not write there.
    if (!as_.empty()) run("chown nobody " + dir_);
    // Derives the port from the process id so that runs side by side rarely collide: process 45678
    // gets 25678, and the range is 20000 to 39999.
    port_ = 20000 + static_cast<int>(razud::testing::currentProcessId() % 20000);
    ctl_ = bin + "/pg_ctl";
    // The steps are chained, so a failed initdb skips the start. The -w option makes pg_ctl wait
    // until the server is up, which the pgbench set-up below relies on.
    bool ok = std::system((as_ + bin + "/initdb -D " + dir_ + "/data -A trust -U bench >/dev/null 2>&1").c_str()) == 0 &&
              std::system((as_ + ctl_ + " -D " + dir_ + "/data -l " + dir_ + "/log -w -o \"-p " +
                           std::to_string(port_) + " -c listen_addresses=127.0.0.1 -k " + dir_ +
                           " -c max_connections=100\" start >/dev/null 2>&1").c_str()) == 0;
    // Recorded before the pgbench tables are made, so the destructor stops the server even when
    // that later step fails.
    started_ = ok;
    ok = ok && std::system((as_ + "pgbench -i -s 1 -h 127.0.0.1 -p " + std::to_string(port_) +
                            " -U bench postgres >/dev/null 2>&1").c_str()) == 0;
    if (!ok) why_ = "PostgreSQL did not start (see " + dir_ + "/log)";
    ready_ = ok;
  }
  ~Postgres() {
    if (started_) std::system((as_ + ctl_ + " -D " + dir_ + "/data -m fast -w stop >/dev/null 2>&1").c_str());
    // After a failure the directory is kept, because why() directs the reader to the log inside
    // it.
    if (!dir_.empty() && ready_) std::filesystem::remove_all(dir_);
  }
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  // Runs pgbench for one point and takes the number after "tps = ", whose 6 characters are
  // skipped. Worker threads are capped at 16, so 64 clients share 16. Output without that text
  // gives 0, which main shows as a dash.
  double tps(int clients) {
    std::string out = run(as_ + "pgbench -S -M prepared -n -c " + std::to_string(clients) + " -j " +
                          std::to_string(std::min(clients, 16)) + " -T " +
                          std::to_string(static_cast<int>(gSeconds + 0.5)) + " -h 127.0.0.1 -p " +
                          std::to_string(port_) + " -U bench postgres");
    size_t at = out.find("tps = ");
    return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 6);
  }

 private:
  std::string dir_, as_, ctl_, why_;
  int port_ = 0;
  bool started_ = false, ready_ = false;
};

// The echo server of the CPU anchor, run as this program with --echo: prints its process id and
// port, answers one connection's frames with frames of kReplySize and exits.
int echoServer() {
  uint16_t port = 0;
  int listener = listenLoopback(&port);
  std::printf("%ld %u\n", static_cast<long>(::getpid()), port);
  // Standard output is a file here and therefore fully buffered. Without the flush, serverCosts
  // would find the file empty while this process waits for its connection.
  std::fflush(stdout);
  int fd = acceptNoDelay(listener);
  // The 'R' filling also covers the header bytes behind the length. The two at offset 6 read as
  // 0x5252, whose bit 0 is clear, so exchange takes the reply as uncompressed.
  std::vector<uint8_t> in(65536), out(12 + kReplySize, 'R');
  uint8_t header[12];
  razud::storeLe32(out.data(), kReplySize);
  while (readAll(fd, header, 12)) {
    uint32_t n = razud::loadLe32(header);
    // A frame longer than the 65536-byte buffer ends the connection instead of overrunning it.
    if (n > in.size() || !readAll(fd, in.data(), n) || !writeAll(fd, out.data(), out.size())) break;
  }
  closeSocket(fd);
  return 0;
}

// Ticks of user and system CPU a process has used (/proc/PID/stat fields 14 and 15).
double cpuSeconds(long pid) {
  std::string stat = run("cat /proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last closing one.
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::vector<std::string> fields;
  // Skips the parenthesis and the blank, so fields[0] is field 3 of the file; fields 14 and 15 are
  // then fields[11] and fields[12]. With 100 ticks a second, 150 and 50 ticks give 2.0 seconds.
  size_t at = paren + 2;
  while (at < stat.size()) {
    size_t end = stat.find(' ', at);
    fields.push_back(stat.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (fields.size() < 13) return 0;
  double ticks = std::atof(run("getconf CLK_TCK").c_str());
  if (ticks <= 0) ticks = 100;
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

// One client's round trips against a server process: CPU seconds of the server per round trip
// and, with strace, its system calls per round trip.
struct ServerCost {
  double cpuUs = 0;
  // Negative means not measured, which is different from a count of 0: serverCosts then prints a
  // dash and reports the figure as skipped.
  double syscalls = -1;
  std::string calls;  // the counts by system call
};

// With strace present the client runs twice, first a quarter of the calls under the tracer for the
// counts, then all of them untraced for the CPU time. Both runs use the same client and its one
// connection, so the server must keep serving after the tracer leaves. A failed client run yields
// a default ServerCost, whose cpuUs of 0 callers read as no result.
template <typename Client>
ServerCost measureServer(long pid, Client&& client, int calls) {
  ServerCost cost;
  bool traced = !run("command -v strace").empty();
  std::string traceFile = "/tmp/razud_bench_strace_" + std::to_string(pid);
  if (traced) {
    // strace runs in the background and the shell stores its process id, the only handle left for
    // stopping it later.
    std::system(("strace -c -f -p " + std::to_string(pid) + " -o " + traceFile +
                 " >/dev/null 2>&1 & echo $! > " + traceFile + ".pid").c_str());
    // Gives strace time to attach; calls made before that would be missing from the counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // CPU without the tracer: a separate run of the same calls.
  if (!traced) {
    double before = cpuSeconds(pid);
    if (!client(calls)) return {};
    // CPU time moves in whole ticks, so many calls are needed for a fine figure: at 100 ticks a
    // second one tick over 40,000 calls is 0.25 us per round trip.
    cost.cpuUs = (cpuSeconds(pid) - before) * 1e6 / calls;
    return cost;
  }
  if (!client(calls / 4)) return {};
  // An interrupt makes strace detach and write its summary while the server goes on running. The
  // pause lets the file be completed before it is read.
  run("kill -INT $(cat " + traceFile + ".pid); sleep 0.5");
  std::string table = run("cat " + traceFile);
  size_t total = table.rfind("total");
  if (total != std::string::npos) {
    // "100.00 s usecs calls errors total": the calls column is the fourth number.
    size_t line = table.rfind('\n', total);
    std::string row = table.substr(line + 1, total - line - 1);
    double numbers[4] = {};
    int n = std::sscanf(row.c_str(), "%lf %lf %lf %lf", &numbers[0], &numbers[1], &numbers[2],
                        &numbers[3]);
    // A row with only three numbers has its count in the third. The divisor is the traced share of
    // the calls: 50,000 system calls over 10,000 round trips give 5.00.
    if (n >= 3) cost.syscalls = (n == 4 ? numbers[3] : numbers[2]) / (calls / 4);
  }
  // The busiest calls, as strace counted them.
  size_t from = table.find("------");
  if (from != std::string::npos) {
    // The table's rows lie between two dashed rules: reading starts on the line after the first
    // and stops at the second, or after 12 rows.
    size_t start = table.find('\n', from) + 1;
    for (int i = 0; i < 12 && start < table.size(); ++i) {
      size_t end = table.find('\n', start);
      std::string row = table.substr(start, end - start);
      if (row.find("-----") != std::string::npos) break;
      char name[64];
      double a, b, c, d;
      // The errors column is blank for calls that never failed. The first pattern skips a filled
      // one; on a row without it the name is swallowed by the skip, only four values match, and
      // the second pattern takes over. Calls seen less than once in two round trips are left out.
      if (std::sscanf(row.c_str(), "%lf %lf %lf %lf %*s %63s", &a, &b, &c, &d, name) == 5 ||
          std::sscanf(row.c_str(), "%lf %lf %lf %lf %63s", &a, &b, &c, &d, name) == 5)
        if (d / (calls / 4) >= 0.5)
          cost.calls += std::string(cost.calls.empty() ? "" : ", ") + name + " " +
                      std::to_string(static_cast<int>(d / (calls / 4) + 0.05));
      start = end + 1;
    }
  }
  std::filesystem::remove(traceFile);
  std::filesystem::remove(traceFile + ".pid");
  // The tracer stops the server at each system call and would inflate its CPU time, hence a fresh
  // run once it is gone.
  double before = cpuSeconds(pid);
  if (!client(calls)) return {};
  cost.cpuUs = (cpuSeconds(pid) - before) * 1e6 / calls;
  return cost;
}

// Keyed reads (or, with raw, frames of the same sizes) by one wire client on an open connection.
class WireClient {
 public:
  WireClient(uint16_t port, bool raw) : raw_(raw) {
    fd_ = connectLoopback(port);
    // The echo server understands nothing but frames, so a raw client sends no greeting and opens
    // no database.
    if (fd_ < 0 || raw) return;
    uint8_t greeting[12] = {}, answer[24];
    razud::storeLe16(greeting + 8, 1);
    std::vector<uint8_t> open(138, ' '), reply;
    std::memcpy(open.data() + 2, "SALES;", 6);
    std::memcpy(open.data() + 128, "READER;", 7);
    razud::storeLe16(open.data() + 136, 5);
    if (!writeAll(fd_, greeting, 12) || !readAll(fd_, answer, 24) ||
        !exchange(fd_, razud::wire::kWireOpenDB, open, reply) || razud::loadLe16(reply.data()) != 0) {
      closeSocket(fd_);
      // A negative descriptor is the mark of a failed set-up: operator() then answers false at
      // once and the destructor has nothing to close.
      fd_ = -1;
      return;
    }
    base_[0] = reply[42];
    base_[1] = reply[43];
  }
  ~WireClient() {
    if (fd_ >= 0) closeSocket(fd_);
  }
  bool operator()(int calls) {
    if (fd_ < 0) return false;
    std::vector<uint8_t> r(kRequestSize, ' '), reply;
    r[0] = base_[0];
    r[1] = base_[1];
    std::memcpy(r.data() + 2, "SALES;", 6);
    std::memcpy(r.data() + 128, "CUSTOMERS;", 10);
    int16_t fields[5] = {7, 2, 8, 1, 0};
    for (int f = 0; f < 5; ++f) razud::storeLe16(r.data() + 192 + 2 * f, static_cast<uint16_t>(fields[f]));
    std::memcpy(r.data() + 202, "@;", 2);
    // Each call restarts the key sequence at k = 0, so the traced and the timed run begin with the
    // same keys.
    for (int k = 0; k < calls; ++k) {
      char key[16];
      std::snprintf(key, sizeof key, "C%07d", (k * 397) % kCustomers + 1);
      std::memcpy(r.data() + 204, key, 8);
      if (!exchange(fd_, razud::wire::kWireGetDBRec, r, reply)) return false;
      // The echo server's reply is all 'R' and holds no status; read as one it would be nonzero
      // and count as a failure, so raw clients skip the test.
      if (!raw_ && razud::loadLe16(reply.data()) != 0) return false;
    }
    return true;
  }

 private:
  bool raw_;
  // Owned by this object and closed in the destructor. A copy would close the same descriptor
  // twice; measureServer takes the client by reference and makes none.
  int fd_ = -1;
  uint8_t base_[2] = {};
};

long residentKiB(long pid) {
  std::string status = run("grep VmRSS /proc/" + std::to_string(pid) + "/status");
  // Takes the first run of digits in the VmRSS line, a size in KiB. When the process has gone the
  // text is empty and the answer is 0.
  size_t at = status.find_first_of("0123456789");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at);
}

// Opens n connections (each opening SALES when asked), reads the host's resident size, closes
// them and reads it again once the host has seen them end.
void connectionMemory(long pid, uint16_t port, int n, bool openSales) {
  // Makes one session, greeted and, if asked, with SALES open. The descriptor goes into fds only
  // when the session succeeded and is to be kept; otherwise it is closed here.
  auto connectOne = [&](bool keep, std::vector<int>* fds) {
    int fd = connectLoopback(port);
    uint8_t greeting[12] = {}, answer[24];
    razud::storeLe16(greeting + 8, 1);
    if (fd < 0) return false;
    bool ok = writeAll(fd, greeting, 12) && readAll(fd, answer, 24);
    if (ok && openSales) {
      std::vector<uint8_t> open(138, ' '), reply;
      std::memcpy(open.data() + 2, "SALES;", 6);
      std::memcpy(open.data() + 128, "READER;", 7);
      razud::storeLe16(open.data() + 136, 5);
      ok = exchange(fd, razud::wire::kWireOpenDB, open, reply) && razud::loadLe16(reply.data()) == 0;
    }
    if (ok && keep) {
      fds->push_back(fd);
    } else {
      closeSocket(fd);
    }
    return ok;
  };
  std::vector<int> fds;
  connectOne(false, &fds);  // the first session pages in code and data every session uses
  // Lets the trial session end and its memory be given back before the starting size is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long before = residentKiB(pid);
  for (int i = 0; i < n; ++i)
    if (!connectOne(true, &fds)) break;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long with = residentKiB(pid);
  for (int fd : fds) closeSocket(fd);
  // Sessions end as they see their connection close; the host gives memory back once a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  long after = residentKiB(pid);
  // Opening stops at the first failure, for instance at the limit on open files, so the growth is
  // divided by the connections really held. From 20,000 to 84,000 KiB with 1,000 open makes 64.0
  // KiB each.
  size_t opened = fds.size();
  double each = opened ? static_cast<double>(with - before) / static_cast<double>(opened) : 0.0;
  double ratio = before > 0 ? static_cast<double>(after) / static_cast<double>(before) : 0.0;
  std::printf("%-22s %8zu %10ld KiB %10ld KiB %9.1f KiB %10ld KiB %8.2f\n",
              openSales ? "with SALES open" : "idle, no database", opened, before, with, each,
              after, ratio);
  std::string kind = openSales ? "with SALES open" : "idle, no database";
  char anchor[64];
  std::snprintf(anchor, sizeof anchor, "%zu connections", opened);
  reportFigure("resident KiB per connection, " + kind, anchor, each, Goal::kAtMost,
               openSales ? 160 : 64, "%.1f");
  std::snprintf(anchor, sizeof anchor, "resident before: %ld KiB", before);
  reportFigure("resident after they closed x before, " + kind, anchor, ratio, Goal::kAtMost, 1.1);
}

// The processes of the CPU table: this program as the echo server, and razud-host.
void serverCosts(const char* self, const std::string& dir) {
  std::system((std::string(self) + " --echo > " + dir + "/echo.txt 2>/dev/null &").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string echoLine = run("cat " + dir + "/echo.txt");
  // Both stay 0 when the echo server printed nothing; the raw row then shows zeros and the ratio
  // is reported as skipped.
  long echoPid = 0;
  unsigned echoPort = 0;
  std::sscanf(echoLine.c_str(), "%ld %u", &echoPid, &echoPort);
  ServerCost raw;
  if (echoPid > 0) {
    // The client closes its connection at the end of this block, which ends the echo server's loop
    // and with it that process.
    WireClient client(static_cast<uint16_t>(echoPort), true);
    raw = measureServer(echoPid, client, 40000);
  }
  std::string host = RAZUD_HOST_BINARY;
  std::string log = dir + "/host.log";
  std::string settings = dir + "/razud-host.ini";
  if (FILE* f = std::fopen(settings.c_str(), "w")) {
    // The limit leaves room for the 1,000 connections that connectionMemory holds at once.
    std::fprintf(f, "[Server]\nMaxConnections=1100\nReservedConnections=0\nNewSessionIdleSeconds=600\n");
    std::fclose(f);
  }
  // The shell writes its own process id and then becomes the host through exec, which keeps the
  // id, so host.pid names the host itself. ulimit comes first because the new program inherits the
  // limit.
  std::system(("sh -c 'ulimit -n 4096 2>/dev/null; echo $$ > " + dir + "/host.pid; exec " + host +
               " --config " + settings + " --data " + dir + " --port 0 2> " + log + "' &").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  long hostPid = std::atol(run("cat " + dir + "/host.pid").c_str());
  std::string logText = run("cat " + log);
  // The host was started with port 0, so its real port is known only from its log. The text
  // searched for is 23 characters long, and the number follows directly.
  size_t at = logText.find("listening on 127.0.0.1:");
  ServerCost keyed;
  uint16_t hostPort = at != std::string::npos ? static_cast<uint16_t>(std::atoi(logText.c_str() + at + 23)) : 0;
  if (hostPid > 0 && hostPort != 0) {
    WireClient client(hostPort, false);
    keyed = measureServer(hostPid, client, 40000);
  }
  std::printf("\none client, server processes of their own (CPU from /proc, calls counted by strace)\n");
  std::printf("%-22s %14s %16s  %s\n", "server", "CPU/round trip", "syscalls/round", "busiest calls per round trip");
  auto row = [](const char* name, const ServerCost& c) {
    char calls[32] = "-";
    if (c.syscalls >= 0) std::snprintf(calls, sizeof calls, "%.2f", c.syscalls);
    std::printf("%-22s %11.1f us %16s  %s\n", name, c.cpuUs, calls, c.calls.c_str());
  };
  row("raw echo server", raw);
  row("razud-host keyed read", keyed);
  if (raw.cpuUs > 0 && keyed.cpuUs > 0) {
    std::printf("razud-host CPU per keyed read: %.2f x the raw echo server's per round trip\n",
                keyed.cpuUs / raw.cpuUs);
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "raw echo server %.1f us", raw.cpuUs);
    reportFigure("host CPU per keyed read x raw echo", anchor, keyed.cpuUs / raw.cpuUs,
                 Goal::kAtMost, 1.3);
  } else {
    reportSkipped("host CPU per keyed read x raw echo", "a server process did not start");
  }
  if (keyed.syscalls >= 0) {
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "raw echo server %.2f", raw.syscalls);
    reportFigure("host system calls per keyed read", anchor, keyed.syscalls, Goal::kAtMost, 5.0,
                 "%.1f");
  } else {
    reportSkipped("host system calls per keyed read", "strace is not installed");
  }
  if (hostPid > 0 && hostPort != 0) {
    std::printf("\nresident size of razud-host around 1,000 connections (raise ulimit -n to 2100+ for all)\n");
    std::printf("%-22s %8s %14s %14s %13s %14s %8s\n", "connections", "opened", "before", "with them",
                "each", "after close", "after/before");
    // Both passes use the same host process, one after the other, and each takes its own starting
    // size.
    connectionMemory(hostPid, hostPort, 1000, false);
    connectionMemory(hostPid, hostPort, 1000, true);
  }
  // The pause gives the host time to finish before main deletes the directory it works in.
  if (hostPid > 0) run("kill -TERM " + std::to_string(hostPid) + "; sleep 0.3");
}

}  // namespace

int main(int argc, char** argv) {
  // serverCosts starts this same program with --echo; that process must become the echo server
  // before any database or host is set up.
  if (argc > 1 && std::strcmp(argv[1], "--echo") == 0) return echoServer();
  // Text that isn't a number reads as 0 and so becomes the minimum of 0.2 seconds.
  if (argc > 1) gSeconds = std::max(0.2, std::atof(argv[1]));
  char pattern[] = "/tmp/razud_bench_speed_XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  std::string error;
  if (!dir || razud::host::store::writeSampleDatabase(dir, kCustomers, 200, 2000, &error) != 0) {
    std::fprintf(stderr, "sample database not written: %s\n", error.c_str());
    return 1;
  }
  razud::host::HostConfig config;
  config.port = 0;
  // Covers the largest point of 64 clients with room to spare.
  config.maxConnections = 200;
  config.dataDir = config.filesDir = config.logDir = dir;
  razud::host::Logger logger([](std::string_view) {});
  auto store = razud::host::makeDatabaseService(config);
  razud::host::Server server(config, store.get(), logger);
  if (!server.start().empty()) return 1;
  std::thread runner([&server] { server.run(); });
  // One PostgreSQL server serves all the points; its destructor stops it when main returns.
  Postgres pg;

  std::printf("keyed reads: %zu-byte request, %zu-byte reply, loopback, %.1f s a point "
              "(a shared machine: compare the ratios)\n", kRequestSize, kReplySize, gSeconds);
  std::printf("%-8s %12s %12s %9s %12s %9s  %s\n", "clients", "raw/s", "razud/s", "x raw",
              "pgbench/s", "x pg", "client");
  int status = 0;
  struct Row {
    std::string figure, anchor;
    double value, goal;
  };
  std::vector<Row> rows, pgRows;
  for (int n : {1, 8, 32, 64}) {
    double raw = rawRate(n);
    bool kernel = n <= 8;
    double keyed = kernel ? kernelRate(n, server.port()) : wireRate(n, server.port());
    double pgTps = pg.ready() ? pg.tps(n) : 0;
    // Only a failed razud-host point changes the exit status. A missed goal or a missing anchor
    // does not.
    if (keyed <= 0) status = 1;
    char pgText[32] = "-", pgRatio[32] = "-";
    if (pgTps > 0) {
      std::snprintf(pgText, sizeof pgText, "%.0f", pgTps);
      std::snprintf(pgRatio, sizeof pgRatio, "%.2f", keyed / pgTps);
    }
    std::printf("%-8d %12.0f %12.0f %9.2f %12s %9s  %s\n", n, raw, keyed, raw > 0 ? keyed / raw : 0,
                pgText, pgRatio, kernel ? "kernel" : "request bytes");
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "raw loopback %.0f/s", raw);
    std::string clients = std::to_string(n) + (n == 1 ? " client" : " clients");
    // Results are collected and reported after the loop, so the table's rows stay together. The
    // goal is 0.85 of the raw rate for the kernel's points and 0.7 for those sent as request
    // bytes.
    rows.push_back({"keyed reads x raw, " + clients, anchor, raw > 0 ? keyed / raw : 0, n <= 8 ? 0.85 : 0.7});
    if (n <= 32) {
      if (pgTps > 0) {
        std::snprintf(anchor, sizeof anchor, "pgbench -S -M prepared %.0f/s", pgTps);
        pgRows.push_back({"keyed reads x pgbench, " + clients, anchor, keyed / pgTps, 1.0});
      } else {
        // A value of -1 marks the point for reportSkipped below, where the reason from why() is
        // used.
        pgRows.push_back({"keyed reads x pgbench, " + clients, "", -1, 1.0});
      }
    }
  }
  for (const Row& r : rows) reportFigure(r.figure, r.anchor, r.value, Goal::kAtLeast, r.goal);
  for (const Row& r : pgRows) {
    if (r.value < 0) {
      reportSkipped(r.figure, pg.why());
    } else {
      reportFigure(r.figure, r.anchor, r.value, Goal::kAbove, r.goal);
    }
  }
  if (!pg.ready()) std::printf("pgbench column skipped: %s\n", pg.why().c_str());
  // run() returns only after stop(), so the join has to follow it. This host is finished before
  // serverCosts measures one in a separate process.
  server.stop();
  runner.join();
  serverCosts(argv[0], dir);
  // Comes last because the separate host and the echo server keep their data, settings and logs in
  // this directory.
  std::filesystem::remove_all(dir);
  return status;
}
