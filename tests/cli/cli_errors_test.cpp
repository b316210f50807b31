// The failures a user meets: a wrong database password, an unknown set or database, a refused
// connection, a host that wants a logon, and a settings file of one's own.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_runner.h"
#include "platform/testing/test_sockets.h"

namespace razud::cli::test {
namespace {

// The tests just try to open or read, so they can share one host. runRazud is used where the
// password that host_->run supplies would hide the failure.
class CliErrors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 50;
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static HostFixture* host_;
};
HostFixture* CliErrors::host_ = nullptr;

TEST_F(CliErrors, WrongDatabasePassword) {
  std::string wrong = host_->secretFile("wrong", "NOTIT");
  RunResult r = runRazud({"sets", "SALES", "--host", host_->endpoint(), "--db-password-file", wrong});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The message starts with the step that failed, not the command typed: sets has to open the
  // database first.
  EXPECT_EQ(r.err.rfind("razud: open SALES: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(host condition -21)"), std::string::npos) << r.err;
}

TEST_F(CliErrors, NoPasswordAndNoTerminalToAskOn) {
  // With neither a password option nor a terminal, the run must fail with a hint to the option
  // instead of waiting for input.
  RunResult r = runRazud({"sets", "SALES", "--host", host_->endpoint()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("razud: open SALES: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--db-password-file"), std::string::npos) << r.err;
}

TEST_F(CliErrors, UnknownSetAndUnknownDatabase) {
  RunResult set = host_->run({"get", "SALES", "NOSUCHSET"});
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.out, "");
  // get asks for the set's items before its records, so the failure carries that step's name.
  EXPECT_EQ(set.err.rfind("razud: items of NOSUCHSET: ", 0), 0u) << set.err;
  EXPECT_NE(set.err.find("(host condition "), std::string::npos) << set.err;

  RunResult items = host_->run({"items", "SALES", "NOSUCHSET"});
  EXPECT_EQ(items.status, 1);
  // items fails at the same step and must give the very same text.
  EXPECT_EQ(items.err, set.err);

  RunResult db = host_->run({"sets", "NOSUCHDB"});
  EXPECT_EQ(db.status, 1);
  EXPECT_EQ(db.err.rfind("razud: open NOSUCHDB: ", 0), 0u) << db.err;
  EXPECT_NE(db.err.find("(host condition -11)"), std::string::npos) << db.err;
}

TEST(CliConnection, RefusedConnectionGivesTheKernelsMessage) {
  // Nothing is expected to listen on this port, so the connection is refused at once.
  int port = freeLoopbackPort();
  ASSERT_GT(port, 0);
  std::string endpoint = "127.0.0.1:" + std::to_string(port);
  // Both commands fail while connecting, so the message begins with "connect" and the endpoint for
  // sets too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"connect", endpoint},
        std::vector<std::string>{"sets", "SALES", "--host", endpoint}}) {
    RunResult r = runRazud(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("razud: connect " + endpoint + ": ", 0), 0u) << r.err;
    // The message joins the kernel's general text with the system's own reason.
    EXPECT_NE(r.err.find("A network error occurred on the connection to the host."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Connection refused"), std::string::npos) << r.err;
  }
}

// A host that takes the connection and never answers: razud gives up after --timeout.
TEST(CliConnection, ASilentHostEndsTheCommandAfterTheTimeout) {
  // Declared outside the block to outlive the listener, which must stay open while razud waits and
  // goes away at the closing brace.
  std::string endpoint;
  RunResult r;
  {
    razud::testing::SilentListener host;
    ASSERT_NE(host.port(), 0);
    endpoint = "127.0.0.1:" + std::to_string(host.port());
    r = runRazud({"connect", endpoint, "--timeout", "1"});
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The whole text is compared, with "second" in the singular for a timeout of 1.
  EXPECT_EQ(r.err, "razud: connect " + endpoint +
                       ": the host did not answer within 1 second (--timeout); the connection was given up\n");
}

TEST(CliConnection, AnotherSettingsFileChangesTheKernelsTexts) {
  TempFolder folder("razud-cli-config-");
  std::string ini = folder.path() + "/mine.ini";
  {
    std::ofstream f(ini);
    // Key 1 of [Messages] replaces the network failure text. The stream closes at the end of the
    // block, so the file is complete before razud reads it.
    f << "[General]\nDisplayErrors=0\n[Messages]\n1=Our own network failure text.\n";
  }
  int port = freeLoopbackPort();
  RunResult r = runRazud({"connect", "127.0.0.1:" + std::to_string(port), "--config", ini});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Our own network failure text."), std::string::npos) << r.err;

  // No host is given either, yet the settings file is what gets reported, with status 2 rather
  // than the 1 of a failed connection.
  RunResult missing = runRazud({"connect", "--config", folder.path() + "/none.ini"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read the settings file"), std::string::npos) << missing.err;
}

// This host demands a logon and knows two users. The lock test uses BOB because a lock stays on
// the shared host after its test, while ALICE must still be able to log on.
class CliLogon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 20;
    options.configLines = {"RequireLogon=1"};
    options.users = {"ALICE=wonderland", "BOB=builder"};
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static HostFixture* host_;
};
HostFixture* CliLogon::host_ = nullptr;

TEST_F(CliLogon, UserAndPasswordFileLogOn) {
  std::string good = host_->secretFile("alice", "wonderland");
  RunResult r = runRazud({"connect", host_->endpoint(), "--user", "ALICE", "--password-file", good});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("razud-host"), std::string::npos) << r.out;
  // The logon and the database password are separate; run supplies the latter. The user name is in
  // lower case here and still matches.
  RunResult sets = host_->run({"sets", "SALES", "--user", "alice", "--password-file", good});
  EXPECT_EQ(sets.status, 0) << sets.err;
  EXPECT_NE(sets.out.find("CUSTOMERS"), std::string::npos);
}

TEST_F(CliLogon, RefusedLogonsSayWhy) {
  std::string bad = host_->secretFile("notalice", "looking-glass");
  RunResult r = runRazud({"connect", host_->endpoint(), "--user", "ALICE", "--password-file", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The client's explanation comes first, the host's own words follow in parentheses.
  EXPECT_EQ(r.err, "razud: connect " + host_->endpoint() +
                       ": the host did not accept the logon of user ALICE: The password is not "
                       "correct for this user. (host: Wrong password.)\n");
  RunResult unknown = runRazud({"connect", host_->endpoint(), "--user", "NOBODY", "--password-file", bad});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("user NOBODY: The host does not know this user name."), std::string::npos)
      << unknown.err;
  // Five failures in a row lock the name; the next refusal says for how long.
  RunResult locked;
  // The first five attempts fail on the password and lock the name, so the sixth, the one left in
  // locked, gets the lock message.
  for (int i = 0; i < 6; ++i) {
    locked = runRazud({"connect", host_->endpoint(), "--user", "BOB", "--password-file", bad});
  }
  EXPECT_EQ(locked.status, 1);
  // The number of seconds left varies, so the text is checked before and after it.
  EXPECT_NE(locked.err.find("user BOB: This user's account is locked on the host. (host: Account "
                            "locked for another "),
            std::string::npos)
      << locked.err;
  EXPECT_NE(locked.err.find(" seconds.)"), std::string::npos) << locked.err;
}

TEST_F(CliLogon, AUserWithoutAPasswordIsToldToGiveOne) {
  RunResult r = runRazud({"connect", host_->endpoint(), "--user", "ALICE"});
  EXPECT_EQ(r.status, 1);
  // A user is named, so the hint asks for the password alone.
  EXPECT_NE(r.err.find("no password was given: give it with --password-file FILE"), std::string::npos)
      << r.err;
}

TEST_F(CliLogon, LogonWithoutCredentialsOrTerminal) {
  RunResult r = runRazud({"connect", host_->endpoint()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("razud: connect " + host_->endpoint() + ": ", 0), 0u) << r.err;
  // Here neither is given, so the hint names both options.
  EXPECT_NE(r.err.find("give --user NAME and --password-file FILE"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace razud::cli::test
