// Round trips against razud-host next to a raw loopback socket round trip of the same sizes
// (header and data written as one block, read as two). The raw pair is the floor; the server
// row adds what razud-host's framing and dispatch cost (greeting, status block, header checks,
// compression attempt, dispatcher) with a database service that answers every request with a
// fixed record; the keyed row is the real thing: calculated reads (GetDBRec, mode 7) of
// CUSTOMERS entries of the sample database by their 8-byte keys, over the SQLite store. All
// three rows move the same sizes. Where the PostgreSQL server programs are installed, the same
// keyed reads run over the PostgreSQL store too (a server of the benchmark's own, as the tests
// start it), in turns with pgbench -S -M prepared against that server, at 1 and 8 clients, with
// the commands and round trips to PostgreSQL per read counted. `--postgres [turns]` takes only
// those rows, in as many turns as asked (default 5; each turn: the store and pgbench, 1 and 8
// clients).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/figures.h"
#include "bench/loopback.h"
#include "wire/byte_codec.h"
#include "wire/codes.h"
#include "host/request_handler.h"
#include "host/server/host_codec.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "host/store/pg_engine.h"
#include "host/store/tools.h"
#include "platform/testing/postgres_server.h"
#include "wire/compression.h"
#include "wire/frame.h"

namespace {

using namespace razud::bench;
using Clock = std::chrono::steady_clock;

constexpr size_t kRecordSize = 58;                // CUSTNO X8, NAME X30, CITY X20
constexpr size_t kRequestSize = 202 + 2 + 8;      // fixed part, list "@;", the key
constexpr size_t kReplySize = 42 + kRecordSize;
constexpr uint16_t kWireGet = razud::wire::kWireGetDBRec;
constexpr int kRounds = 9;
constexpr int kCallsPerRound = 2000;

// A peer that answers every header + data with a header + reply of kReplySize bytes.
class RawPeer {
 public:
  RawPeer() {
    listen_ = listenLoopback(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawPeer() {
    thread_.join();
    closeSocket(listen_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    int fd = acceptNoDelay(listen_);
    std::vector<uint8_t> data(65536);
    std::vector<uint8_t> reply(kReplySize, 'R');
    uint8_t header[12];
    while (readAll(fd, header, sizeof header)) {
      uint32_t n = razud::loadLe32(header);
      if (n > data.size() || !readAll(fd, data.data(), n)) break;
      razud::storeLe32(header, kReplySize);
      if (!writeAll(fd, header, sizeof header) || !writeAll(fd, reply.data(), reply.size())) break;
    }
    closeSocket(fd);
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

// One framed exchange: header and request in one write (as the kernel sends a request that
// fits one piece), header and reply as two reads.
bool exchange(int fd, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
              uint16_t wireCode = kWireGet) {
  razud::wire::MessageHeader h;
  h.dataLength = static_cast<uint32_t>(request.size());
  h.fixed = 1;
  h.wireCode = wireCode;
  thread_local std::vector<uint8_t> framed;
  framed.resize(12 + request.size());
  razud::wire::encodeHeader(h, framed.data());
  std::copy(request.begin(), request.end(), framed.begin() + 12);
  if (!writeAll(fd, framed.data(), framed.size())) return false;
  uint8_t header[12];
  if (!readAll(fd, header, sizeof header)) return false;
  uint32_t n = razud::loadLe32(header);
  if (n > reply.size()) return false;
  if ((razud::loadLe16(header + 6) & 1) == 0) return readAll(fd, reply.data(), n);
  // The server compresses a reply when that is shorter (the status area is mostly zeros).
  thread_local std::vector<uint8_t> packed(65536);
  return readAll(fd, packed.data(), n) &&
         razud::wire::expand(packed.data(), n, reply.data(), reply.size()).has_value();
}

struct Timing {
  double bestUs = 0;
  double medianUs = 0;
};

constexpr int kCustomers = 1000;

// A calculated read of CUSTOMERS by key (all items, stored form); the base identifier bytes
// come from the open.
std::vector<uint8_t> keyedRead(const uint8_t baseId[2], int customer) {
  std::vector<uint8_t> request(kRequestSize, ' ');
  razud::ByteWriter w(request.data(), request.size());
  w.putBytes(0, baseId, 2).putBytes(2, "SALES;", 6);
  w.putBytes(128, "CUSTOMERS;", 10);
  w.putLe16(192, 7).putLe16(194, 2).putLe16(196, 8).putLe16(198, 1).putLe16(200, 0);
  w.putBytes(202, "@;", 2);
  char key[16];
  std::snprintf(key, sizeof key, "C%07d", customer);
  w.putBytes(204, key, 8);
  return request;
}

// Measures round trips; with a base identifier the requests are keyed reads of varying keys,
// and every reply must carry condition 0.
Timing measure(int fd, const uint8_t* baseId = nullptr, int roundCount = kRounds) {
  std::vector<uint8_t> request(kRequestSize, ' ');
  std::vector<std::vector<uint8_t>> keyed;
  if (baseId) {
    for (int c = 1; c <= kCustomers; ++c) keyed.push_back(keyedRead(baseId, (c * 397) % kCustomers + 1));
  }
  std::vector<uint8_t> reply(65535);
  std::vector<double> rounds;
  for (int r = 0; r < roundCount; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
      const std::vector<uint8_t>& q = keyed.empty() ? request : keyed[i % keyed.size()];
      if (!exchange(fd, q, reply)) return {};
      if (baseId && (razud::loadLe16(reply.data()) != 0 || razud::loadLe16(reply.data() + 2) != kRecordSize)) {
        std::fprintf(stderr, "keyed read failed: condition %d\n",
                     static_cast<int16_t>(razud::loadLe16(reply.data())));
        return {};
      }
    }
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    rounds.push_back(us / kCallsPerRound);
  }
  std::sort(rounds.begin(), rounds.end());
  return {rounds.front(), rounds[rounds.size() / 2]};
}

// What the keyed reads of one client alone sent to PostgreSQL, per read.
struct PerRead {
  double commands = 0;
  double roundTrips = 0;
};

// One client of the store server: greeting, open of SALES, then roundCount rounds of keyed
// reads (traffic: what they sent to PostgreSQL, when the client runs alone; opened: counted
// down after the open, and waited for before the reads, so that no client's open, with its
// password hash, runs while others measure).
Timing keyedClient(uint16_t port, int roundCount = kRounds, PerRead* traffic = nullptr,
                   std::latch* opened = nullptr) {
  struct Arrive {
    std::latch* latch;
    ~Arrive() {
      if (latch) latch->count_down();
    }
  } arrive{opened};
  Timing t;
  int fd = connectLoopback(port);
  uint8_t greeting[12] = {};
  razud::storeLe16(greeting + 8, 1);
  uint8_t answer[24];
  if (fd >= 0 && writeAll(fd, greeting, sizeof greeting) && readAll(fd, answer, sizeof answer)) {
    std::vector<uint8_t> open(138, ' ');
    std::memcpy(open.data() + 2, "SALES;", 6);
    std::memcpy(open.data() + 128, "READER;", 7);
    razud::storeLe16(open.data() + 136, 5);
    std::vector<uint8_t> reply(65535);
    if (exchange(fd, open, reply, razud::wire::kWireOpenDB) && razud::loadLe16(reply.data()) == 0) {
      if (opened) {
        arrive.latch = nullptr;
        opened->arrive_and_wait();
      }
      razud::host::store::PostgresTraffic before = razud::host::store::postgresTraffic();
      t = measure(fd, reply.data() + 42, roundCount);
      razud::host::store::PostgresTraffic after = razud::host::store::postgresTraffic();
      if (traffic) {
        double reads = double(roundCount) * kCallsPerRound;
        traffic->commands = double(after.commands - before.commands) / reads;
        traffic->roundTrips = double(after.roundTrips - before.roundTrips) / reads;
      }
    } else {
      std::fprintf(stderr, "open of SALES failed: condition %d\n",
                   static_cast<int16_t>(razud::loadLe16(reply.data())));
    }
  }
  if (fd >= 0) closeSocket(fd);
  return t;
}

// Calls per second of n clients running at once, each on its own connection (the sum of their
// median rates).
template <typename Client>
double concurrentRate(int n, Client&& client) {
  std::vector<Timing> timings(static_cast<size_t>(n));
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { timings[static_cast<size_t>(i)] = client(); });
  for (auto& t : threads) t.join();
  double rate = 0;
  for (const Timing& t : timings) {
    if (t.medianUs <= 0) return 0;
    rate += 1e6 / t.medianUs;
  }
  return rate;
}

constexpr int kConcurrentClients = 8;

std::string clientsText(int n) { return n == 1 ? "1 client" : std::to_string(n) + " clients"; }

// pgbench -S -M prepared with n clients against database for seconds; its transactions (one
// keyed SELECT each) per second, 0 when it did not run.
double pgbenchRate(razud::testing::PostgresServer& pg, const std::string& database, int n,
                   int seconds) {
  std::string command = pg.binDir() + "/pgbench -h 127.0.0.1 -p " + std::to_string(pg.port()) +
                        " -U razud -S -M prepared -n -T " + std::to_string(seconds) + " -c " +
                        std::to_string(n) + " -j " + std::to_string(n) + " " + database + " 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return 0;
  double tps = 0;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    const char* at = std::strstr(line, "tps = ");
    if (at) tps = std::atof(at + 6);
  }
  ::pclose(p);
  return tps;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Keyed reads through one host over the PostgreSQL store of config (SALES already in it) and
// pgbench against the same server, taken in turns (1 client, then kConcurrentClients) so that
// a change in the machine's load touches both sides of a ratio alike.
struct PostgresFigures {
  double storeOne = 0, storeMany = 0, pgbenchOne = 0, pgbenchMany = 0;  // medians, per second
  double ratioOne = 0, ratioMany = 0;  // medians of the turns' ratios
  PerRead traffic;
};

PostgresFigures postgresTurns(razud::host::HostConfig config, razud::testing::PostgresServer& pg,
                              const std::string& pgbenchDatabase, int turns) {
  constexpr int kStoreRounds = 3, kPgbenchSeconds = 3;
  PostgresFigures f;
  razud::host::Logger quiet([](std::string_view) {});
  std::unique_ptr<razud::host::DatabaseService> store = razud::host::makeDatabaseService(config);
  razud::host::Server server(config, store.get(), quiet);
  if (!server.start().empty()) return f;
  std::thread runner([&server] { server.run(); });
  uint16_t port = server.port();
  std::vector<double> one, many, benchOne, benchMany, ratioOne, ratioMany;
  for (int turn = 0; turn < turns; ++turn) {
    Timing t = keyedClient(port, kStoreRounds, turn == 0 ? &f.traffic : nullptr);
    one.push_back(t.medianUs > 0 ? 1e6 / t.medianUs : 0);
    benchOne.push_back(pgbenchRate(pg, pgbenchDatabase, 1, kPgbenchSeconds));
    std::latch opened(kConcurrentClients);
    many.push_back(concurrentRate(kConcurrentClients, [port, &opened] {
      return keyedClient(port, kStoreRounds, nullptr, &opened);
    }));
    benchMany.push_back(pgbenchRate(pg, pgbenchDatabase, kConcurrentClients, kPgbenchSeconds));
    ratioOne.push_back(benchOne.back() > 0 ? one.back() / benchOne.back() : 0);
    ratioMany.push_back(benchMany.back() > 0 ? many.back() / benchMany.back() : 0);
  }
  server.stop();
  runner.join();
  f.storeOne = median(one);
  f.storeMany = median(many);
  f.pgbenchOne = median(benchOne);
  f.pgbenchMany = median(benchMany);
  f.ratioOne = median(ratioOne);
  f.ratioMany = median(ratioMany);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const bool postgresOnly = argc > 1 && std::strcmp(argv[1], "--postgres") == 0;
  const int turns = postgresOnly && argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Timing raw, host, keyed;
  double rawConcurrent = 0, keyedConcurrent = 0;
  razud::host::Logger logger([](std::string_view) {});
  std::string error;
  if (!postgresOnly) {
    {
      RawPeer peer;
      int fd = connectLoopback(peer.port());
      if (fd < 0) return 1;
      raw = measure(fd);
      closeSocket(fd);
    }
    rawConcurrent = concurrentRate(kConcurrentClients, [] {
      RawPeer peer;
      int fd = connectLoopback(peer.port());
      Timing t = fd >= 0 ? measure(fd) : Timing{};
      if (fd >= 0) closeSocket(fd);
      return t;
    });

    razud::host::HostConfig config;
    config.port = 0;
    FixedRecordService service;
    razud::host::Server server(config, &service, logger);
    if (!server.start().empty()) return 1;
    std::thread runner([&server] { server.run(); });
    int fd = connectLoopback(server.port());
    uint8_t greeting[12] = {};
    razud::storeLe16(greeting + 8, 1);
    uint8_t answer[24];
    if (fd >= 0 && writeAll(fd, greeting, sizeof greeting) && readAll(fd, answer, sizeof answer)) {
      host = measure(fd);
    }
    if (fd >= 0) closeSocket(fd);
    server.stop();
    runner.join();

    // The keyed reads over the sample database.
    char pattern[] = "/tmp/razud_bench_host_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (dir && razud::host::store::writeSampleDatabase(dir, kCustomers, 200, 2000, &error) == 0) {
      razud::host::HostConfig storeConfig;
      storeConfig.port = 0;
      storeConfig.dataDir = dir;
      storeConfig.filesDir = dir;
      storeConfig.logDir = dir;
      std::unique_ptr<razud::host::DatabaseService> store = razud::host::makeDatabaseService(storeConfig);
      razud::host::Server storeServer(storeConfig, store.get(), logger);
      if (storeServer.start().empty()) {
        std::thread storeRunner([&storeServer] { storeServer.run(); });
        keyed = keyedClient(storeServer.port());
        uint16_t storePort = storeServer.port();
        keyedConcurrent = concurrentRate(kConcurrentClients, [storePort] { return keyedClient(storePort); });
        storeServer.stop();
        storeRunner.join();
      }
    } else {
      std::fprintf(stderr, "sample database not written: %s\n", error.c_str());
    }
    if (dir) std::filesystem::remove_all(dir);
  }

  // The same keyed reads over the PostgreSQL store, and pgbench against its server.
  PostgresFigures pgFigures;
  std::string pgProblem;
  razud::testing::PostgresServer* pg =
      razud::host::store::postgresAvailable() ? razud::testing::PostgresServer::shared() : nullptr;
  if (!razud::host::store::postgresAvailable()) {
    pgProblem = "built without libpq";
  } else if (!pg) {
    pgProblem = razud::testing::PostgresServer::whyNot();
  } else {
    std::string conninfo = pg->freshDatabase("bench");
    std::string scale = pg->freshDatabase("pgbench");
    std::string name = scale.substr(scale.rfind('=') + 1);
    std::string init = pg->binDir() + "/pgbench -q -i -s 1 -h 127.0.0.1 -p " +
                       std::to_string(pg->port()) + " -U razud " + name + " >/dev/null 2>&1";
    char pgPattern[] = "/tmp/razud_bench_pg_XXXXXX";
    const char* pgDir = ::mkdtemp(pgPattern);
    if (!pgDir || conninfo.empty() ||
        razud::host::store::writeSampleDatabase(pgDir, kCustomers, 200, 2000, &error, &conninfo) != 0) {
      pgProblem = "sample database not written: " + error;
    } else if (scale.empty() || std::system(init.c_str()) != 0) {
      pgProblem = "pgbench -i failed";
    } else {
      razud::host::HostConfig pgConfig;
      pgConfig.port = 0;
      pgConfig.dataDir = pgDir;
      pgConfig.filesDir = pgDir;
      pgConfig.logDir = pgDir;
      pgConfig.store = razud::host::HostConfig::StoreKind::kPostgres;
      pgConfig.pgConnInfo = conninfo;
      pgFigures = postgresTurns(pgConfig, *pg, name, turns);
    }
    if (pgDir) std::filesystem::remove_all(pgDir);
  }

  if (!postgresOnly) {
    std::printf("round trip: %zu-byte request, %zu-byte reply, loopback, %d rounds of %d calls\n",
                kRequestSize, kReplySize, kRounds, kCallsPerRound);
    std::printf("                     fastest round    median round    calls/s (median)\n");
    std::printf("raw socket           %8.2f us      %8.2f us      %8.0f\n", raw.bestUs, raw.medianUs,
                raw.medianUs > 0 ? 1e6 / raw.medianUs : 0.0);
    std::printf("razud-host framing   %8.2f us      %8.2f us      %8.0f\n", host.bestUs,
                host.medianUs, host.medianUs > 0 ? 1e6 / host.medianUs : 0.0);
    std::printf("keyed read (SQLite)  %8.2f us      %8.2f us      %8.0f\n", keyed.bestUs,
                keyed.medianUs, keyed.medianUs > 0 ? 1e6 / keyed.medianUs : 0.0);
    if (raw.medianUs > 0 && host.medianUs > 0) {
      std::printf("server overhead      %+8.1f %%       %+8.1f %%\n",
                  100.0 * (host.bestUs / raw.bestUs - 1.0), 100.0 * (host.medianUs / raw.medianUs - 1.0));
    }
    if (raw.medianUs > 0 && keyed.medianUs > 0) {
      std::printf("keyed read vs raw    %+8.1f %%       %+8.1f %%\n",
                  100.0 * (keyed.bestUs / raw.bestUs - 1.0), 100.0 * (keyed.medianUs / raw.medianUs - 1.0));
    }
    std::printf("\n%d clients at once     calls/s in all (goal: keyed reads at least half the raw rate)\n",
                kConcurrentClients);
    std::printf("raw socket           %8.0f\nkeyed read (SQLite)  %8.0f   (%.0f %% of raw)\n", rawConcurrent,
                keyedConcurrent, rawConcurrent > 0 ? 100.0 * keyedConcurrent / rawConcurrent : 0.0);
    if (raw.medianUs > 0 && keyed.medianUs > 0) {
      std::printf("1 client             raw %8.0f   keyed %8.0f   (%.0f %% of raw)\n", 1e6 / raw.medianUs,
                  1e6 / keyed.medianUs, 100.0 * raw.medianUs / keyed.medianUs);
    }
  }
  std::printf("\nkeyed reads per second through one host, and pgbench -S -M prepared (one keyed\n"
              "SELECT per transaction) against the same PostgreSQL server (goal: the PostgreSQL\n"
              "store at least half of pgbench's rate)\n");
  if (!pgProblem.empty()) {
    std::printf("PostgreSQL rows left out: %s\n", pgProblem.c_str());
    for (int n : {1, kConcurrentClients})
      reportSkipped("keyed reads over PostgreSQL x pgbench, " + clientsText(n), pgProblem);
  } else {
    const PostgresFigures& f = pgFigures;
    std::printf("(%d turns of each, taken in turns; medians)\n", turns);
    std::printf("                         1 client     %d clients\n", kConcurrentClients);
    if (!postgresOnly)
      std::printf("keyed read (SQLite)      %8.0f     %8.0f\n",
                  keyed.medianUs > 0 ? 1e6 / keyed.medianUs : 0.0, keyedConcurrent);
    std::printf("keyed read (PostgreSQL)  %8.0f     %8.0f\n", f.storeOne, f.storeMany);
    std::printf("pgbench -S -M prepared   %8.0f     %8.0f\n", f.pgbenchOne, f.pgbenchMany);
    std::printf("PostgreSQL store / pgbench %6.0f %%     %6.0f %%\n", 100.0 * f.ratioOne,
                100.0 * f.ratioMany);
    std::printf("per keyed read the host sent PostgreSQL %.2f commands in %.2f round trips\n"
                "(pgbench -S: 1 in 1)\n",
                f.traffic.commands, f.traffic.roundTrips);
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "pgbench -S -M prepared %.0f/s", f.pgbenchOne);
    reportFigure("keyed reads over PostgreSQL x pgbench, " + clientsText(1), anchor, f.ratioOne,
                 Goal::kAtLeast, 0.5);
    std::snprintf(anchor, sizeof anchor, "pgbench -S -M prepared %.0f/s", f.pgbenchMany);
    reportFigure("keyed reads over PostgreSQL x pgbench, " + clientsText(kConcurrentClients),
                 anchor, f.ratioMany, Goal::kAtLeast, 0.5);
  }
  if (postgresOnly) return pgProblem.empty() ? 0 : 1;
  return raw.medianUs > 0 && host.medianUs > 0 && keyed.medianUs > 0 ? 0 : 1;
}
