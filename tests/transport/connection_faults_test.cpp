// Opening links over a sockets library that fails on request: every call of the open failing
// in turn must leave no socket open and no link entry taken; and the binding's own failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "core/shared_area.h"
#include "razud32/database.h"
#include "razud32/kernel.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "platform/dynamic_library.h"
#include "tests/support/fault_sockets/fault_sockets.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"
#include "transport/socket_binding.h"

namespace razud::testing {
namespace {

const char* const kCallNames[kFaultCallCount] = {
    "closesocket", "connect", "htons", "ntohs", "recv", "send", "socket", "WSACleanup",
    "WSAGetLastError", "WSAStartup", "gethostbyname", "gethostbyaddr", "getservbyname", "inet_addr",
    "shutdown", "RzWaitSocket", "RzConnectWithin"};

// Binds the fault library for the test's lifetime (settings, binding, control function).
class FaultySockets {
 public:
  explicit FaultySockets(const std::string& extraSettings = "")
      : settings_("[Winsock]\nLibrary=" RAZUD_FAULT_SOCKETS "\n" + extraSettings) {
    WSOCK_Terminate();  // drop the binding in force so that the next need binds ours
    handle_ = platform::loadLibrary(RAZUD_FAULT_SOCKETS);
    if (handle_ != nullptr) {
      control_ = reinterpret_cast<FaultSocketsControlFn>(platform::librarySymbol(handle_, "fault_sockets_control"));
    }
    if (control_ != nullptr) control_(kFaultReset, 0, 0, 0);
  }
  ~FaultySockets() {
    closeAllLinks();
    WSOCK_Terminate();
    if (handle_ != nullptr) platform::freeLibrary(handle_);
  }
  bool ok() const { return control_ != nullptr; }
  int operator()(int op, int a = 0, int b = 0, int c = 0) const { return control_(op, a, b, c); }

 private:
  KernelSettings settings_;
  platform::LibraryHandle handle_ = nullptr;
  FaultSocketsControlFn control_ = nullptr;
};

Reply checkAccepted() {
  Reply r = Reply::status(0);
  storeLe16(r.data.data(), 5);
  return r;
}

// A host that asks for a logon and moves the client to a second port: the open then uses every
// kind of socket call it has.
FixtureOptions demandingHost() {
  FixtureOptions o;
  o.movePort = true;
  storeLe16(o.statusBlock.data() + 10, 1);
  return o;
}

void answerLikeAHost(WireFixture& host) {
  host.setResponder([](const RecordedRequest& r) {
    if (r.header.wireCode == 1015) return checkAccepted();
    return parameterReply(0, hostInfoBlock(HostInfo{}));
  });
}

// Runs the open once cleanly to count the calls, then once for every call of every function
// with that call failing. strict: each injected failure must fail the open (a host without
// logon, where no retry can absorb it).
void sweep(FaultySockets& faults, ScriptedUi& ui, bool strict) {
  auto open = [&](RzLink* link) {
    for (int i = 0; i < 3; ++i) ui.answerOk("CLERK", "SECRET");
    RzServerDescription d = tcpServer("localhost", "razudtest");
    return na_OpenServer(&d, link);
  };
  RzLink link{};
  ASSERT_EQ(open(&link), 0u);  // binds the library: later opens find it bound
  closeAllLinks();
  faults(kFaultReset);
  ASSERT_EQ(open(&link), 0u);
  int counts[kFaultCallCount];
  for (int c = 0; c < kFaultCallCount; ++c) counts[c] = faults(kFaultCalls, c);
  closeAllLinks();
  EXPECT_GT(counts[kFaultRecv], 3);
  EXPECT_EQ(counts[kFaultGetHostByName], 1);
  EXPECT_EQ(counts[kFaultGetServByName], 1);
  EXPECT_GE(counts[kFaultCloseSocket], 1);  // the move closes the first socket

  int injected = 0;
  for (int call = 0; call < kFaultCallCount; ++call) {
    bool stream = call == kFaultRecv || call == kFaultSend;
    for (int mode : {kFaultFail, kFaultShort, kFaultClose}) {
      if (mode != kFaultFail && !stream) continue;
      for (int nth = 0; nth < counts[call]; ++nth) {
        SCOPED_TRACE(std::string(kCallNames[call]) + " mode " + std::to_string(mode) + " call " +
                     std::to_string(nth + 1));
        faults(kFaultReset);
        faults(kFaultArm, call, mode, nth);
        RzLink attempt{};
        uint32_t rc = open(&attempt);
        ASSERT_EQ(faults(kFaultTriggered), 1);
        ++injected;
        // A short read is made good by reading on, and a connection shut down just before the
        // move is closed by the move anyway; a failing call fails the open.
        bool mustFail = mode == kFaultFail || (call == kFaultSend && mode == kFaultShort);
        if (strict && mustFail) {
          EXPECT_NE(rc, 0u);
        }
        if (rc == 0) closeAllLinks();
        EXPECT_EQ(entriesTaken(), 0);
        EXPECT_EQ(faults(kFaultOpenSockets), 0);
        EXPECT_TRUE(attempt.index == -1 || na_CheckServer(attempt.index) != 0);
      }
    }
  }
  EXPECT_GT(injected, 20);
}

TEST(SocketFaults, EveryCallOfTheOpenFailingInTurnLeavesNothingBehind) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok()) << platform::lastLibraryError();
  FixtureOptions options;
  options.movePort = true;
  WireFixture host(options);
  host.setResponder([](const RecordedRequest&) { return parameterReply(0, hostInfoBlock(HostInfo{})); });
  faults(kFaultService, host.port());
  ScriptedUi ui;
  sweep(faults, ui, true);
}

TEST(SocketFaults, FailuresDuringTheLogonLeaveNothingBehindEither) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok()) << platform::lastLibraryError();
  WireFixture host(demandingHost());
  answerLikeAHost(host);
  faults(kFaultService, host.port());
  ScriptedUi ui;
  sweep(faults, ui, false);
}

TEST(SocketFaults, FailuresWhileBindingLeaveTheLibraryUnbound) {
  for (int call : {kFaultWsaStartup, kFaultWsaCleanup}) {
    FaultySockets faults;
    ASSERT_TRUE(faults.ok());
    faults(kFaultArm, call, kFaultFail, 0);
    WireFixture host;
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_NE(na_OpenServer(&d, &link), 0u) << kCallNames[call];
    EXPECT_EQ(faults(kFaultTriggered), 1);
    EXPECT_FALSE(transport::socketsBound());
    EXPECT_EQ(entriesTaken(), 0);
    EXPECT_EQ(host.connectionsAccepted(), 0);
  }
}

TEST(SocketFaults, AFailingCloseStillFreesTheLink) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok());
  WireFixture host;
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  faults(kFaultSetError, 10038);
  faults(kFaultArm, kFaultCloseSocket, kFaultFail, 0);
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 1u);
  EXPECT_EQ(na_CheckLink(&link), 1u);
  EXPECT_EQ(faults(kFaultOpenSockets), 0);
  EXPECT_EQ(na_GetServerMsgId(-1), 10038);
}

TEST(SocketFaults, AnExchangeFailureLeavesTheLinkUsable) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok());
  WireFixture host;
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  faults(kFaultArm, kFaultSend, kFaultShort, 1);  // the data block of the next request
  uint16_t length = 4;
  uint32_t result = 0;
  EXPECT_EQ(ra_DoHostCmd(&link, "   ", &length, "TEST", &result), 31u);
  EXPECT_EQ(na_CheckLink(&link), 0u);
}

// Every send and receive of a database call failing in turn (fail, short, close), with and
// without a reply time limit: the call either works with its own reply or fails with a code, and
// the next call on the link gets its own reply or 30, never the reply of the call that failed.
// The host answers a record read with the read's mode as condition word, and a long record so
// that the reply takes several reads.
TEST(SocketFaults, EverySendAndReceiveOfADatabaseCallFailingInTurnKeepsRepliesApart) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok());
  WireFixture host;
  host.setResponder([](const RecordedRequest& r) {
    if (r.header.wireCode != 1070) return parameterReply(0, hostInfoBlock(HostInfo{}));
    return Reply::status(static_cast<int16_t>(loadLe16(r.data.data() + 192)),
                         std::vector<uint8_t>(40000, 'r'));
  });
  static char base[] = "  SALES;";
  static char dataset[64] = "S;";  // modes past 8 read a 64-byte data set field
  static std::vector<char> record(65536);
  const uint16_t noArgument = 0;
  auto read = [&](RzLink* link, int16_t mode, int16_t* status) {
    return ra_GetDBRec(link, base, dataset, &mode, status, "@;", record.data(), &noArgument, "");
  };
  RzServerDescription d = loopback(host.port());
  int injected = 0;
  for (int replyLimit : {0, 5}) {
    RzSetTimeouts(0, replyLimit);
    RzLink link{};
    ASSERT_EQ(na_OpenServer(&d, &link), 0u);
    faults(kFaultReset);
    int16_t status[21] = {};
    ASSERT_EQ(read(&link, 1, status), 0u);
    ASSERT_EQ(status[0], 1);
    int counts[kFaultCallCount];
    for (int c = 0; c < kFaultCallCount; ++c) counts[c] = faults(kFaultCalls, c);
    closeAllLinks();
    EXPECT_GE(counts[kFaultRecv], 3);
    EXPECT_EQ(counts[kFaultWaitSocket] > 0, replyLimit > 0);
    for (int call : {kFaultSend, kFaultRecv, kFaultWaitSocket}) {
      for (int mode : {kFaultFail, kFaultShort, kFaultClose}) {
        if (call == kFaultWaitSocket && mode == kFaultClose) continue;
        for (int nth = 0; nth < counts[call]; ++nth) {
          SCOPED_TRACE(std::string(kCallNames[call]) + " mode " + std::to_string(mode) + " call " +
                       std::to_string(nth + 1) + " limit " + std::to_string(replyLimit));
          ASSERT_EQ(na_OpenServer(&d, &link), 0u);
          faults(kFaultReset);
          faults(kFaultArm, call, mode, nth);
          int16_t first[21] = {};
          uint32_t rc = read(&link, 21, first);
          ASSERT_EQ(faults(kFaultTriggered), 1);
          ++injected;
          if (rc == 0) {
            EXPECT_EQ(first[0], 21);
          }
          int16_t next[21] = {};
          uint32_t rc2 = read(&link, 22, next);
          if (rc2 == 0) {
            EXPECT_EQ(next[0], 22);
          }
          // A call that failed part-way dropped the link: the next one does not touch it.
          if (rc != 0) {
            EXPECT_EQ(rc2, 30u);
          }
          closeAllLinks();
          EXPECT_EQ(faults(kFaultOpenSockets), 0);
          EXPECT_EQ(entriesTaken(), 0);
        }
      }
    }
  }
  RzSetTimeouts(-1, -1);
  EXPECT_GT(injected, 20);
}

TEST(SocketBinding, TheOfferedVersionMustMatchOneOfTheAskedNumbers) {
  struct Case {
    uint16_t offered;  // major in the low byte
    uint32_t expected;
  };
  const Case cases[] = {{0x0101, 0}, {0x0001, 0}, {0x0102, 0}, {0x0002, 29}, {0x0203, 29}};
  for (const Case& c : cases) {
    FaultySockets faults("HighVersion=1\nLowVersion=1\n");
    ASSERT_TRUE(faults.ok());
    faults(kFaultOfferVersion, c.offered);
    WireFixture host;
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), c.expected) << std::hex << c.offered;
    EXPECT_EQ(transport::socketsBound(), c.expected == 0);
    if (c.expected == 0) {
      char text[64];
      ASSERT_EQ(GetProtocolInfo(&link, 0, sizeof text, text), 0u);
      char expected[64];
      std::snprintf(expected, sizeof expected, "PROTOCOL(TCPSockets|%d.%d)", c.offered >> 8, c.offered & 0xFF);
      EXPECT_STREQ(text, expected);
    }
    closeAllLinks();
    EXPECT_EQ(faults(kFaultOpenSockets), 0);
  }
}

TEST(SocketBinding, LibrariesThatCannotServe) {
  struct Case {
    std::string library;
    uint32_t expected;
  };
  const Case cases[] = {{"/nonexistent/libnosockets.so", 27}, {"libc.so.6", 28}};
  for (const Case& c : cases) {
    KernelSettings settings("[Winsock]\nLibrary=" + c.library + "\n");
    WSOCK_Terminate();
    WireFixture host;
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), c.expected) << c.library;
    EXPECT_FALSE(transport::socketsBound());
    EXPECT_EQ(entriesTaken(), 0);
    EXPECT_EQ(host.connectionsAccepted(), 0);
  }
  WSOCK_Terminate();
}

TEST(SocketBinding, AnEmptyOrBlankLibraryNameMeansTheBuiltInOne) {
  for (const char* value : {"", "\x01x", "\"\""}) {
    KernelSettings settings(std::string("[Winsock]\nLibrary=") + value + "\n");
    WSOCK_Terminate();
    ASSERT_EQ(WSOCK_Initialize(), 0u) << value;
    EXPECT_TRUE(transport::builtInSockets());
    EXPECT_EQ(transport::winsockSettings().library, "WINSOCK.DLL");
    WSOCK_Terminate();
  }
}

}  // namespace
}  // namespace razud::testing
