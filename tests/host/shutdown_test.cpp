// SIGTERM and SIGINT stop the server cleanly: no new connections, running requests finish,
// sessions close, exit code 0. The server runs in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/server/server.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"

namespace razud::host::testing {
namespace {

struct Child {
  pid_t pid = -1;
  uint16_t port = 0;
};

Child startServerProcess(int slowMs) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  HostConfig config = testConfig();  // made here so that this process removes its directories
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    blockStopSignals();
    StubService service;
    service.slowMs = slowMs;
    Logger logger([](std::string_view) {});
    Server server(config, &service, logger);
    if (!server.start().empty()) ::_exit(3);
    uint16_t port = server.port();
    if (::write(fds[1], &port, sizeof port) != sizeof port) ::_exit(4);
    ::close(fds[1]);
    int code = serveUntilSignal(server, logger);
    ::_exit(service.openHandlers.load() == 0 ? code : 5);
  }
  ::close(fds[1]);
  Child child;
  child.pid = pid;
  if (::read(fds[0], &child.port, sizeof child.port) != sizeof child.port) child.port = 0;
  ::close(fds[0]);
  return child;
}

int waitExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(ShutdownTest, SigtermLetsTheRunningRequestFinishAndExitsZero) {
  Child child = startServerProcess(/*slowMs=*/600);
  ASSERT_GT(child.pid, 0);
  ASSERT_NE(child.port, 0);
  TestClient busy, idle;
  ASSERT_TRUE(busy.open(child.port));
  ASSERT_TRUE(idle.open(child.port));
  ASSERT_TRUE(busy.sendRequest(kStubSlow, {}));
  ::usleep(200000);  // the request is running
  ASSERT_EQ(::kill(child.pid, SIGTERM), 0);

  auto reply = busy.readReply();
  ASSERT_TRUE(reply) << "the running request is answered";
  EXPECT_EQ(reply->condition(), 0);
  EXPECT_TRUE(busy.closedByServer());
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_EQ(waitExit(child.pid), 0);
  TestClient late;
  EXPECT_FALSE(late.connect(child.port));
}

TEST(ShutdownTest, SigintStopsAnIdleServer) {
  Child child = startServerProcess(0);
  ASSERT_GT(child.pid, 0);
  ASSERT_NE(child.port, 0);
  ASSERT_EQ(::kill(child.pid, SIGINT), 0);
  EXPECT_EQ(waitExit(child.pid), 0);
}

}  // namespace
}  // namespace razud::host::testing
