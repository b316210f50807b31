// The Network Access calls around an open link: handles, socket error texts, the server and
// protocol reports, old-style server names and the display of socket errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/api_error.h"
#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "core/shared_area.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"
#include "transport/connection.h"

namespace razud::testing {
namespace {

// Tests that need an open link to a scripted host share this fixture, and each of them must leave
// the link table empty. A test that counts free entries or connections depends on the one before
// it having done so.
class NetworkAccessTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early. The hosts are locals of the test body, so they
  // are already gone when the links left open are closed here.
  void TearDown() override {
    closeAllLinks();
    EXPECT_EQ(entriesTaken(), 0);
  }
  // The host information reply is queued before connecting because opening the link fetches the
  // block and keeps it in the link's entry. EXPECT is used since ASSERT cannot return from a
  // function with a result; after a failed open the caller still gets the link.
  RzLink open(WireFixture& host, const HostInfo& info = {}) {
    host.queue(parameterReply(0, hostInfoBlock(info)));
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), 0u);
    return link;
  }
};

TEST_F(NetworkAccessTest, GetServerInfoDescribesServerAndIndexEngine) {
  WireFixture host;
  HostInfo info;
  info.serverVersion = 10203;
  info.serverText = "razud-host";
  info.serverText2 = "4711";
  info.engineVersion = 20001;
  info.engineText = "Talvorn";
  info.engineText2 = "keywords";
  info.number = 12;
  RzLink link = open(host, info);
  char text[256];
  ASSERT_EQ(GetServerInfo(&link, 0, sizeof text, text), 0u);
  // Versions are split into decimal pairs: 10203 is 1, 02, 03 and 20001 is 2, 00, 01. The number
  // 12 comes last in the server part although it sits at the end of the block.
  EXPECT_STREQ(text, "SERVER(UNIX|1.02.03|razud-host|4711|12) TALVORN(2.00.01|Talvorn|keywords)");

  // The buffer is larger than the size passed, so a write beyond that size shows. With size 8
  // there is room for the seven characters of "SERVER(" and the terminator, and byte 8 must keep
  // its 'x'.
  char small[12];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(GetServerInfo(&link, 0, 8, small), 0u);
  EXPECT_STREQ(small, "SERVER(");
  EXPECT_EQ(small[8], 'x');

  RzLink none{7, 0};
  EXPECT_EQ(GetServerInfo(&none, 0, sizeof text, text), 4u);
  EXPECT_EQ(GetServerInfo(nullptr, 0, sizeof text, text), 57u);
}

TEST_F(NetworkAccessTest, GetServerInfoNeverReadsPastTheTextsOfTheBlock) {
  WireFixture host;
  HostInfo info;
  info.serverText = std::string(200, 'A');  // no terminator within its 80 bytes
  RzLink link = open(host, info);
  core::LinkEntry& e = *core::linkEntry(link.index);
  // hostInfoBlock copies at most 79 characters, so the block as sent still has a zero in the
  // field's 80th byte. Filling bytes 10 to 89 of the stored copy removes it. The next text starts
  // at byte 90, so a reader without a limit would run on into "4242"; exactly 80 letters are
  // expected.
  std::memset(e.hostInfo.data() + 10, 'A', 80);
  // The word at offset 6 of the server status selects the system name; 9 has no name and prints as
  // "Unknown".
  storeLe16(e.serverStatus.data() + 6, 9);
  char text[512];
  ASSERT_EQ(GetServerInfo(&link, 0, sizeof text, text), 0u);
  EXPECT_EQ(std::string(text), "SERVER(Unknown|1.00.00|" + std::string(80, 'A') +
                                   "|4242|7) TALVORN(1.00.00|talvorn|keyword index)");
}

TEST_F(NetworkAccessTest, GetProtocolInfoPrintsTheHighByteFirst) {
  WireFixture host;
  RzLink link = open(host);
  char text[64];
  for (auto [word, expected] : {std::pair<uint16_t, const char*>{0x0101, "PROTOCOL(TCPSockets|1.1)"},
                                {0x0001, "PROTOCOL(TCPSockets|0.1)"},
                                {0x0002, "PROTOCOL(TCPSockets|0.2)"}}) {
    // The version is read from the shared area on each call, not kept in the link, so one open
    // link can report all three values. In 0x0002 the high byte 0 goes before the dot and the low
    // byte 2 after it, giving 0.2.
    core::sharedArea().socketsVersion = word;
    ASSERT_EQ(GetProtocolInfo(&link, 0, sizeof text, text), 0u);
    EXPECT_STREQ(text, expected);
  }
  RzLink none{-1, 0};
  EXPECT_EQ(GetProtocolInfo(&none, 0, sizeof text, text), 4u);
}

TEST_F(NetworkAccessTest, HandlesAndIndexesAreChecked) {
  WireFixture host;
  RzLink link = open(host);
  int32_t reserved = 0;
  // Only one link is open, so the entry after it is free. A free entry and an index outside the
  // table give the same code.
  EXPECT_EQ(na_CloseServer(link.index + 1, &reserved), 4u);
  EXPECT_EQ(na_CloseServer(10, &reserved), 4u);
  EXPECT_EQ(na_CloseServer(-1, &reserved), 4u);
  EXPECT_EQ(na_CloseServer(link.index, nullptr), 57u);

  EXPECT_EQ(na_CloseLink(&link), 0u);
  EXPECT_EQ(na_CheckLink(&link), 0u);  // closing a link closes nothing
  // The same bad handle gives 21 from na_CloseLink but 4 from na_OpenLink.
  RzLink bad{10, 0};
  EXPECT_EQ(na_CloseLink(&bad), 21u);
  EXPECT_EQ(na_CloseLink(nullptr), 57u);

  EXPECT_EQ(na_OpenLink(&link, nullptr), 57u);
  EXPECT_EQ(na_OpenLink(&bad, &reserved), 4u);
  EXPECT_EQ(na_OpenLink(&link, &reserved), 2u);  // a TCP link without the old-style mapping
  {
    // The mapping setting holds only within this block. The number is set to 3 first so that the 0
    // found afterwards proves na_OpenLink wrote it.
    KernelSettings mapping("[General]\nVOZURIToTCPSockets=1\n");
    RzLink mapped = open(host);
    mapped.number = 3;
    EXPECT_EQ(na_OpenLink(&mapped, &reserved), 0u);
    EXPECT_EQ(mapped.number, 0);
    closeAllLinks();
  }
}

TEST_F(NetworkAccessTest, SocketErrorTextsByIndex) {
  WireFixture host;
  RzLink link = open(host);
  // The entry is changed directly, so each error number can be tried without provoking a real
  // socket failure.
  core::LinkEntry& e = *core::linkEntry(link.index);
  char text[RZ_SERVER_MSG_SIZE];
  char text2[4];
  struct Case {
    int32_t error;
    const char* expected;
  };
  const Case cases[] = {{10061, "WinSock Error 10061: Connection refused"},
                        {10004, "WinSock Error 10004: Interrupted system call"},
                        {11004, "WinSock Error 11004: No data record available"},
                        {12345, "WinSock Error 12345: Unknown"},
                        {0, "WinSock Error 0: Unknown"}};
  for (const Case& c : cases) {
    e.lastSocketError = c.error;
    ASSERT_EQ(na_GetServerMsg(link.index, text, text2), 0u);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(na_GetServerMsgId(link.index), c.error);
  }
  EXPECT_EQ(na_GetServerMsg(10, text, text2), 4u);
  EXPECT_EQ(na_GetServerMsg(link.index, nullptr, text2), 57u);
  // This call returns the error number itself and has no separate status, so a bad index and a
  // free entry both read as 0. na_GetServerMsg does tell them apart, with 4 and 2.
  EXPECT_EQ(na_GetServerMsgId(10), 0);
  EXPECT_EQ(na_GetServerMsgId(link.index + 1), 0);  // a free entry has no TCP protocol
  EXPECT_EQ(na_GetServerMsg(link.index + 1, text, text2), 2u);
}

TEST_F(NetworkAccessTest, EverySocketErrorNumberHasItsText) {
  // Spot checks across the table, including its last entries and the neighbours of gaps.
  EXPECT_STREQ(transport::socketErrorText(10047), "Address family not supported by protocol family");
  EXPECT_STREQ(transport::socketErrorText(10071), "The object is remote");
  // One past a known number must give "Unknown", not a null pointer or the neighbour's text.
  EXPECT_STREQ(transport::socketErrorText(10072), "Unknown");
  EXPECT_STREQ(transport::socketErrorText(10091), "System not ready");
  EXPECT_STREQ(transport::socketErrorText(10093), "Not initialized");
  EXPECT_STREQ(transport::socketErrorText(11001), "Host not found");
  EXPECT_STREQ(transport::socketErrorText(11005), "Unknown");
  EXPECT_STREQ(transport::socketErrorText(-1), "Unknown");
}

TEST_F(NetworkAccessTest, OldStyleServerNamesAreMappedFromTheSettingsFile) {
  WireFixture host;
  std::string port = std::to_string(host.port());
  uint8_t description[160] = {};
  // The name ends at the blank: the settings section looked up is the one for SRV1, without
  // "tail". The zeroed array supplies the terminator that the nine copied bytes lack.
  std::memcpy(description + RZ_SERVER_NAME_OFFSET, "SRV1 tail", 9);
  struct Case {
    std::string settings;
    uint32_t expected;
  };
  // A missing HostName gives 51 and a missing PortId 52. With the mapping switched off the result
  // is 2, even though the section is complete.
  const Case cases[] = {
      {"[General]\nVOZURIToTCPSockets=1\n[VOZURItoTCPSockets SRV1]\nHostName=127.0.0.1\nPortId=" + port + "\n", 0},
      {"[General]\nVOZURIToTCPSockets=1\n[VOZURItoTCPSockets SRV1]\nPortId=" + port + "\n", 51},
      {"[General]\nVOZURIToTCPSockets=1\n[VOZURItoTCPSockets SRV1]\nHostName=127.0.0.1\n", 52},
      {"[General]\nVOZURIToTCPSockets=0\n[VOZURItoTCPSockets SRV1]\nHostName=127.0.0.1\nPortId=" + port + "\n", 2},
  };
  for (const Case& c : cases) {
    KernelSettings settings(c.settings);
    RzLink link{};
    EXPECT_EQ(na_OpenServer(description, &link), c.expected) << c.settings;
    if (c.expected == 0) {
      EXPECT_EQ(core::linkEntry(link.index)->protocol, core::kProtocolTcp);
      closeAllLinks();
    }
    EXPECT_EQ(entriesTaken(), 0);
  }
  // Only the first case may reach the host; the other three must fail before connecting.
  EXPECT_EQ(host.connectionsAccepted(), 1);
}

TEST_F(NetworkAccessTest, DisplayedSocketErrorsShowTheirTextInTheNetworkBox) {
  KernelSettings settings("[General]\nDisplayErrors=1\nDefaultMsgOption=16\n[Messages]\n57=Missing argument\n");
  ScriptedUi ui;
  uint32_t style = 48;
  // No link is open here, so the protocol and error number are planted in the shared area, where
  // SetApiError(1) finds the socket error to show. Error 57 takes its text from the [Messages]
  // section instead.
  core::sharedArea().currentProtocol = core::kProtocolTcp;
  core::sharedArea().lastSocketError = 10061;
  uint32_t status = 0;
  SetApiError(1, &status);
  SetApiError(57, &status);
  // The caller's style 48 must win over the 16 from DefaultMsgOption, which the first box uses.
  na_ShowServerMsg(-1, &style, nullptr);
  auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "WinSock Error 10061: Connection refused");
  EXPECT_EQ(boxes[0].caption, "Network Access Error Message");
  EXPECT_EQ(boxes[0].style, 16u);
  EXPECT_EQ(boxes[1].text, "Missing argument");
  EXPECT_EQ(boxes[1].caption, "DAVEZIVAD");
  EXPECT_EQ(boxes[2].caption, "Network Access Error Message");
  EXPECT_EQ(boxes[2].style, 48u);
}

TEST_F(NetworkAccessTest, CloseServerFreesTheEntryAndItsBuffers) {
  WireFixture host;
  RzLink link = open(host);
  core::LinkEntry& e = *core::linkEntry(link.index);
  // Checks that a buffer exists while the link is open; otherwise the null pointer after the close
  // would prove nothing. The entry belongs to the table, so the reference can still be read once
  // the link is closed.
  ASSERT_NE(e.send.data, nullptr);
  int32_t reserved = 0;
  ASSERT_EQ(na_CloseServer(link.index, &reserved), 0u);
  EXPECT_EQ(e.state, core::kLinkFree);
  EXPECT_EQ(e.send.data, nullptr);
  EXPECT_EQ(e.socket, 0u);
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 4u);
}

}  // namespace
}  // namespace razud::testing

namespace razud::testing {
namespace {

// With DisplayErrors, an error of the steps after connecting is shown where it arises and again
// by na_OpenServer; an error of the connection itself only where it arises.
TEST(OpenServerMessages, EachRecordedErrorShowsOneBox) {
  KernelSettings settings("[General]\nDisplayErrors=1\n[Messages]\n10=old server\n100=cancelled\n");
  {
    ScriptedUi ui;
    // The fixture is destroyed when the lambda returns, which leaves a port number nobody listens
    // on, so the connection is refused.
    RzServerDescription d = loopback([] {
      WireFixture gone;
      return gone.port();
    }());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), 1u);
    auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WinSock Error 10061: Connection refused");
  }
  {
    FixtureOptions o;
    // The options must be changed before the fixture is built from them. The value 30350 in the
    // word at offset 4 of the status block makes the open fail with 10.
    storeLe16(o.statusBlock.data() + 4, 30350);
    WireFixture host(o);
    ScriptedUi ui;
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), 10u);
    auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "old server");
  }
  {
    FixtureOptions o;
    // A 1 in the word at offset 10 makes the open fail with 100. This case shows two boxes, and
    // the second carries the text set for 100.
    storeLe16(o.statusBlock.data() + 10, 1);
    WireFixture host(o);
    ScriptedUi ui;
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), 100u);
    auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "cancelled");
  }
  // This test has no fixture to clean up after it, so it checks here that the three failed opens
  // gave their entries back.
  EXPECT_EQ(entriesTaken(), 0);
}

}  // namespace
}  // namespace razud::testing
