// A connect of the built-in sockets that a signal interrupts goes on in the background and is
// waited for; the wait must work for any descriptor number, also those past 1023.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/bsd_sockets.h"
#include "platform/testing/test_sockets.h"
#include "platform/testing/test_system.h"

namespace razud::platform::bsd {
namespace {

TEST(BsdConnect, AnInterruptedConnectOnAHighDescriptorIsWaitedFor) {
  RzWsaData data{};
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);

  // A listener whose accept queue is full drops further connection requests, so the next
  // blocking connect waits long enough to be interrupted.
  razud::testing::FullListener listener;
  ASSERT_TRUE(listener.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // The kernel's socket, moved to a descriptor number beyond the reach of an fd_set.
  RzSocket s = socket(2, 1, 6);
  ASSERT_NE(s, RZ_INVALID_SOCKET);
  int high = razud::testing::moveDescriptorAbove(static_cast<int>(s), 1500);
  ASSERT_GE(high, 1500);

  razud::testing::ThreadInterrupter interrupter;  // the connect returns EINTR
  ASSERT_TRUE(interrupter.ok());
  std::atomic<bool> done{false};
  std::thread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupter.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Make room in the queue: the retried request gets through.
    for (int i = 0; i < 40 && !done.load(); ++i) {
      listener.acceptOne();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  // family 2, the port and 127.0.0.1 in network byte order
  const uint16_t port = listener.port();
  uint8_t address[16] = {2, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), 127, 0, 0, 1};
  int rc = connect(static_cast<RzSocket>(high), address, sizeof address);
  int error = rc == 0 ? 0 : WSAGetLastError();
  done = true;
  helper.join();

  EXPECT_EQ(rc, 0) << "sockets error " << error;
  EXPECT_EQ(closesocket(static_cast<RzSocket>(high)), 0);
  WSACleanup();
}

}  // namespace
}  // namespace razud::platform::bsd
