// Connections that hold a session without using it: a request that trickles in, sessions left
// idle, and a crowd of both that must not lock out the clients doing work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "host/common/password_hash.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "platform/testing/test_sockets.h"

namespace razud::host::testing {
namespace {

using namespace std::chrono_literals;

HostConfig limitsConfig() {
  HostConfig config = testConfig();
  config.users["WORKER"] = makePasswordHash("busy-pw", kMinPasswordIterations);
  config.requestTimeoutMs = 600;
  config.newSessionIdleSeconds = 1;
  config.idleSeconds = 3;
  return config;
}

// The log line of a session's end is written just after its socket closes.
bool logShows(RunningServer& server, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (server.logContains(text)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool logOn(TestClient& client) {
  auto reply = client.call(1015, userCheckRequest("WORKER", "busy-pw"));
  return reply && reply->condition() == 5;
}

bool echo(TestClient& client) {
  std::vector<uint8_t> request(40, 'e');
  auto reply = client.call(kStubEcho, request);
  return reply && reply->condition() == 0 && reply->data.size() == 42 + request.size();
}

std::vector<uint8_t> greeting() {
  std::vector<uint8_t> g(12, 0);
  g[8] = 1;  // fixed word 1
  return g;
}

TEST(SessionLimitsTest, ARequestThatDoesNotArriveWholeInTimeEndsTheSession) {
  RunningServer server(limitsConfig());
  struct Case {
    const char* what;
    size_t headerBytes;  // sent at once; the rest never comes
    bool trickle;        // one more byte every 100 ms
  } cases[] = {
      {"half a header", 6, false},
      {"a header trickling in", 1, true},
      {"a header whose data never come", 12, false},
  };
  for (const Case& c : cases) {
    TestClient client;
    ASSERT_TRUE(client.open(server.port())) << c.what;
    ASSERT_TRUE(logOn(client));  // a logged-on session, so only the request limit applies
    std::vector<uint8_t> header{100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x6A, 0x04};  // 1130, 100 bytes
    ASSERT_TRUE(client.sendBlock({header.begin(), header.begin() + c.headerBytes}));
    auto start = std::chrono::steady_clock::now();
    size_t sent = c.headerBytes;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 5s) {
      if (c.trickle && sent < header.size()) {
        razud::testing::sendSome(client.fd(), &header[sent++], 1);
        if (sent == header.size()) sent = 0;  // and so on, never a whole request in time
      }
      closed = client.closedByServer(100);
    }
    EXPECT_TRUE(closed) << c.what;
  }
  EXPECT_TRUE(logShows(server, "request not complete in time"));
}

TEST(SessionLimitsTest, IdleSessionsAreClosedNewOnesSooner) {
  RunningServer server(limitsConfig());
  TestClient fresh, worker;
  ASSERT_TRUE(fresh.open(server.port()));
  ASSERT_TRUE(worker.open(server.port()));
  ASSERT_TRUE(logOn(worker));
  // The new session goes after a second; the logged-on one is still there then.
  EXPECT_TRUE(fresh.closedByServer(2500));
  EXPECT_TRUE(echo(worker));
  EXPECT_TRUE(logShows(server, "idle before logging on or opening a database"));
  EXPECT_TRUE(worker.closedByServer(4000));
  EXPECT_TRUE(logShows(server, "idle too long"));
}

// 64 connections that greet and say nothing and 64 that trickle a byte at a time, against 8
// clients that have logged on and keep calling: the crowd takes the slots it may and is refused
// the rest, and every call of the workers is answered.
TEST(SessionLimitsTest, IdleAndSlowCrowdsDoNotStopWorkingClients) {
  HostConfig config = limitsConfig();
  config.maxConnections = 40;  // 10 of them kept for sessions in use, 30 for new ones
  config.newSessionIdleSeconds = 30;
  config.idleSeconds = 60;
  config.requestTimeoutMs = 10000;
  RunningServer server(config);

  constexpr int kWorkers = 8;
  std::vector<std::unique_ptr<TestClient>> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(workers.back()->open(server.port()));
    ASSERT_TRUE(logOn(*workers.back()));
  }
  std::atomic<int> phase{0};  // 0 before the crowd, 1 with it, 2 done
  std::atomic<long> calls[2] = {0, 0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (auto& w : workers) {
    threads.emplace_back([&, client = w.get()] {
      while (phase.load() < 2) {
        int p = phase.load();
        if (echo(*client)) {
          calls[p].fetch_add(1);
        } else {
          failures.fetch_add(1);
          return;
        }
      }
    });
  }
  std::this_thread::sleep_for(1s);

  std::vector<int> crowd;
  for (int i = 0; i < 128; ++i) {
    TestClient c;
    if (!c.connect(server.port())) continue;
    int fd = razud::testing::duplicateSocket(c.fd());
    std::vector<uint8_t> g = greeting();
    razud::testing::sendSome(fd, g.data(), g.size());
    crowd.push_back(fd);
  }
  phase.store(1);
  auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> header{100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x6A, 0x04};
  size_t at = 0;
  while (std::chrono::steady_clock::now() - start < 2s) {
    for (size_t i = 1; i < crowd.size(); i += 2)  // every second one trickles
      razud::testing::sendSome(crowd[i], &header[at % header.size()], 1);
    ++at;
    std::this_thread::sleep_for(100ms);
  }
  phase.store(2);
  for (auto& t : threads) t.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(calls[1].load(), 0);
  EXPECT_TRUE(logShows(server, "sessions have not logged on or opened a database"));
  // A new worker gets in once the crowd has gone.
  for (int fd : crowd) razud::testing::closeSocket(fd);
  TestClient late;
  bool in = false;
  for (int attempt = 0; attempt < 50 && !in; ++attempt) {
    in = late.open(server.port()) && logOn(late);
    if (!in) {
      late.close();
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_TRUE(in);
  std::printf("calls per second of %d workers: %.0f alone, %.0f beside 64 idle and 64 slow "
              "connections\n",
              kWorkers, calls[0].load() / 1.0, calls[1].load() / 2.0);
}

}  // namespace
}  // namespace razud::host::testing
