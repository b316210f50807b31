// The time limits of connecting and of replies, over whichever sockets library the platform
// binds (the built-in one here, the system's Windows Sockets in the Windows suite): a call to a
// host that does not answer ends within its limit instead of waiting for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "wire/byte_codec.h"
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

// The read of mode 1 is answered only after three seconds.
Reply slowFirst(const RecordedRequest& r) {
  bool first = r.header.wireCode == kWireGetRec && loadLe16(r.data.data() + 192) == 1;
  return echoMode(r, first ? 3000 : 0);
}

std::string serverMessage(int16_t link) {
  char text[128] = {}, text2[128] = {};
  EXPECT_EQ(na_GetServerMsg(link, text, text2), 0u);
  return text;
}

class TimeLimits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(entriesTaken(), 0); }
  void TearDown() override {
    RzSetTimeouts(-1, -1);
    closeAllLinks();
    EXPECT_EQ(entriesTaken(), 0);
  }
};

// The host takes the connection into its backlog and never answers the greeting.
TEST_F(TimeLimits, ASilentHostGivesTheConnectTimeoutsCode) {
  SilentListener host;
  RzSetTimeouts(1, 1);
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  auto start = Clock::now();
  EXPECT_EQ(na_OpenServer(&d, &link), 1u);
  double spent = secondsSince(start);
  EXPECT_GE(spent, 0.9);
  EXPECT_LT(spent, 2.0);
  EXPECT_EQ(na_GetServerMsgId(-1), 10060);
  EXPECT_EQ(serverMessage(-1), "WinSock Error 10060: Connection timed out");
}

// A connect under a limit that the host refuses ends at once with the refusal, and a connect
// under a limit that succeeds leaves a socket that exchanges as any other.
TEST_F(TimeLimits, AConnectUnderALimitReportsARefusalAndServesALink) {
  RzSetTimeouts(5, 5);
  RzServerDescription nobody = loopback(freeLoopbackPort());
  RzLink link{};
  auto start = Clock::now();
  EXPECT_EQ(na_OpenServer(&nobody, &link), 1u);
  EXPECT_LT(secondsSince(start), 4.0);
  EXPECT_EQ(na_GetServerMsgId(-1), 10061);

  WireFixture host;
  host.setResponder(slowFirst);
  RzServerDescription d = loopback(host.port());
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  int16_t status[21] = {};
  EXPECT_EQ(readRecord(&link, 7, status), 0u);
  EXPECT_EQ(status[0], 7);
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
}

// The reply limit from the settings file: a reply that does not come in time gives 30 with
// socket error 10060, and the link is dropped (the late reply is never taken for another's).
TEST_F(TimeLimits, AReplyThatDoesNotComeInTimeDropsTheLink) {
  KernelSettings settings("[Winsock]\nReplyTimeout=1\n");
  WSOCK_Terminate();  // bind again with these settings
  WireFixture host;
  host.setResponder(slowFirst);
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  int16_t status[21] = {};
  auto start = Clock::now();
  EXPECT_EQ(readRecord(&link, 1, status), 30u);
  double spent = secondsSince(start);
  EXPECT_GE(spent, 0.9);
  EXPECT_LT(spent, 2.0);
  EXPECT_EQ(na_GetServerMsgId(link.index), 10060);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the late reply arrives
  EXPECT_EQ(readRecord(&link, 2, status), 30u);
  EXPECT_EQ(na_CheckLink(&link), 0u);  // still the caller's to close
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
  WSOCK_Terminate();
}

// A reply limit that is lifted between calls is lifted on the socket too: a reply slower than the
// old limit is then waited for.
TEST_F(TimeLimits, AReplyLimitLiftedBetweenCallsNoLongerApplies) {
  KernelSettings settings("[Winsock]\nReplyTimeout=1\n");
  WSOCK_Terminate();  // bind again with these settings
  WireFixture host;
  host.setResponder([](const RecordedRequest& r) {
    bool slow = r.header.wireCode == kWireGetRec && loadLe16(r.data.data() + 192) == 3;
    return echoMode(r, slow ? 1300 : 0);
  });
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  int16_t status[21] = {};
  EXPECT_EQ(readRecord(&link, 2, status), 0u);  // a prompt reply under the limit
  RzSetTimeouts(-1, 0);
  EXPECT_EQ(readRecord(&link, 3, status), 0u);
  EXPECT_EQ(status[0], 3);
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
  WSOCK_Terminate();
}

}  // namespace
}  // namespace razud::testing
