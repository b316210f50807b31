// Relational calls over a sockets library that fails on request: every socket call of a connect
// failing in turn leaves no connection, no link and no socket behind; every socket call of a
// session's requests failing in turn ends that call with a local code and gives the link back.

#include "core/lifecycle.h"
#include "tests/relational/relational_fixture.h"
#include "platform/dynamic_library.h"
#include "tests/support/fault_sockets/fault_sockets.h"
#include "transport/socket_binding.h"

namespace razud::relational::test {
namespace {

// Closes every link and empties the tables without a word to the host: after an injected fault
// a link's stream may be out of step, and a request on it would wait for a reply that never
// comes.
void forget() {
  fx::closeAllLinks();
  for (auto& e : connectionTable()) e.clear();
  for (auto& e : cursorTable()) e.clear();
}

// Binds the fault library for the test's lifetime (settings, binding, control function).
class FaultySockets {
 public:
  FaultySockets() : settings_("[Winsock]\nLibrary=" RAZUD_FAULT_SOCKETS "\n") {
    WSOCK_Terminate();
    handle_ = platform::loadLibrary(RAZUD_FAULT_SOCKETS);
    if (handle_ != nullptr) {
      control_ = reinterpret_cast<FaultSocketsControlFn>(platform::librarySymbol(handle_, "fault_sockets_control"));
    }
    if (control_ != nullptr) control_(kFaultReset, 0, 0, 0);
  }
  ~FaultySockets() {
    forget();
    WSOCK_Terminate();
    if (handle_ != nullptr) platform::freeLibrary(handle_);
  }
  bool ok() const { return control_ != nullptr; }
  int operator()(int op, int a = 0, int b = 0, int c = 0) const { return control_(op, a, b, c); }

 private:
  fx::KernelSettings settings_;
  platform::LibraryHandle handle_ = nullptr;
  FaultSocketsControlFn control_ = nullptr;
};

bool local(uint32_t rc) { return rc > 17000 && rc <= 17999; }

// Runs body once for every call of every socket function that counts says it makes, with that
// call failing (and, for send and receive, delivering short or after a shutdown).
template <typename Body>
int sweep(FaultySockets& faults, const int (&counts)[kFaultCallCount], Body&& body) {
  int injected = 0;
  for (int call = 0; call < kFaultCallCount; ++call) {
    bool stream = call == kFaultRecv || call == kFaultSend;
    for (int mode : {kFaultFail, kFaultShort, kFaultClose}) {
      if (mode != kFaultFail && !stream) continue;
      for (int nth = 0; nth < counts[call]; ++nth) {
        SCOPED_TRACE("call " + std::to_string(call) + " mode " + std::to_string(mode) + " #" +
                     std::to_string(nth + 1));
        body([&] {
          faults(kFaultReset);
          faults(kFaultArm, call, mode, nth);
        }, mode == kFaultFail || (call == kFaultSend && mode == kFaultShort));
        EXPECT_EQ(1, faults(kFaultTriggered));
        ++injected;
      }
    }
  }
  return injected;
}

TEST_F(RelationalTest, EverySocketCallOfAConnectFailingInTurnLeavesNothingBehind) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok()) << platform::lastLibraryError();
  int32_t handle = 0;
  ASSERT_EQ(0u, qeconnect(dq_.c_str(), "", &status_, "", "", &handle));  // binds the library
  ASSERT_EQ(0u, qedisconnect(handle, "", &status_));
  faults(kFaultReset);
  ASSERT_EQ(0u, qeconnect(dq_.c_str(), "", &status_, "", "", &handle));
  int counts[kFaultCallCount];
  for (int c = 0; c < kFaultCallCount; ++c) counts[c] = faults(kFaultCalls, c);
  ASSERT_EQ(0u, qedisconnect(handle, "", &status_));

  int injected = sweep(faults, counts, [&](auto arm, bool mustFail) {
    arm();
    handle = -1;
    uint32_t rc = qeconnect(dq_.c_str(), "", &status_, "", "", &handle);
    if (mustFail) {
      EXPECT_TRUE(local(rc)) << rc;
    }
    if (rc != 0) {
      EXPECT_EQ(0, handle);
      EXPECT_EQ(nullptr, findConnection(1));
      EXPECT_EQ(0, fx::entriesTaken());
      EXPECT_EQ(0, faults(kFaultOpenSockets));
    }
    forget();
  });
  EXPECT_GT(injected, 10);
}

TEST_F(RelationalTest, EverySocketCallOfASessionFailingInTurnEndsThatCallAndFreesTheLink) {
  FaultySockets faults;
  ASSERT_TRUE(faults.ok()) << platform::lastLibraryError();
  char rows[256];
  auto session = [&](int32_t connection) {
    int32_t cursor = 0;
    uint32_t rc = qeopencursor(connection, "", &status_, &cursor);
    if (rc == 0) rc = qeselect(cursor, "", &status_, "ORDERS", "*", "");
    if (rc == 0) rc = qefetch(cursor, "NEXT", &status_, 1, rows);
    if (rc == 0) rc = qeclosecursor(cursor, "", &status_);
    return rc;
  };
  int32_t connection = connect();
  faults(kFaultReset);
  ASSERT_EQ(0u, session(connection));
  int counts[kFaultCallCount];
  for (int c = 0; c < kFaultCallCount; ++c) counts[c] = faults(kFaultCalls, c);

  int injected = sweep(faults, counts, [&](auto arm, bool mustFail) {
    forget();
    faults(kFaultReset);
    int32_t c = connect();
    arm();
    uint32_t rc = session(c);
    if (mustFail) {
      EXPECT_TRUE(local(rc)) << rc;
    }
    const RzLink link = connectionTable()[static_cast<size_t>(c - 1)].link;
    if (na_CheckServer(link.index) == 0) {
      EXPECT_EQ(0, core::linkEntry(link.index)->useCount);
      EXPECT_EQ(0, core::linkEntry(link.index)->buffersLocked);
    }
  });
  EXPECT_GT(injected, 8);
}

}  // namespace
}  // namespace razud::relational::test
