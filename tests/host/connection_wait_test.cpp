// A session waits for its next request in one blocking receive (no poll): whatever ends the
// wait (data, the peer closing, the server stopping, the idle limit) ends it with the right
// result, and the server's stop wakes sessions that wait in a receive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/common/password_hash.h"
#include "platform/host/connection_io.h"
#include "platform/host/sockets.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "platform/testing/test_sockets.h"

namespace razud::host::testing {
namespace {

using namespace std::chrono_literals;
namespace net = razud::testing;

// A connected pair of loopback sockets: the session's end and the client's.
struct SocketPair {
  SocketPair() {
    uint16_t port = 0;
    int listener = net::listenOnLoopback(&port);
    client = net::connectLoopback(port, true);
    session = net::acceptSocket(listener);
    net::closeSocket(listener);
  }
  ~SocketPair() {
    if (client >= 0) net::closeSocket(client);
    if (session >= 0) net::closeSocket(session);
  }
  int session = -1;
  int client = -1;
};

TEST(ConnectionWaitTest, EveryEndOfAWaitForARequestIsTold) {
  enum class Event { kData, kPeerCloses, kServerStops, kStoppedBefore, kNothing };
  struct Case {
    const char* what;
    Event event;
    int timeoutMs;
    IoResult expected;
  } cases[] = {
      {"a request arrives", Event::kData, -1, IoResult::kOk},
      {"the client closes", Event::kPeerCloses, -1, IoResult::kClosed},
      {"the server stops", Event::kServerStops, -1, IoResult::kStopped},
      {"the server stopped before the wait", Event::kStoppedBefore, -1, IoResult::kStopped},
      {"the idle limit passes", Event::kNothing, 300, IoResult::kTimedOut},
  };
  int stopPipe[2] = {-1, -1};
  std::string error;
  ASSERT_TRUE(os::makeStopPipe(stopPipe, &error)) << error;
  for (const Case& c : cases) {
    SocketPair pair;
    ASSERT_GE(pair.client, 0) << c.what;
    ASSERT_GE(pair.session, 0) << c.what;
    std::atomic<bool> stopping{c.event == Event::kStoppedBefore};
    ConnectionIo io(pair.session, stopPipe[0]);
    io.watchStop(&stopping);
    // The event comes while the session waits (or, for a quick one, just before: the result
    // must be the same).
    std::thread peer([&] {
      std::this_thread::sleep_for(100ms);
      const uint8_t request[5] = {1, 2, 3, 4, 5};
      switch (c.event) {
        case Event::kData: net::sendAll(pair.client, request, sizeof request); break;
        case Event::kPeerCloses:
          net::closeSocket(pair.client);
          pair.client = -1;
          break;
        case Event::kServerStops:
          stopping.store(true);
          shutdownReading(pair.session);
          break;
        case Event::kStoppedBefore:
        case Event::kNothing: break;
      }
    });
    IoResult r = io.waitReadable(c.timeoutMs);
    peer.join();
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_EQ(io.counts().polls, 0u) << c.what;
    if (c.event == Event::kData) {
      EXPECT_EQ(io.buffered(), 5u) << c.what;
      uint8_t got[5] = {};
      EXPECT_EQ(io.readBlock(got, sizeof got), IoResult::kOk);
      EXPECT_EQ(got[4], 5);
    }
  }
  os::closeDescriptor(stopPipe[0]);
  os::closeDescriptor(stopPipe[1]);
}

TEST(ConnectionWaitTest, TheStopEndsSessionsThatWaitInAReceiveAtOnce) {
  HostConfig config = testConfig();
  config.users["WORKER"] = makePasswordHash("stop-pw", kMinPasswordIterations);
  config.idleSeconds = 3600;
  config.newSessionIdleSeconds = 3600;
  RunningServer server(config);
  TestClient fresh, loggedOn, leaving;
  ASSERT_TRUE(fresh.open(server.port()));
  ASSERT_TRUE(loggedOn.open(server.port()));
  ASSERT_TRUE(leaving.open(server.port()));
  auto reply = loggedOn.call(1015, userCheckRequest("WORKER", "stop-pw"));
  ASSERT_TRUE(reply && reply->condition() == 5);
  // A client that leaves while its session waits ends that session by itself.
  leaving.close();
  for (int i = 0; i < 200 && !server.logContains("closed by client"); ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(server.logContains("closed by client"));
  ASSERT_TRUE(server.waitForActive(2));

  server.server().stop();
  EXPECT_TRUE(fresh.closedByServer(3000));
  EXPECT_TRUE(loggedOn.closedByServer(3000));
  EXPECT_TRUE(server.waitForActive(0));
  int stopped = 0;
  for (const std::string& line : server.log())
    if (line.find("ended: server stopping") != std::string::npos) ++stopped;
  EXPECT_EQ(stopped, 2);
}

}  // namespace
}  // namespace razud::host::testing
