// The user check and the logon gate.
#include <gtest/gtest.h>

#include "wire/byte_codec.h"
#include "host/server/logon_guard.h"
#include "host/common/password_hash.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"

namespace razud::host::testing {
namespace {

// Exercises user checks end to end: most tests start a host, connect clients to its port and
// compare the result codes of request 1015, while the last drives a LogonGuard directly with a
// clock it moves itself. The expected codes are 5 accepted, 1 unknown name, 3 wrong password, 6
// locked and -2 malformed. Failures are counted separately per connection, per name and per client
// address, so each test arranges its connections and names to reach one limit without meeting
// another first. The hash made here is built on first use and shared by the tests after that.
const std::string& smithHash() {
  static const std::string hash = makePasswordHash("secret", kMinPasswordIterations);
  return hash;
}

HostConfig logonConfig() {
  HostConfig config = testConfig();
  config.requireLogon = true;
  config.users["SMITH"] = smithHash();
  config.users["JONES"] = makePasswordHash("jones-pw", kMinPasswordIterations);
  return config;
}

// Returns INT16_MIN when no reply comes, which matches no expected result. The message text starts
// at byte 42 and is copied only if the reply holds all of it: a length word of 10 needs at least
// 52 bytes. Otherwise the caller's string stays as it was.
int16_t checkUser(TestClient& client, const std::string& user, const std::string& password,
                  std::string* message = nullptr) {
  auto reply = client.call(1015, userCheckRequest(user, password));
  if (!reply) return INT16_MIN;
  if (message && reply->data.size() >= 42u + reply->lengthWord()) {
    message->assign(reply->data.begin() + 42, reply->data.begin() + 42 + reply->lengthWord());
  }
  return reply->condition();
}

TEST(LogonTest, UserCheckResults) {
  struct Case {
    const char* user;
    const char* password;
    int16_t result;
  } cases[] = {
      {"SMITH", "secret", 5},
      {"smith", "secret", 5},      // names match without regard to case
      {"SMITH   ", "secret", 5},   // trailing blanks of the name field
      {"NOBODY", "secret", 1},
      {"", "", 1},
      {"SMITH", "Secret", 3},
      {"SMITH", "secret ", 3},     // the password is taken exactly
      {"JONES", "secret", 3},
  };
  RunningServer server(logonConfig());
  for (const Case& c : cases) {
    // Each case gets its own connection, because five of the eight fail and a shared one would be
    // closed at the third failure. Only two of them fail for SMITH, below the five that lock a
    // name.
    TestClient client;
    ASSERT_TRUE(client.open(server.port()));
    std::string message;
    EXPECT_EQ(checkUser(client, c.user, c.password, &message), c.result) << c.user;
    EXPECT_FALSE(message.empty());
  }
  for (const auto& line : server.log()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

TEST(LogonTest, EveryRequestButTheUserCheckWaitsForALogon) {
  RunningServer server(logonConfig());
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  auto reply = client.call(kStubEcho, {'x'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), -1);
  EXPECT_EQ(reply->data.size(), 42u);
  reply = client.call(1200, hostParmRequest(3, ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), -1);
  reply = client.call(4010, {'x'});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->data.size(), 92u);
  // This reply is laid out differently from the ones above: 92 bytes, with the refusal as a
  // little-endian 32-bit value at its start.
  EXPECT_EQ(static_cast<int32_t>(loadLe32(reply->data.data())), -1);
  EXPECT_EQ(server.service().openHandlers.load(), 1);

  // Three refused requests came before this on the same connection, yet it still answers after one
  // failed check, so refusals do not count toward the three failures that close it.
  EXPECT_EQ(checkUser(client, "SMITH", "wrong"), 3);
  reply = client.call(kStubEcho, {'x'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), -1) << "a failed check opens nothing";

  EXPECT_EQ(checkUser(client, "SMITH", "secret"), 5);
  reply = client.call(kStubEcho, {'x'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 0);
  reply = client.call(1200, hostParmRequest(3, ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 0);
  EXPECT_EQ(reply->lengthWord(), 438);
}

TEST(LogonTest, WithoutRequireLogonRequestsNeedNoCheck) {
  HostConfig config = logonConfig();
  config.requireLogon = false;
  RunningServer server(config);
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  auto reply = client.call(kStubEcho, {'x'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 0);
  // The check is still evaluated when it is not required.
  EXPECT_EQ(checkUser(client, "SMITH", "secret"), 5);
}

TEST(LogonTest, ThreeFailedChecksCloseTheConnection) {
  RunningServer server(logonConfig());
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  EXPECT_EQ(checkUser(client, "SMITH", "a"), 3);
  EXPECT_EQ(checkUser(client, "NOBODY", "b"), 1);
  // A malformed check counts as a failed one too.
  std::vector<uint8_t> bad = userCheckRequest("SMITH", "x");
  // Spoiling the first byte of a well-formed request gives -2, not the 3 that a wrong password
  // would get.
  bad[0] = 17;
  auto reply = client.call(1015, bad);
  ASSERT_TRUE(reply) << "the third failure is still answered";
  EXPECT_EQ(reply->condition(), -2);
  EXPECT_TRUE(client.closedByServer());
}

TEST(LogonTest, FiveFailuresInARowLockTheName) {
  RunningServer server(logonConfig());
  {
    TestClient first;
    ASSERT_TRUE(first.open(server.port()));
    EXPECT_EQ(checkUser(first, "SMITH", "1"), 3);
    EXPECT_EQ(checkUser(first, "SMITH", "2"), 3);
    EXPECT_EQ(checkUser(first, "SMITH", "3"), 3);
  }
  // A connection closes at its third failure, so five in a row need a second one. The count
  // belongs to the name, whatever its case: 3 here plus 2 below.
  TestClient second;
  ASSERT_TRUE(second.open(server.port()));
  EXPECT_EQ(checkUser(second, "smith", "4"), 3);
  EXPECT_EQ(checkUser(second, "SMITH", "5"), 3);
  TestClient third;
  ASSERT_TRUE(third.open(server.port()));
  EXPECT_EQ(checkUser(third, "SMITH", "secret"), 6) << "locked even with the right password";
  // Other names are not affected.
  EXPECT_EQ(checkUser(third, "JONES", "jones-pw"), 5);
}

// Failed checks also cool down the client's address, whatever names it tries: past the free
// failures its checks are answered "locked" without being checked.
TEST(LogonTest, FailedChecksFromOneAddressCoolItDown) {
  HostConfig config = logonConfig();
  config.freeGuesses = 3;
  config.guessDelayMs = 60000;
  RunningServer server(config);
  const char* names[] = {"SMITH", "JONES", "NOBODY", "SOMEONE"};
  // One failure per connection and per name stays under both of those limits, leaving the address
  // count, 4 against 3 free, as the reason for the 6 below.
  for (const char* name : names) {
    TestClient client;
    ASSERT_TRUE(client.open(server.port()));
    EXPECT_NE(checkUser(client, name, "guess"), 5) << name;
  }
  TestClient late;
  ASSERT_TRUE(late.open(server.port()));
  EXPECT_EQ(checkUser(late, "JONES", "jones-pw"), 6);
  EXPECT_TRUE(server.logContains("too many failed checks from 127.0.0.1"));
}

TEST(LogonGuardTest, SuccessClearsFailuresAndTheLockRunsOut) {
  HostConfig config;
  config.users["SMITH"] = smithHash();
  config.lockoutSeconds = 60;
  auto now = std::chrono::steady_clock::now();
  // The guard reads the time through this reference, so moving now lets the lock run out without
  // sleeping.
  LogonGuard guard(config, [&now] { return now; });

  for (int i = 0; i < 4; ++i) EXPECT_EQ(guard.check("SMITH", "x"), LogonResult::kWrongPassword);
  EXPECT_EQ(guard.check("SMITH", "secret"), LogonResult::kAccepted);
  // Had the success not cleared the earlier four, the first of these would be the fifth failure
  // and the next would answer kLocked.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guard.check("SMITH", "x"), LogonResult::kWrongPassword);
  EXPECT_EQ(guard.check("SMITH", "x"), LogonResult::kWrongPassword);  // the fifth in a row
  EXPECT_EQ(guard.check("SMITH", "secret"), LogonResult::kLocked);
  now += std::chrono::seconds(59);
  EXPECT_EQ(guard.check("SMITH", "secret"), LogonResult::kLocked);
  // 61 seconds after the lock began it is over, so the attempt at 59 seconds did not extend it.
  now += std::chrono::seconds(2);
  EXPECT_EQ(guard.check("SMITH", "secret"), LogonResult::kAccepted);
  EXPECT_EQ(guard.check("NOBODY", "secret"), LogonResult::kUnknownUser);
}

}  // namespace
}  // namespace razud::host::testing
