// Opening links with na_OpenServer against the scripted host: greeting, status block, port
// move, host information, and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"

namespace razud::testing {
namespace {


// Opens links with na_OpenServer against a host inside the test process that can be told to answer
// wrongly. A full open checks the host and port texts, connects and greets, reads a 12-byte status
// block, follows it to another port if it names one, and fetches the host information as parameter
// 3. The failure tests break one of these steps and expect its code. withStatus and statusBlock
// make the block that a host sends, which decides on refusals, the version check, scrambling and
// message 53. OpenServerTest compares taken entries and open sockets before and after, so a failed
// open that leaves something behind is noticed.
FixtureOptions withStatus(std::array<uint8_t, 12> block) {
  FixtureOptions o;
  o.statusBlock = block;
  return o;
}

// Six little-endian words: the byte-order mark 1, the state, the version, the system (1 is UNIX),
// the port and the flags. The port word at offset 8 stays 0; the test of a failed move stores its
// own there.
std::array<uint8_t, 12> statusBlock(uint16_t state, int16_t version, uint16_t flags = 0) {
  std::array<uint8_t, 12> b{};
  storeLe16(b.data(), 1);
  storeLe16(b.data() + 2, state);
  storeLe16(b.data() + 4, static_cast<uint16_t>(version));
  storeLe16(b.data() + 6, 1);
  storeLe16(b.data() + 10, flags);
  return b;
}


class OpenServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socketsBefore_ = openSocketCount();
    // Checked at the start so that entries left by an earlier test are not blamed on this one.
    ASSERT_EQ(entriesTaken(), 0);
  }
  void TearDown() override {
    // Closing first means a test that stopped at a failed assertion does not hand its links to the
    // next.
    closeAllLinks();
    EXPECT_EQ(entriesTaken(), 0);
    expectOpenSockets(socketsBefore_);
  }
  // After a failed open: the handle names no link in use and nothing is left open.
  void expectNothingLeft(const RzLink& link) {
    // An open that took an entry and gave it back sets -1; one that failed earlier leaves the
    // handle as it was. RzLink{} starts at index 0, so that entry must then be free.
    EXPECT_TRUE(link.index == -1 || na_CheckServer(link.index) != 0);
    EXPECT_EQ(entriesTaken(), 0);
    expectOpenSockets(socketsBefore_);
  }
  int socketsBefore_ = 0;
};

TEST_F(OpenServerTest, OpensALinkAndKeepsTheHostInformation) {
  WireFixture host;
  HostInfo info;
  info.serverVersion = 10203;
  info.engineVersion = 20001;
  host.queue(parameterReply(0, hostInfoBlock(info)));
  RzServerDescription d = loopback(host.port());
  // Starts with values no open gives, so a handle that was not filled in fails the next check.
  RzLink link{99, 99};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  ASSERT_EQ(na_CheckLink(&link), 0u);
  const core::LinkEntry& e = *core::linkEntry(link.index);
  EXPECT_EQ(e.protocol, core::kProtocolTcp);
  EXPECT_EQ(static_cast<uint16_t>(e.port), host.port());
  // A block in little-endian order is kept byte for byte.
  EXPECT_EQ(0, std::memcmp(e.serverStatus.data(), host.statusBlock().data(), 12));
  std::vector<uint8_t> expected = hostInfoBlock(info);
  EXPECT_TRUE(std::equal(e.hostInfo.begin(), e.hostInfo.end(), expected.begin()));

  // The only request of the open: host parameter 3 with a base field of blanks and no value.
  auto requests = host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header.wireCode, 1200);
  // 128 for the base field, 2 for the parameter number, none for the value and 1 for the zero
  // byte.
  ASSERT_EQ(requests[0].data.size(), 131u);
  EXPECT_EQ(std::string(requests[0].data.begin(), requests[0].data.begin() + 128), std::string(128, ' '));
  EXPECT_EQ(loadLe16(requests[0].data.data() + 128), 3);
  EXPECT_EQ(requests[0].data[130], 0);
  EXPECT_EQ(host.connectionsAccepted(), 1);

  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
  // A copy of the handle is refused once its link is closed.
  EXPECT_EQ(na_CheckLink(&link), 1u);
}

TEST_F(OpenServerTest, TheEleventhOpenFindsNoFreeLink) {
  WireFixture host;
  RzServerDescription d = loopback(host.port());
  for (int i = 0; i < 10; ++i) {
    RzLink link{};
    ASSERT_EQ(na_OpenServer(&d, &link), 0u) << i;
    // From an empty table the entries are handed out in order, 0 to 9.
    EXPECT_EQ(link.index, i);
  }
  RzLink eleventh{5, 5};
  EXPECT_EQ(na_OpenServer(&d, &eleventh), 3u);
  EXPECT_EQ(eleventh.index, 5);  // no entry taken: the handle is not touched
  // The refused open made no connection: the free entry is looked for first.
  EXPECT_EQ(host.connectionsAccepted(), 10);
  int32_t reserved = 0;
  // Entry 4 becomes the only free one, so the next open has to take it.
  ASSERT_EQ(na_CloseServer(4, &reserved), 0u);
  EXPECT_EQ(na_OpenServer(&d, &eleventh), 0u);
  EXPECT_EQ(eleventh.index, 4);
}

TEST_F(OpenServerTest, OpensFromManyThreadsAtOnceTakeDistinctEntries) {
  WireFixture host;
  RzServerDescription d = loopback(host.port());
  // Two threads more than there are entries, so exactly two opens must be refused, whatever the
  // timing.
  constexpr int kThreads = 12;
  std::vector<std::thread> threads;
  RzLink links[kThreads] = {};
  uint32_t results[kThreads] = {};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The open shortens the host and port texts in the description it is given, so a shared one
      // would be a data race.
      RzServerDescription mine = d;
      results[t] = na_OpenServer(&mine, &links[t]);
    });
  }
  for (auto& t : threads) t.join();
  std::set<int> indexes;
  int refused = 0;
  for (int t = 0; t < kThreads; ++t) {
    if (results[t] == 0) {
      // If two threads had taken the same entry, the second insert would find its index already in
      // the set.
      EXPECT_TRUE(indexes.insert(links[t].index).second) << "entry " << links[t].index << " shared";
    } else {
      EXPECT_EQ(results[t], 3u);
      ++refused;
    }
  }
  EXPECT_EQ(indexes.size(), 10u);
  EXPECT_EQ(refused, kThreads - 10);
  // One socket for each link that opened, and none left by the two refused opens.
  expectOpenSockets(socketsBefore_ + 10);
}

TEST_F(OpenServerTest, ABigEndianStatusBlockIsSwapped) {
  // 00 01, 00 00, 76 68 (30312), 00 01 (UNIX), port, flags 0: as a big-endian host writes it.
  WireFixture host(withStatus({0, 1, 0, 0, 0x76, 0x68, 0, 1, 0, 0, 0, 0}));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  const core::LinkEntry& e = *core::linkEntry(link.index);
  EXPECT_EQ(loadLe16(e.serverStatus.data()), 0x0100);  // the mark stays as received
  EXPECT_EQ(loadLe16(e.serverStatus.data() + 2), 0);
  EXPECT_EQ(loadLe16(e.serverStatus.data() + 4), 30312);
  EXPECT_EQ(loadLe16(e.serverStatus.data() + 6), 1);
  EXPECT_EQ(loadLe16(e.serverStatus.data() + 8), host.port());
  EXPECT_EQ(host.connectionsAccepted(), 1);  // the swapped port is the one connected to
}

TEST_F(OpenServerTest, ServerVersionsOutsideTheTwoRangesAreRefused) {
  struct Case {
    int16_t version;
    uint32_t expected;
  };
  // The accepted ranges are 30311 to 30349 and 30362 to 30399. Both ends of each are tried with
  // the neighbour just outside, and -30311 shows that the version is taken as signed.
  const Case cases[] = {{30311, 0}, {30349, 0}, {30362, 0}, {30399, 0}, {30310, 10},
                        {30350, 10}, {30361, 10}, {30400, 10}, {-30311, 10}};
  for (const Case& c : cases) {
    WireFixture host(withStatus(statusBlock(0, c.version)));
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), c.expected) << c.version;
    if (c.expected == 0) {
      // The next round may fail, and expectNothingLeft then counts on no entry being taken.
      closeAllLinks();
    } else {
      expectNothingLeft(link);
      // The version is judged from the status block alone, before the host information is asked
      // for.
      EXPECT_EQ(host.requestCount(), 0u);
    }
  }
}

TEST_F(OpenServerTest, ServerStatusRefusalsMapToTheirCodes) {
  // States 1, 2 and 3 have their own codes; 4 and 65535 share 47. The version 30312 is an accepted
  // one, so the refusal can come only from the state.
  const std::pair<uint16_t, uint32_t> cases[] = {{1, 33}, {2, 34}, {3, 46}, {4, 47}, {0xFFFF, 47}};
  for (auto [state, expected] : cases) {
    WireFixture host(withStatus(statusBlock(state, 30312)));
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), expected) << state;
    expectNothingLeft(link);
  }
}

TEST_F(OpenServerTest, MovesToThePortTheServerNames) {
  FixtureOptions options;
  options.movePort = true;
  WireFixture host(options);
  HostInfo info;
  host.queue(parameterReply(0, hostInfoBlock(info)));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  EXPECT_EQ(host.connectionsAccepted(), 1);
  EXPECT_EQ(host.movedConnectionsAccepted(), 1);
  const core::LinkEntry& e = *core::linkEntry(link.index);
  EXPECT_EQ(static_cast<uint16_t>(e.port), host.movedPort());
  // The stored address has the layout of a sockaddr_in, with the port at offset 2 in network byte
  // order; it must follow the move as well as the port field.
  EXPECT_EQ(loadBe16(e.serverAddress.data() + 2), host.movedPort());
  EXPECT_EQ(loadLe16(e.hostInfo.data() + 4), 10000);  // the exchange ran on the moved connection
  expectOpenSockets(socketsBefore_ + 1);   // the first socket was closed
}

TEST_F(OpenServerTest, AMoveWithScramblingGreetsTheNewPortScrambled) {
  FixtureOptions options;
  options.movePort = true;
  // Flag 2 asks for scrambling. The host information comes over the new connection and is readable
  // only if both sides treat it alike there.
  options.statusBlock = statusBlock(0, 30312, 2);
  WireFixture host(options);
  host.queue(parameterReply(0, hostInfoBlock(HostInfo{})));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  EXPECT_EQ(loadLe16(core::linkEntry(link.index)->hostInfo.data() + 4), 10000);
}

TEST_F(OpenServerTest, AFailedMoveGives35) {
  {
    WireFixture host(withStatus([] {
      auto b = statusBlock(0, 30312);
      // Nothing listens on this port, so the second connection is refused; its socket error 10061
      // is kept under index -1, as no link exists to hold it.
      storeLe16(b.data() + 8, freeLoopbackPort());
      return b;
    }()));
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), 35u);
    expectNothingLeft(link);
    EXPECT_EQ(na_GetServerMsgId(-1), 10061);
  }
  {
    FixtureOptions options;
    options.movePort = true;
    // Here the new port refuses the client. That gives 35 as well, while a refusal on the first
    // port gives 58.
    options.refuseMoved = true;
    WireFixture host(options);
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), 35u);
    expectNothingLeft(link);
  }
}

TEST_F(OpenServerTest, ARefusingServerGives58AndLeavesNoSocket) {
  FixtureOptions options;
  options.refuse = true;
  WireFixture host(options);
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  EXPECT_EQ(na_OpenServer(&d, &link), 58u);
  // The entry was taken before the greeting and has been given back, which the handle shows as -1.
  EXPECT_EQ(link.index, -1);
  expectNothingLeft(link);
}

// The greeting is answered with class 0 (accepted) or 5 (refused); any other answer is no
// answer of a host server and fails the open.
TEST_F(OpenServerTest, AGreetingAnswerOfAnotherClassFailsTheOpen) {
  for (uint16_t answer : {uint16_t{2}, uint16_t{7}}) {
    FixtureOptions options;
    options.greetingClass = answer;
    WireFixture host(options);
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    // The same code as for a connection that could not be made.
    EXPECT_EQ(na_OpenServer(&d, &link), 1u) << answer;
    expectNothingLeft(link);
  }
}

TEST_F(OpenServerTest, ARefusedConnectionKeepsItsSocketError) {
  RzServerDescription d = loopback(freeLoopbackPort());
  RzLink link{};
  EXPECT_EQ(na_OpenServer(&d, &link), 1u);
  expectNothingLeft(link);
  // 10061 is the WinSock number for a refused connection, expected here on other platforms too.
  EXPECT_EQ(na_GetServerMsgId(-1), 10061);
  char text[RZ_SERVER_MSG_SIZE];
  // Not empty at the start, so that the call must be what clears it.
  char text2[8] = "x";
  ASSERT_EQ(na_GetServerMsg(-1, text, text2), 0u);
  EXPECT_STREQ(text, "WinSock Error 10061: Connection refused");
  EXPECT_STREQ(text2, "");
}

TEST_F(OpenServerTest, HostAndPortTextsAreCheckedBeforeConnecting) {
  WireFixture host;
  std::string port = std::to_string(host.port());
  struct Case {
    std::string host, port;
    uint32_t expected;
  };
  // A port must lie between 1 and 65535, or the code is 50; a host text that gives no usable
  // address gives 49. In both texts whatever follows a semicolon or a blank is ignored.
  const Case cases[] = {
      {"127.0.0.1", "0", 50},       {"127.0.0.1", "", 50},      {"127.0.0.1", "70000", 50},
      {"127.0.0.1", "-5", 50},      {"0.0.0.0", port, 49},      {"", port, 49},
      {"127.0.0.300", port, 49},    {"127.0.0.1;x", port, 0},
      {"127.0.0.1 x", port + ";9", 0}, {"localhost", port, 0},
#if !defined(_WIN32)
      // The built-in binding reads four parts only; the system's inet_addr on Windows takes
      // "1.2.3" as 1.2.0.3, as the classic notation allows.
      {"1.2.3", port, 49},
#endif
  };
  for (const Case& c : cases) {
    // Built anew for each case, because an open shortens the texts it is given.
    RzServerDescription d = tcpServer(c.host, c.port);
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), c.expected) << c.host << " " << c.port;
    if (c.expected == 0) {
      closeAllLinks();
    } else {
      expectNothingLeft(link);
    }
  }
  // Three of the cases expect 0, so the refused ones never reached the host.
  EXPECT_EQ(host.connectionsAccepted(), 3);
}

TEST_F(OpenServerTest, TextsAreCutInTheCallersDescription) {
  WireFixture host;
  RzServerDescription d = tcpServer("127.0.0.1;rest", std::to_string(host.port()) + " x");
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  // The cut is made in the caller's own structure: after the open the rest of the text is gone.
  EXPECT_STREQ(d.host, "127.0.0.1");
  EXPECT_STREQ(d.port, std::to_string(host.port()).c_str());
}

TEST_F(OpenServerTest, NullArgumentsAndUnknownProtocols) {
  WireFixture host;
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  EXPECT_EQ(na_OpenServer(nullptr, &link), 57u);
  EXPECT_EQ(na_OpenServer(&d, nullptr), 57u);
  // 2 is not a protocol this open knows; it is refused before an entry is taken or a connection
  // made.
  d.protocol = 2;
  EXPECT_EQ(na_OpenServer(&d, &link), 2u);
  EXPECT_EQ(entriesTaken(), 0);
  EXPECT_EQ(host.connectionsAccepted(), 0);
}

TEST_F(OpenServerTest, Message53IsShownWhenTheServerAsksWhateverDisplayErrorsSays) {
  KernelSettings settings("[General]\nDisplayErrors=0\nDefaultMsgOption=64\n[Messages]\n53=News from the host\n");
  ScriptedUi ui;
  // Flag 4 asks for message 53. DisplayErrors=0 does not hold it back, and the 64 of
  // DefaultMsgOption becomes the style of the box.
  WireFixture host(withStatus(statusBlock(0, 30312, 4)));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "News from the host");
  EXPECT_EQ(boxes[0].caption, "DAVEZIVAD");
  EXPECT_EQ(boxes[0].style, 64u);
  closeAllLinks();  // before the settings go: reinitialisation forgets open links
}

TEST_F(OpenServerTest, AStatusBlockCutShortFailsTheOpen) {
  FixtureOptions options;
  options.sendStatusBlock = false;
  WireFixture host(options);
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  // The host greets but withholds the status block, so the open waits for it. The pause lets the
  // open get that far before the other thread drops the connection.
  std::thread dropper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.dropConnections();
  });
  EXPECT_EQ(na_OpenServer(&d, &link), 30u);
  // The thread uses the host by reference and must end before it; destroying a thread that was not
  // joined would also end the program.
  dropper.join();
  expectNothingLeft(link);
}

}  // namespace
}  // namespace razud::testing
