// The host user check: the logon dialog, up to three tries, and the codes of each refusal;
// also as na_OpenServer runs it when the server asks for a logon.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "wire/byte_codec.h"
#include "database/host_session.h"
#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"

namespace razud::testing {
namespace {

// Drives the user check with scripted dialogs and a scripted host, first on an attached link and
// then as a step of na_OpenServer. Dialog answers and host replies are two separate queues, both
// used in the order of the tries: an answer is sent as a request, which takes the next reply. Host
// result 5 accepts the user, 1, 3 and 6 have refusal codes of their own, and the other results
// tried give 104. A check run by an open must come out at 0 before the host information is asked
// for; otherwise the open gives up its entry and its socket.
constexpr uint16_t kWireCheckUser = 1015;

// A user check reply: the host's result, a message text of m bytes at offset 42.
Reply checkReply(uint16_t result, const std::string& message = "") {
  Reply r = Reply::status(0, std::vector<uint8_t>(message.begin(), message.end()));
  // The two words overwrite the start of the area that Reply::status has already laid out, so they
  // can be stored only after it exists.
  storeLe16(r.data.data(), result);
  storeLe16(r.data.data() + 2, static_cast<uint16_t>(message.size()));
  return r;
}

// Picks the user checks out of the recorded requests, in the order they were sent, so other kinds
// of request do not disturb the counts.
std::vector<RecordedRequest> checks(const WireFixture& host) {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : host.requests()) {
    if (r.header.wireCode == kWireCheckUser) out.push_back(r);
  }
  return out;
}

class UserCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { link_ = attachLink(host_, 0); }
  void TearDown() override { detachLink(link_); }
  WireFixture host_;
  RzLink link_{};
};

TEST_F(UserCheckTest, AcceptedOnTheSecondTry) {
  ScriptedUi ui;
  ui.answerOk("CLERK", "WRONG");
  ui.answerOk("CLERK", "SECRET");
  // Result 3 brings the dialog up again and 5 ends the check, so dialogs and requests both come to
  // two.
  host_.queue(checkReply(3, "wrong password"));
  host_.queue(checkReply(5));
  EXPECT_EQ(ra_PerformSecurityCheck(&link_), 0u);
  auto dialogs = ui.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].user, "");
  EXPECT_EQ(dialogs[1].user, "CLERK");  // the second dialog shows what was typed before
  EXPECT_EQ(dialogs[1].password, "WRONG");
  auto sent = checks(host_);
  ASSERT_EQ(sent.size(), 2u);
  // 36 bytes: lengths 5 and 6, then the texts in blank-filled 16-byte fields.
  const std::vector<uint8_t>& r = sent[1].data;
  ASSERT_EQ(r.size(), 36u);
  EXPECT_EQ(loadLe16(r.data()), 5);
  EXPECT_EQ(loadLe16(r.data() + 2), 6);
  EXPECT_EQ(std::string(r.begin() + 4, r.begin() + 20), "CLERK           ");
  EXPECT_EQ(std::string(r.begin() + 20, r.end()), "SECRET          ");
}

TEST(UserCheckRefusals, ThreeRefusalsAreEachReportedThenGive105) {
  // The settings must come before the link, since reinitialisation forgets open links.
  // UserCheckTest attaches its link in SetUp, too early for this, hence a plain test.
  KernelSettings settings("[General]\nDisplayErrors=1\n[Messages]\n101=unknown user\n102=wrong password\n105=three tries\n");
  WireFixture host;
  RzLink link = attachLink(host, 0);
  ScriptedUi ui;
  for (int i = 0; i < 3; ++i) ui.answerOk("NOBODY", "X");
  // Results 1, 1 and 3 show messages 101, 101 and 102, and giving up adds 105: four boxes for
  // three dialogs.
  host.queue(checkReply(1));
  host.queue(checkReply(1));
  host.queue(checkReply(3));
  EXPECT_EQ(ra_PerformSecurityCheck(&link), 105u);
  detachLink(link);
  EXPECT_EQ(ui.dialogs().size(), 3u);
  std::vector<std::string> shown;
  for (const auto& box : ui.boxes()) shown.push_back(box.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"unknown user", "unknown user", "wrong password", "three tries"}));
}

TEST_F(UserCheckTest, HostResultsMapToCodes) {
  // First the host's result, then the code returned. The message comes back in all cases, an
  // accepted user included.
  const std::pair<uint16_t, uint32_t> cases[] = {{5, 0}, {1, 101}, {3, 102}, {6, 103}, {0, 104},
                                                  {2, 104}, {0xFFFF, 104}};
  for (auto [result, expected] : cases) {
    host_.queue(checkReply(result, "msg"));
    int16_t u = 4, p = 3;
    uint16_t m = 0;
    // Zeroed so that the string comparison ends after "msg" whether or not the call stores a NUL.
    char message[16] = {};
    EXPECT_EQ(ra_CheckUser(&link_, &u, "USER", &p, "PWD", &m, message, sizeof message), expected);
    EXPECT_EQ(m, 3);
    EXPECT_STREQ(message, "msg");
  }
}

TEST_F(UserCheckTest, TheMessageIsCutToTheCallersArea) {
  host_.queue(checkReply(5, std::string(200, 'm')));
  int16_t u = 1, p = 1;
  uint16_t m = 0;
  // The call is told of 128 bytes; the two behind them are a guard.
  char message[130];
  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(ra_CheckUser(&link_, &u, "U", &p, "P", &m, message, 128), 0u);
  // The length is that of the whole message, not of the part copied, and all 128 bytes hold text
  // with no NUL. A caller has to limit its reading to its own area.
  EXPECT_EQ(m, 200);
  EXPECT_EQ(std::string(message, 128), std::string(128, 'm'));
  EXPECT_EQ(message[128], 'x');
}

TEST_F(UserCheckTest, CancelOrNoDialogEndsTheCheckWithoutAnExchange) {
  {
    // The block ends the life of the scripted UI, so the next call meets the default one.
    ScriptedUi ui;
    ui.answer({100, "", ""});
    EXPECT_EQ(ra_PerformSecurityCheck(&link_), 100u);
    EXPECT_EQ(ui.dialogs().size(), 1u);
  }
  // The headless default shows no dialog.
  EXPECT_EQ(ra_PerformSecurityCheck(&link_), 13u);
  EXPECT_EQ(host_.requestCount(), 0u);
  EXPECT_EQ(ra_PerformSecurityCheck(nullptr), 57u);
}

TEST_F(UserCheckTest, AFrameErrorCountsAsAFailedTry) {
  ScriptedUi ui;
  for (int i = 0; i < 3; ++i) ui.answerOk("U", "P");
  // A try whose exchange fails is used up like a refusal: three dialogs appear, and the result is
  // 105, not the code of the failed exchange.
  RzLink closed{8, 0};
  EXPECT_EQ(ra_PerformSecurityCheck(&closed), 105u);
  EXPECT_EQ(ui.dialogs().size(), 3u);
}

TEST_F(UserCheckTest, TheDialogKeepsFifteenOfSixteenTypedCharacters) {
  ScriptedUi ui;
  // 17 and 19 characters typed: the limit given to the dialog is 16, yet 15 of each are sent. The
  // user field therefore ends in one blank after the O.
  ui.answerOk("ABCDEFGHIJKLMNOPQ", "0123456789abcdefXYZ");
  host_.queue(checkReply(5));
  EXPECT_EQ(ra_PerformSecurityCheck(&link_), 0u);
  auto sent = checks(host_);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(loadLe16(sent[0].data.data()), 15);
  EXPECT_EQ(loadLe16(sent[0].data.data() + 2), 15);
  EXPECT_EQ(std::string(sent[0].data.begin() + 4, sent[0].data.begin() + 20), "ABCDEFGHIJKLMNO ");
  EXPECT_EQ(ui.dialogs()[0].fieldLimit, 16u);
}

// na_OpenServer runs the check when the server's flags ask for it.
class OpenWithLogonTest : public ::testing::Test {
 protected:
  static FixtureOptions logonRequired() {
    FixtureOptions o;
    // Offset 10 of the status block is the flags word, and 1 asks for a logon. The store replaces
    // the whole word, so no other flag is set.
    storeLe16(o.statusBlock.data() + 10, 1);
    return o;
  }
  void TearDown() override {
    closeAllLinks();
    EXPECT_EQ(entriesTaken(), 0);
    expectOpenSockets(sockets_);
  }
  // Taken before a test creates its host, and also compared while that host is running, so the
  // count has to leave the host's own sockets out.
  int sockets_ = openSocketCount();
};

TEST_F(OpenWithLogonTest, TheLinkOpensOnceTheUserIsAccepted) {
  WireFixture host(logonRequired());
  ScriptedUi ui;
  ui.answerOk("CLERK", "BAD");
  ui.answerOk("CLERK", "GOOD");
  // Replies are queued in the order the open asks: two user checks, then the host information,
  // which is requested only after the user is accepted.
  host.queue(checkReply(3));
  host.queue(checkReply(5));
  host.queue(parameterReply(0, hostInfoBlock(HostInfo{})));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  auto requests = host.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].header.wireCode, 1200);
}

TEST_F(OpenWithLogonTest, ARefusedUserLeavesNothingOpen) {
  // In the second round no answer is scripted, which ScriptedUi treats as a cancelled dialog: the
  // open gives 100 without sending a request.
  for (uint32_t expected : {105u, 100u}) {
    WireFixture host(logonRequired());
    ScriptedUi ui;
    if (expected == 105) {
      for (int i = 0; i < 3; ++i) {
        ui.answerOk("U", "P");
        host.queue(checkReply(6));
      }
    }
    RzServerDescription d = loopback(host.port());
    RzLink link{};
    EXPECT_EQ(na_OpenServer(&d, &link), expected);
    // Checked while the host is still alive, so it is the failed open that cleaned up and not the
    // end of the test.
    EXPECT_EQ(entriesTaken(), 0);
    expectOpenSockets(sockets_);
    EXPECT_EQ(host.requestCount(), expected == 105 ? 3u : 0u);
  }
}

TEST_F(OpenWithLogonTest, TheDialogCaptionsComeFromTheSettingsFile) {
  KernelSettings settings("[Security Window]\nWindowTitle=Host logon\nUserNameTitle=Name:\n");
  WireFixture host(logonRequired());
  ScriptedUi ui;
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  // With no answer queued the open stops at its first dialog, which is enough to read the
  // captions. The two missing from the settings keep their built-in texts.
  EXPECT_EQ(na_OpenServer(&d, &link), 100u);
  auto dialogs = ui.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].windowTitle, "Host logon");
  EXPECT_EQ(dialogs[0].logonTitle, "Please type in your user-name and password.");
  EXPECT_EQ(dialogs[0].userNameTitle, "Name:");
  EXPECT_EQ(dialogs[0].passwordTitle, "PASSWORD:");
}

}  // namespace
}  // namespace razud::testing
