// The kernel's own calls against a razud-host server in this process: a connection through a
// port move with scrambling and the user logon, then host parameters, user exits and host
// commands, and three refused logons.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/common/password_hash.h"
#include "platform/user_interface.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"

namespace razud::host::testing {
namespace {

// Answers the logon dialog with fixed names and counts how often it was shown.
class ScriptedLogon : public platform::UserInterface {
 public:
  ScriptedLogon(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)) {}
  int messageBox(void*, const std::string&, const std::string&, uint32_t) override {
    return platform::kIdOk;
  }
  // The count tells the tests how many logon attempts one open made: 1 when the first answer is
  // accepted, 3 when each is refused.
  int logonDialog(const platform::LogonDialogRequest&, platform::LogonDialogAnswer* answer) override {
    ++shown;
    answer->user = user_;
    answer->password = password_;
    return platform::kDialogOk;
  }
  int shown = 0;

 private:
  std::string user_, password_;
};

class KernelAgainstServerTest : public ::testing::Test {
 protected:
  // Each test gets its own server with the port move, scrambling and logon all switched on, so one
  // successful open has to pass through all three.
  void SetUp() override {
    HostConfig config = testConfig();
    config.movePort = freeLoopbackPort();
    config.scramble = true;
    config.requireLogon = true;
    // Stored in capitals while the first test logs on as "smith": that logon succeeds, and the WHO
    // exit then reports SMITH.
    config.users["SMITH"] = makePasswordHash("secret", kMinPasswordIterations);
    config.userExits["WHO"] = "{USER} on {CONNECTION}";
    server_ = std::make_unique<RunningServer>(config);
  }
  void TearDown() override {
    // After a refused open there is no link to close, so only a successful one is closed here.
    if (opened_) {
      int32_t reserved = 0;
      na_CloseServer(link_.index, &reserved);
    }
    // The logon object is a local of the test body, so its pointer must not stay registered for
    // the next test.
    platform::setUserInterface(nullptr);
  }
  RzStatus open(ScriptedLogon& ui) {
    platform::setUserInterface(&ui);
    RzServerDescription description{};
    description.protocol = 1;
    std::strcpy(description.host, "127.0.0.1");
    std::snprintf(description.port, sizeof description.port, "%u", server_->port());
    RzStatus rc = na_OpenServer(&description, &link_);
    // Tells TearDown whether link_ has to be closed.
    opened_ = rc == 0;
    return rc;
  }

  std::unique_ptr<RunningServer> server_;
  RzLink link_{};
  bool opened_ = false;
};

TEST_F(KernelAgainstServerTest, MovedScrambledLoggedOnLinkServesHostParameters) {
  ScriptedLogon ui("smith", "secret");
  ASSERT_EQ(open(ui), 0u);
  EXPECT_EQ(ui.shown, 1);
  // A zero status alone would not show that the connection was moved, so the server's log is
  // checked as well.
  EXPECT_TRUE(server_->logContains("(moved)"));
  EXPECT_TRUE(server_->logContains("user check for smith: User accepted."));

  char info[512] = {};
  ASSERT_EQ(GetServerInfo(&link_, 0, sizeof info, info), 0u);
  std::string text = info;
  EXPECT_EQ(text.rfind("SERVER(UNIX|1.00.00|razud-host|", 0), 0u) << text;
  EXPECT_NE(text.find("TALVORN(1.00.00|razud-host keyword index|SQLite "), std::string::npos)
      << text;

  const char base[] = "   ";
  int16_t parameter = 6;
  uint16_t length = 0;
  char name[256] = {};
  ASSERT_EQ(ra_SetHostParm(&link_, base, &parameter, &length, "", name), 0u);
  EXPECT_EQ(std::string(name).rfind("RZ", 0), 0u) << name;

  uint16_t commandLength = 4;
  // A nonzero start value, so the zero expected below must have been written by the call.
  uint32_t result = 12345;
  ASSERT_EQ(ra_DoHostCmd(&link_, base, &commandLength, "NOOP", &result), 0u);
  EXPECT_EQ(result, 0u);
  commandLength = 8;
  ASSERT_EQ(ra_DoHostCmd(&link_, base, &commandLength, "FORMAT C", &result), 0u);
  // The condition comes back as 16 bits widened without sign: -60 is expected as 65476, not as
  // 0xFFFFFFC4.
  EXPECT_EQ(result, static_cast<uint32_t>(static_cast<uint16_t>(-60)));

  int32_t reserved = 0;
  char data[32] = "mixed Case";
  // The exit changes the buffer in place; 10 is the length of "mixed Case" without its terminator.
  ASSERT_EQ(ra_UserExit(&link_, "UPPER", "", &reserved, 10, data), 0u);
  EXPECT_EQ(std::string(data, 10), "MIXED CASE");
  char who[32] = {};
  // Passing 31 of the 32 bytes keeps the last one zero, so the text can be read as a C string.
  ASSERT_EQ(ra_UserExit(&link_, "WHO", "", &reserved, sizeof who - 1, who), 0u);
  EXPECT_EQ(std::string(who).rfind("SMITH on ", 0), 0u) << who;
  char none[8] = {};
  EXPECT_EQ(ra_UserExit(&link_, "NOSUCH", "", &reserved, sizeof none, none), 56u);
}

TEST_F(KernelAgainstServerTest, ThreeRefusedLogonsFailTheOpen) {
  ScriptedLogon ui("SMITH", "guess");
  EXPECT_EQ(open(ui), 105u);
  EXPECT_EQ(ui.shown, 3);
  // The server ends the connection on its own side, so the test waits for that before looking for
  // the closing line in the log.
  ASSERT_TRUE(server_->waitForActive(0));
  EXPECT_TRUE(server_->logContains("3 failed user checks, closing"));
}

}  // namespace
}  // namespace razud::host::testing
