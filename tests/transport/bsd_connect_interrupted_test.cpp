// A connect of the built-in sockets that a signal interrupts goes on in the background and is
// waited for; the wait must work for any descriptor number, also those past 1023.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/bsd_sockets.h"

namespace razud::platform::bsd {
namespace {

void ignoreSignal(int) {}

TEST(BsdConnect, AnInterruptedConnectOnAHighDescriptorIsWaitedFor) {
  RzWsaData data{};
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);

  // A listener whose accept queue is full drops further connection requests, so the next
  // blocking connect waits long enough to be interrupted.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(c, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    fillers.push_back(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // The kernel's socket, moved to a descriptor number beyond the reach of an fd_set.
  RzSocket s = socket(2, 1, 6);
  ASSERT_NE(s, RZ_INVALID_SOCKET);
  int high = ::fcntl(static_cast<int>(s), F_DUPFD_CLOEXEC, 1500);
  ASSERT_GE(high, 1500);
  ::close(static_cast<int>(s));

  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = &ignoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the connect returns EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  pthread_t caller = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::pthread_kill(caller, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Make room in the queue: the retried request gets through.
    for (int i = 0; i < 40 && !done.load(); ++i) {
      int a = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
      if (a >= 0) ::close(a);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  uint8_t address[16] = {2, 0};
  std::memcpy(address + 2, &sa.sin_port, 2);
  std::memcpy(address + 4, &sa.sin_addr.s_addr, 4);
  int rc = connect(static_cast<RzSocket>(high), address, sizeof address);
  int error = rc == 0 ? 0 : WSAGetLastError();
  done = true;
  helper.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(rc, 0) << "sockets error " << error;
  EXPECT_EQ(closesocket(static_cast<RzSocket>(high)), 0);
  for (int c : fillers) ::close(c);
  ::close(listener);
  WSACleanup();
}

}  // namespace
}  // namespace razud::platform::bsd
