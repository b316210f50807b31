// Links used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "platform/bsd_sockets.h"
#include "razud32/database.h"
#include "razud32/kernel.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "platform/testing/test_sockets.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"
#include "tests/transport/record_echo.h"
#include "transport/socket_binding.h"

namespace razud::testing {
namespace {

using Clock = std::chrono::steady_clock;
using platform::bsd::openSocketCount;

class LinkThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socketsBefore_ = openSocketCount();
    ASSERT_EQ(entriesTaken(), 0);
  }
  void TearDown() override {
    RzSetTimeouts(-1, -1);
    closeAllLinks();
    EXPECT_EQ(entriesTaken(), 0);
    EXPECT_EQ(openSocketCount(), socketsBefore_);
  }
  int socketsBefore_ = 0;
};

// A close from another thread while a call waits for a slow reply: the close returns at once,
// the waiting call ends with 30 long before the reply would have come, and the link is freed by
// it. Its descriptor stays the link's until then, so a link opened meanwhile gets its own
// replies and the waiting call none of them.
TEST_F(LinkThreadsTest, CloseWhileAnotherThreadsCallWaits) {
  WireFixture slow;
  slow.setResponder([](const RecordedRequest& r) { return echoMode(r, 3000); });
  WireFixture quick;
  quick.setResponder([](const RecordedRequest& r) { return echoMode(r); });
  RzServerDescription d = loopback(slow.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);

  std::atomic<uint32_t> waited{99};
  int16_t status[21] = {};
  size_t before = slow.requestCount();
  auto start = Clock::now();
  std::thread caller([&] { waited = readRecord(&link, 11, status); });
  // Closed once the call has sent its request and waits for the reply.
  while (slow.requestCount() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
  EXPECT_EQ(na_CheckLink(&link), 1u);
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 4u);  // closed already

  RzServerDescription other = loopback(quick.port());
  RzLink second{};
  ASSERT_EQ(na_OpenServer(&other, &second), 0u);
  caller.join();
  EXPECT_EQ(waited.load(), 30u);
  EXPECT_LT(secondsSince(start), 2.5);  // the reply would have come after 3 s
  int16_t mine[21] = {};
  EXPECT_EQ(readRecord(&second, 12, mine), 0u);
  EXPECT_EQ(mine[0], 12);
  // The waiting call never reached the other link's connection, even where that connection got
  // the closed link's descriptor number after the call had let go of it.
  for (const RecordedRequest& r : quick.requests()) {
    if (r.header.wireCode == kWireGetRec) {
      EXPECT_EQ(loadLe16(r.data.data() + 192), 12);
    }
  }
  EXPECT_EQ(na_CloseServer(second.index, &reserved), 0u);
}

// A close made by the thread whose call holds the link (a disconnect does this from inside its
// own call) returns 0; the link is freed when that call lets go of it.
TEST_F(LinkThreadsTest, ACloseFromTheHoldingCallFreesTheLinkWhenTheCallEnds) {
  WireFixture host;
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  core::LinkEntry* entry = nullptr;
  uint32_t status = 0;
  ASSERT_EQ(AcquireLink(&link, &entry, &status), 0u);
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
  EXPECT_EQ(entriesTaken(), 1);  // still held
  EXPECT_EQ(AcquireLink(&link, &entry, &status), 21u);
  ReleaseLink(&link, nullptr, 0, 0, false);
  EXPECT_EQ(entriesTaken(), 0);
}

// Sixteen threads opening, using and closing links at once, more than the table holds: every
// open either takes an entry of its own or reports 3, every call gets its own reply.
TEST_F(LinkThreadsTest, SixteenThreadsOpeningAndClosingAtOnce) {
  WireFixture host;
  host.setResponder([](const RecordedRequest& r) { return echoMode(r); });
  RzServerDescription d = loopback(host.port());
  constexpr int kThreads = 16;
  constexpr int kRounds = 8;
  std::atomic<int> wrongReplies{0}, badCodes{0}, opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        RzServerDescription mine = d;
        RzLink link{};
        uint32_t rc = na_OpenServer(&mine, &link);
        if (rc == 3) continue;
        if (rc != 0) {
          ++badCodes;
          continue;
        }
        ++opened;
        int16_t mode = static_cast<int16_t>(100 * t + round);
        int16_t status[21] = {};
        if (readRecord(&link, mode, status) != 0) ++badCodes;
        if (status[0] != mode) ++wrongReplies;
        char message[128], message2[128];
        na_GetServerMsg(link.index, message, message2);
        int32_t reserved = 0;
        if (na_CloseServer(link.index, &reserved) != 0) ++badCodes;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(badCodes.load(), 0);
  EXPECT_EQ(wrongReplies.load(), 0);
}

}  // namespace
}  // namespace razud::testing
