// SIGTERM and SIGINT stop the server cleanly: no new connections, running requests finish,
// sessions close, exit code 0. The server runs in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host/server/server.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "platform/testing/child_process.h"

namespace razud::host::testing {
namespace {

struct ServerProcess {
  std::unique_ptr<razud::testing::Child> process = std::make_unique<razud::testing::Child>();
  uint16_t port = 0;
};

// The server in a forked child; the port it listens on comes back through the results pipe.
ServerProcess startServerProcess(int slowMs) {
  ServerProcess child;
  HostConfig config = testConfig();  // made here so that this process removes its directories
  razud::testing::ChildSetup setup;
  setup.results = true;
  razud::testing::Child& process = *child.process;
  bool started = process.fork(
      [&] {
        blockStopSignals();
        StubService service;
        service.slowMs = slowMs;
        Logger logger([](std::string_view) {});
        Server server(config, &service, logger);
        if (!server.start().empty()) return 3;
        uint16_t port = server.port();
        if (!process.report(&port, sizeof port)) return 4;
        int code = serveUntilSignal(server, logger);
        return service.openHandlers.load() == 0 ? code : 5;
      },
      setup);
  if (started && !razud::testing::readExactly(process.results(), &child.port, sizeof child.port)) {
    child.port = 0;
  }
  return child;
}

// The exit code, 1000 + the signal that ended it, or -1 when it did not end within ten seconds
// (it is killed then).
int waitExit(razud::testing::Child& child) {
  razud::testing::ExitStatus s = child.waitAtMost(10000);
  if (s.timedOut || !s.ended) return -1;
  return s.exited ? s.code : 1000 + s.signal;
}

TEST(ShutdownTest, SigtermLetsTheRunningRequestFinishAndExitsZero) {
  ServerProcess child = startServerProcess(/*slowMs=*/600);
  ASSERT_GT(child.process->pid(), 0);
  ASSERT_NE(child.port, 0);
  TestClient busy, idle;
  ASSERT_TRUE(busy.open(child.port));
  ASSERT_TRUE(idle.open(child.port));
  ASSERT_TRUE(busy.sendRequest(kStubSlow, {}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the request is running
  ASSERT_TRUE(child.process->signal(razud::testing::Signal::kTerminate));

  auto reply = busy.readReply();
  ASSERT_TRUE(reply) << "the running request is answered";
  EXPECT_EQ(reply->condition(), 0);
  EXPECT_TRUE(busy.closedByServer());
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_EQ(waitExit(*child.process), 0);
  TestClient late;
  EXPECT_FALSE(late.connect(child.port));
}

TEST(ShutdownTest, SigintStopsAnIdleServer) {
  ServerProcess child = startServerProcess(0);
  ASSERT_GT(child.process->pid(), 0);
  ASSERT_NE(child.port, 0);
  ASSERT_TRUE(child.process->signal(razud::testing::Signal::kInterrupt));
  EXPECT_EQ(waitExit(*child.process), 0);
}

}  // namespace
}  // namespace razud::host::testing
