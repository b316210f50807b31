// Rules every database call shares: argument checks, option strings, the password prompt of the
// open call, link errors and requests that cannot be sent.
#include "platform/user_interface.h"
#include "tests/database/database_fixture.h"

namespace razud::database::test {
namespace {

// The two blanks in front and everything from the semicolon on are not part of the name: the
// password dialog is given SALES.
char base[] = "  SALES;";
int16_t one = 1, four = 4;

// Answers the database password dialog from a script and remembers what it was shown.
class ScriptedDialogs : public platform::UserInterface {
 public:
  int result = platform::kDialogOk;
  std::string typed = "TYPED";
  int shown = 0;
  // A copy of the request, so that a test can look at the captions after the call has returned.
  platform::PasswordDialogRequest last;

  int messageBox(void*, const std::string&, const std::string&, uint32_t) override { return platform::kIdOk; }
  int passwordDialog(const platform::PasswordDialogRequest& request, std::string* answer) override {
    ++shown;
    last = request;
    // The answer is filled in for an OK result alone; on the other results the caller's string
    // stays as it was.
    if (result == platform::kDialogOk) *answer = typed;
    return result;
  }
};

class CallRulesTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    platform::setUserInterface(&dialogs_);
  }
  void TearDown() override {
    // The dialogs object is a member of the fixture, so the registration has to end before the
    // fixture is destroyed.
    platform::setUserInterface(nullptr);
    DatabaseTest::TearDown();
  }
  ScriptedDialogs dialogs_;
};

TEST_F(CallRulesTest, PromptShowsTheSettingsCaptionsAndSendsTheTypedPassword) {
  char b[] = "  SALES;X";
  fixture_.queue(ReplyBuilder().data("\x03\x00"_b).reply());
  EXPECT_EQ(ra_OpenDB(&link_, b, "$PROMPT", &one, status_), 0u);
  EXPECT_EQ(dialogs_.shown, 1);
  EXPECT_EQ(dialogs_.last.database, "SALES");
  EXPECT_EQ(dialogs_.last.windowTitle, "API SECURITY SCREEN");
  EXPECT_EQ(dialogs_.last.passwordTitle, "PASSWORD:");
  EXPECT_EQ(dialogs_.last.initial, "");
  // The password field is 8 bytes wide. A shorter password gets a semicolon and is then padded
  // with blanks.
  EXPECT_EQ(requestBytes(128, 8), "TYPED;  ");
}

TEST_F(CallRulesTest, PromptCaptionsFromTheParenthesisedText) {
  dialogs_.typed = "LONGPASSWORD";
  fixture_.queue(ReplyBuilder().data("\x03\x00"_b).reply());
  // TI sets the window title, P the password caption, TEXT the logon caption without its quotes,
  // and D the initial value. What follows the closing parenthesis is ignored.
  EXPECT_EQ(ra_OpenDB(&link_, base, "$PROMPT(TI=Sales, P=Code, TEXT='Your code', D=abc) trailing", &one, status_),
            0u);
  EXPECT_EQ(dialogs_.last.windowTitle, "Sales");
  EXPECT_EQ(dialogs_.last.passwordTitle, "Code");
  EXPECT_EQ(dialogs_.last.logonTitle, "Your code");
  EXPECT_EQ(dialogs_.last.initial, "abc");
  // Twelve letters are cut to the 8 of the field, which leaves no room for a semicolon.
  EXPECT_EQ(requestBytes(128, 8), "LONGPASS");
}

TEST_F(CallRulesTest, PromptTextsThatAreRejectedGive11WithoutADialog) {
  // In turn: an unknown key, a word without a value, an empty list and a list that is not closed.
  for (const char* password : {"$PROMPT(TI=Sales, COLOR=red)", "$PROMPT(TITLE)", "$PROMPT()", "$PROMPT("}) {
    SCOPED_TRACE(password);
    EXPECT_EQ(ra_OpenDB(&link_, base, password, &one, status_), 11u);
  }
  EXPECT_EQ(dialogs_.shown, 0);
  EXPECT_EQ(fixture_.requestCount(), 0u);
  EXPECT_TRUE(shown().empty());
}

TEST_F(CallRulesTest, LowerCasePromptIsAnOrdinaryPassword) {
  fixture_.queue(ReplyBuilder().data("\x03\x00"_b).reply());
  EXPECT_EQ(ra_OpenDB(&link_, base, "$prompt(TI=x)", &one, status_), 0u);
  EXPECT_EQ(dialogs_.shown, 0);
  // The text is sent like any other password, cut to 8 bytes.
  EXPECT_EQ(requestBytes(128, 8), "$prompt(");
}

TEST_F(CallRulesTest, CancelledOrMissingDialogSendsNothing) {
  for (int result : {platform::kDialogCancelled, platform::kDialogNotShown}) {
    dialogs_.result = result;
    char b[] = "  SALES;";
    // The dialog's result becomes the return code, and the base text must not have been changed by
    // then. Both codes also reach the error display, in the order of the loop.
    EXPECT_EQ(ra_OpenDB(&link_, b, "$PROMPT", &one, status_), static_cast<uint32_t>(result));
    EXPECT_EQ(std::string(b), "  SALES;");
  }
  EXPECT_EQ(fixture_.requestCount(), 0u);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{100, 13}));
}

TEST_F(CallRulesTest, PromptComesBeforeTheLinkCheck) {
  RzLink closed{5, 0};
  // The user is asked once even though the link turns out to be closed.
  EXPECT_EQ(ra_OpenDB(&closed, base, "$PROMPT", &one, status_), 21u);
  EXPECT_EQ(dialogs_.shown, 1);
}

// The open call takes the link before it looks at its option string.
TEST_F(CallRulesTest, OpenChecksTheLinkBeforeItsOptions) {
  RzLink closed{5, 0};
  // On an open link the option Q gives 11, as the next test shows; here the closed link is noticed
  // first and gives 21.
  EXPECT_EQ(ra_OpenDBx(&closed, base, "PW", &one, status_, "Q"), 21u);
}

TEST_F(CallRulesTest, OpenOptionsAreRejectedWith11) {
  for (const char* options : {"Q", ";", "QE=1", "QE, X"}) {
    SCOPED_TRACE(options);
    EXPECT_EQ(ra_OpenDBx(&link_, base, "PW", &one, status_, options), 11u);
  }
  EXPECT_EQ(fixture_.requestCount(), 0u);
  EXPECT_EQ(ra_OpenDBx(&link_, base, "PW", &one, status_, nullptr), 57u);
  // The null option pointer is reported as 57 and displayed, while the four refusals with 11
  // before it left no trace in the display.
  EXPECT_TRUE(shown() == std::vector<uint32_t>{57});
}

// Option texts each call refuses with 11 before anything is sent, and never shows.
TEST_F(CallRulesTest, RejectedOptionStringsEndTheCallWith11) {
  char argument[8] = "SMITH";
  uint16_t length = 5, count = 1;
  int16_t hostWord = 0, count16 = 1;
  const int32_t offset = 0;
  char buffer[64];
  // The calls capture the locals above by reference, so the cases have to run inside this test.
  struct Case { const char* what; std::function<RzStatus()> call; };
  // What is refused depends on the call. A table value of 33 is too long for ra_FindDBSetx and
  // ra_GetDBSetTVNx, while the case for ra_GetDBRecx uses 65. T is a known option of
  // ra_FindDBSetx, yet ra_GetDBInfox refuses T=2.
  std::vector<Case> cases = {
      {"find unknown", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, "LISTLEN=2"); }},
      {"find value to flag", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, "A=1"); }},
      {"find missing value", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, "T"); }},
      {"find separators only", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, " , "); }},
      {"find table too long", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, "T=33"); }},
      {"find column too long", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, "C=40"); }},
      {"find negative", [&] { return ra_FindDBSetx(&link_, base, "S;", &one, status_, "I;", &length, argument, "C=-1"); }},
      {"record table too long", [&] { return ra_GetDBRecx(&link_, base, "S;", &four, status_, "@;", buffer, &length, argument, "T=65"); }},
      {"record ascii short", [&] { return ra_GetDBRecx(&link_, base, "S;", &four, status_, "@;", buffer, &length, argument, "ASC"); }},
      {"record list beyond the request", [&] { return ra_GetDBRecx(&link_, base, "S;", &four, status_, "@;", buffer, &length, argument, "L=65334"); }},
      {"info qualifier beyond the request", [&] { return ra_GetDBInfox(&link_, base, "S;", &one, status_, buffer, "Q=65406"); }},
      {"record norecnums", [&] { return ra_GetDBRecx(&link_, base, "S;", &four, status_, "@;", buffer, &length, argument, "N"); }},
      {"set asciikey", [&] { return ra_GetDBSetx(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &length, "", "", nullptr, "A"); }},
      {"info unknown", [&] { return ra_GetDBInfox(&link_, base, "S;", &one, status_, buffer, "T=2"); }},
      {"index info unknown", [&] { return ra_GetTVNInfox(&link_, base, "S;", &one, status_, buffer, "QUAL=2"); }},
      {"paged table too long", [&] { return ra_GetDBSetTVNx(&link_, base, "S;", 0, &offset, &count16, status_, "@", buffer, nullptr, "T=33"); }},
      {"paged sorted without value", [&] { return ra_GetDBSetTVNx(&link_, base, "S;", 0, &offset, &count16, status_, "@", buffer, nullptr, "SORTEDFILE"); }},
      {"begin dyn", [&] { return ra_BeginDBTrans(&link_, base, &length, "", &one, status_, "DYN"); }},
      {"end unknown", [&] { return ra_EndDBTrans(&link_, base, &length, "", &one, status_, "X"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), 11u);
  }
  EXPECT_EQ(fixture_.requestCount(), 0u);
  EXPECT_TRUE(shown().empty());
}

TEST_F(CallRulesTest, NullPointersGive57BeforeTheLinkIsTouched) {
  RzLink closed{10, 0};
  uint16_t length = 0;
  // The handle is bad as well, but the answer is 57 and not 21, which shows that the pointers are
  // checked first.
  EXPECT_EQ(ra_CloseDB(&closed, base, nullptr, &one, status_), 57u);
  EXPECT_EQ(ra_GetDBRec(&link_, base, "S;", &four, nullptr, "@;", status_, &length, ""), 57u);
  EXPECT_EQ(ra_EndDBTrans(&link_, base, &length, "", &one, status_, nullptr), 57u);
  EXPECT_EQ(ra_GetDBSetTVN(&link_, base, "S;", nullptr, &length, &one, status_, "@", status_, nullptr), 57u);
  EXPECT_EQ(fixture_.requestCount(), 0u);
  EXPECT_EQ(core::linkEntry(0)->useCount, 0);
}

TEST_F(CallRulesTest, LinkHandlesThatNameNoOpenLinkGive21) {
  for (int16_t index : {10, 11, -1, 3}) {
    RzLink bad{index, 0};
    // The pattern is laid down again for each handle, so an untouched status area reads 0x5555
    // after the refusal.
    std::memset(status_, 0x55, sizeof status_);
    EXPECT_EQ(ra_LogControl(&bad, base, &one, status_), 21u);
    EXPECT_EQ(status_[0], 0x5555);
  }
}

TEST_F(CallRulesTest, LockedBuffersGive42AndLeaveTheStatusArea) {
  // Sets the flag by hand to imitate a call that is still using the link's buffers.
  core::linkEntry(0)->buffersLocked = 1;
  EXPECT_EQ(ra_CloseDB(&link_, base, "S;", &one, status_), 42u);
  core::linkEntry(0)->buffersLocked = 0;
  EXPECT_EQ(status_[0], 0x5555);
  EXPECT_EQ(fixture_.requestCount(), 0u);
  // The refused call has given back its hold on the link; otherwise the retry below would start
  // with a count that is too high.
  EXPECT_EQ(core::linkEntry(0)->useCount, 0);
  EXPECT_EQ(ra_CloseDB(&link_, base, "S;", &one, status_), 0u);
  EXPECT_EQ(status_[0], 0);
}

// A base list or lock value list that cannot be carried is refused with 6, nothing is sent and
// the link is usable afterwards.
TEST_F(CallRulesTest, ListsThatDoNotFitAreRefusedWith6) {
  const uint16_t none = 0;
  const int16_t multi = 3, valueMode = 101;
  // The list begins with four bytes and a count that includes its own word. 63 words need 4 + 2 *
  // 63 = 130 bytes, two more than the 128 of the field.
  std::string list = std::string(4, '\0') + le16(63) + std::string(126, '\1');
  EXPECT_EQ(ra_BeginDBTrans(&link_, list.data(), &none, "", &multi, status_, nullptr), 6u);
  EXPECT_EQ(ra_EndDBTrans(&link_, list.data(), &none, "", &multi, status_, ""), 6u);

  // 146 + 4 + 4 * 16347 = 65538, four bytes over the largest request of 65534.
  std::string qualifier = std::string(16, 'Q') + le32(16347);
  qualifier.resize(qualifier.size() + 4 * 16347, '\0');
  EXPECT_EQ(ra_LockDB(&link_, base, &none, qualifier.data(), &valueMode, status_), 6u);
  // Four times this count wraps to -4 in 32 bits, and 146 + 4 - 4 would seem to fit, so the limit
  // must hold without relying on a wrapped product. No values follow the count, so the refusal
  // also has to come before the list is read.
  std::string huge = std::string(16, 'Q') + le32(0xFFFFFFFFu);
  EXPECT_EQ(ra_LockDB(&link_, base, &none, huge.data(), &valueMode, status_), 6u);
  EXPECT_EQ(fixture_.requestCount(), 0u);

  // The largest list that fits: 146 + 4 + 4n = 65534.
  storeLe32(reinterpret_cast<uint8_t*>(qualifier.data()) + 16, 16346);
  EXPECT_EQ(ra_LockDB(&link_, base, &none, qualifier.data(), &valueMode, status_), 0u);
  EXPECT_EQ(lastRequest().data.size(), 146u + 4 + 4 * 16346);

  // 62 words including the count fill the field exactly: 4 + 2 + 122 = 128 bytes, which the
  // request then carries unchanged.
  list = std::string(4, '\0') + le16(62) + std::string(122, '\1');
  fixture_.queue(ReplyBuilder().condition(1).reply());
  EXPECT_EQ(ra_BeginDBTrans(&link_, list.data(), &none, "", &multi, status_, nullptr), 0u);
  EXPECT_EQ(requestBytes(0, 128), list);
}

// An item list without a terminator that would run past the send buffer is refused with 6.
TEST_F(CallRulesTest, RequestsLongerThanTheSendBufferAreRefusedWith6) {
  // 70000 letters with no semicolon or blank, so the scan for the end of the list has to stop at
  // the limit of the buffer.
  std::string list(70000, 'L');
  char buffer[8];
  uint16_t length = 0;
  EXPECT_EQ(ra_GetDBRec(&link_, base, "S;", &four, status_, list.c_str(), buffer, &length, ""), 6u);
  EXPECT_EQ(fixture_.requestCount(), 0u);
  // The same link takes an ordinary request afterwards, so the refusal has released its hold and
  // the buffers.
  EXPECT_EQ(ra_GetDBRec(&link_, base, "S;", &four, status_, "@;", buffer, &length, ""), 0u);
}

}  // namespace
}  // namespace razud::database::test
