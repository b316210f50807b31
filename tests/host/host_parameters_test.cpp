// Host parameter requests (wire code 1200) against a running server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "wire/byte_codec.h"
#include "platform/host/files_dir.h"
#include "host/common/user_exits.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "platform/testing/test_system.h"

namespace razud::host::testing {
namespace {

namespace fs = std::filesystem;

// The reply's text starts at byte 42, and lengthWord() says how many bytes belong to it. A frame
// that holds fewer gives "<short>", so a comparison fails instead of reading past the end. One
// trailing NUL is dropped: a length of 15 for "NIGHTLY REPORT" gives 14 characters.
std::string replyText(const ReplyFrame& reply) {
  size_t n = reply.lengthWord();
  if (reply.data.size() < 42 + n) return "<short>";
  std::string text(reply.data.begin() + 42, reply.data.begin() + 42 + n);
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Ends at the first NUL or after width bytes, so a field filled to its full width needs no
// terminator. The block must reach offset + width; the caller checks its size first.
std::string textAt(const std::vector<uint8_t>& block, size_t offset, size_t width) {
  std::string text;
  for (size_t i = offset; i < offset + width && block[i] != 0; ++i) text += static_cast<char>(block[i]);
  return text;
}

void touch(const std::string& path) { std::ofstream(path) << "x"; }

// Every test gets its own server and one open session. client_ is declared after server_ and so is
// destroyed first, closing the connection while the server still exists.
class HostParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostConfig config = testConfig();
    // Exercises each placeholder and the escape: "{{x}" must come out as "{x}". The session never
    // logs on, so {USER} is replaced by nothing.
    config.userExits["GREET"] = "Hello {USER}, you said {TEXT}: {DATA} on {CONNECTION} {{x}";
    config.userExits["FIXED"] = "always this";
    server_ = std::make_unique<RunningServer>(config);
    ASSERT_TRUE(client_.open(server_->port()));
  }
  // A lost reply becomes an empty frame, whose condition() is INT16_MIN. The caller's own check
  // then fails too, and no empty optional is dereferenced.
  ReplyFrame call(int16_t parameter, const std::vector<uint8_t>& value) {
    auto reply = client_.call(1200, hostParmRequest(parameter, value));
    EXPECT_TRUE(reply);
    return reply.value_or(ReplyFrame{});
  }
  ReplyFrame call(int16_t parameter, const std::string& value) {
    return call(parameter, std::vector<uint8_t>(value.begin(), value.end()));
  }
  const std::string& filesDir() { return server_->config().filesDir; }

  std::unique_ptr<RunningServer> server_;
  TestClient client_;
};

TEST_F(HostParametersTest, HostInformationBlock) {
  ReplyFrame reply = call(3, "");
  ASSERT_EQ(reply.condition(), 0);
  ASSERT_EQ(reply.lengthWord(), 438);
  ASSERT_EQ(reply.data.size(), 42u + 438u);
  // Drops the 42 bytes in front, so that the offsets below count from the start of the information
  // block.
  std::vector<uint8_t> block(reply.data.begin() + 42, reply.data.end());
  EXPECT_EQ(loadLe16(block.data() + 4), 10000);
  EXPECT_EQ(textAt(block, 10, 80), "razud-host");
  // The server runs inside the test process, so the process number it reports is the test's own.
  EXPECT_EQ(textAt(block, 90, 64), std::to_string(razud::testing::currentProcessId()));
  EXPECT_EQ(loadLe16(block.data() + 158), 10000);
  EXPECT_FALSE(textAt(block, 164, 80).empty());
  // rfind with position 0 tests for a prefix, which leaves the rest of the SQLite version open.
  EXPECT_EQ(textAt(block, 244, 64).rfind("SQLite 3.", 0), 0u);
  EXPECT_EQ(static_cast<int16_t>(loadLe16(block.data() + 436)), 1) << "first connection";

  TestClient second;
  ASSERT_TRUE(second.open(server_->port()));
  auto again = second.call(1200, hostParmRequest(3, ""));
  ASSERT_TRUE(again);
  // The fixture's session is still open here, and the second one must report its own number. It
  // sits at 42 + 436 = 478, the last two bytes of the 480-byte reply.
  EXPECT_EQ(static_cast<int16_t>(loadLe16(again->data.data() + 42 + 436)), 2);
}

// Parameter 4 with an empty value only reads the text; with any other value here it stores the
// text and answers with it.
TEST_F(HostParametersTest, SessionTextIsKeptPerSession) {
  EXPECT_EQ(replyText(call(4, "")), "");
  ReplyFrame reply = call(4, "NIGHTLY REPORT");
  EXPECT_EQ(reply.condition(), 0);
  EXPECT_EQ(replyText(reply), "NIGHTLY REPORT");
  EXPECT_EQ(reply.lengthWord(), 15) << "the text and its NUL";
  EXPECT_EQ(replyText(call(4, "")), "NIGHTLY REPORT");
  // The SESSION host command sets it too.
  EXPECT_EQ(call(1, "SESSION batch 7").condition(), 0);
  EXPECT_EQ(replyText(call(4, "")), "batch 7");

  // A session opened after the first one set its text must still start with none.
  TestClient other;
  ASSERT_TRUE(other.open(server_->port()));
  auto reply2 = other.call(1200, hostParmRequest(4, ""));
  ASSERT_TRUE(reply2);
  EXPECT_EQ(replyText(*reply2), "");
}

// Parameter 1 carries a command line. Case and a closing ";" make no difference, while an unknown
// or empty command answers -60.
TEST_F(HostParametersTest, HostCommandsAreAFixedSet) {
  struct Case {
    const char* command;
    int16_t condition;
  } cases[] = {
      {"NOOP", 0},
      {"noop;", 0},
      {"LOG nightly run started", 0},
      {"rm -rf /", -60},
      {"SHELL ls", -60},
      {"", -60},
  };
  for (const Case& c : cases) EXPECT_EQ(call(1, c.command).condition(), c.condition) << c.command;
  EXPECT_TRUE(server_->logContains("says: nightly run started"));
}

// The other tests use 1 and 3 to 7, so 2 is a gap inside the known range and a plain range check
// would not catch it.
TEST_F(HostParametersTest, UnknownParameterNumbers) {
  for (int16_t p : {0, 2, 8, 9, 10, -1, 1000}) {
    EXPECT_EQ(call(p, "").condition(), -31) << p;
  }
}

// Parameter 6 creates a file and answers with its bare name, which can be handed straight to
// parameter 5 or PURGE for removal.
TEST_F(HostParametersTest, NewUniqueFilesAndRemovingThem) {
  ReplyFrame first = call(6, "");
  ReplyFrame second = call(6, "");
  ASSERT_EQ(first.condition(), 0);
  ASSERT_EQ(second.condition(), 0);
  std::string a = replyText(first), b = replyText(second);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find('/'), std::string::npos);
  EXPECT_TRUE(fs::exists(filesDir() + "/" + a));
  EXPECT_TRUE(fs::exists(filesDir() + "/" + b));

  // Remove: the name ends at its NUL, ";" or blank.
  EXPECT_EQ(call(5, a + ";").condition(), 0);
  EXPECT_FALSE(fs::exists(filesDir() + "/" + a));
  // The name is acceptable but its file is already gone, so this is a failed removal (888) and not
  // a refused name (-70).
  ReplyFrame missing = call(5, a);
  EXPECT_EQ(missing.condition(), 888);
  EXPECT_EQ(missing.secondary(), 1);
  // Through the PURGE host command.
  EXPECT_EQ(call(1, "PURGE " + b).condition(), 0);
  EXPECT_FALSE(fs::exists(filesDir() + "/" + b));

  // A name may have a directory part as long as it stays inside the files directory.
  fs::create_directory(filesDir() + "/sub");
  touch(filesDir() + "/sub/inner.txt");
  EXPECT_EQ(call(5, "sub/inner.txt").condition(), 0);
  EXPECT_FALSE(fs::exists(filesDir() + "/sub/inner.txt"));
}

TEST_F(HostParametersTest, FileNamesOutsideFilesDirAreRefused) {
  std::string outsideDir = makeTempDir("outside");
  std::string victim = outsideDir + "/victim.txt";
  touch(victim);
  fs::create_directory(filesDir() + "/sub");
  fs::create_symlink(outsideDir, filesDir() + "/escape");
  fs::create_symlink(victim, filesDir() + "/victim-link");
  // Computed, so that it really reaches the victim however deep the two temporary directories lie.
  // A host that merely resolved it would delete the file.
  std::string relative = fs::relative(victim, filesDir()).string();

  const std::string names[] = {
      victim,                 // absolute
      "../victim.txt",
      relative,               // ../../.../victim.txt
      "sub/../../victim.txt",
      "./x",
      "sub//x",
      "sub\\..\\x",
      "escape/victim.txt",    // a link that leads out
      "victim-link",
      ";",                    // empty name
  };
  // Each name goes in through parameter 5 and through PURGE, since both ways of removing a file
  // must apply the same name rules.
  for (const std::string& name : names) {
    EXPECT_EQ(call(5, name).condition(), -70) << name;
    EXPECT_EQ(call(1, "PURGE " + name).condition(), -70) << name;
  }
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(server_->logContains("file name refused"));
}

// Exit names match in any case. A name that is not an exit, even one that reads like a shell
// command, answers 666 with no data.
TEST_F(HostParametersTest, UserExits) {
  struct Case {
    std::string name, text, data;
    int16_t condition;
    std::string result;
  } cases[] = {
      {"ECHO", "", "some data", 0, "some data"},
      {"echo", "x", std::string("\0\1\2", 3), 0, std::string("\0\1\2", 3)},
      {"UPPER", "", "Mixed Case 42", 0, "MIXED CASE 42"},
      {"FIXED", "ignored", "ignored", 0, "always this"},
      {"greet", "hi", "D", 0, "Hello , you said hi: D on 1 {x}"},
      {"NOSUCH", "", "data", 666, ""},
      {"rm -rf /", "", "", 666, ""},
  };
  for (const Case& c : cases) {
    ReplyFrame reply = call(7, userExitValue(c.name, c.text, c.data));
    EXPECT_EQ(reply.condition(), c.condition) << c.name;
    ASSERT_GE(reply.data.size(), 42u);
    // Compares the raw bytes instead of using replyText(), which would drop a trailing NUL. The
    // length must equal the result exactly: no NUL is added here, unlike for the session text.
    std::string result(reply.data.begin() + 42, reply.data.end());
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(reply.lengthWord(), c.result.size()) << c.name;
  }
  // Values that do not hold their parts.
  std::vector<uint8_t> noNul = {'E', 'C', 'H', 'O'};
  // hostParmRequest() adds one NUL after these four bytes, but the NUL after the text and the
  // length word are still missing.
  EXPECT_EQ(call(7, noNul).condition(), -2);
  // "ECHO" and its NUL take bytes 0 to 4 and the empty text's NUL is byte 5, so byte 6 is the low
  // byte of the data length.
  std::vector<uint8_t> longData = userExitValue("ECHO", "", "abc");
  longData[6] = 200;  // claims 200 data bytes
  EXPECT_EQ(call(7, longData).condition(), -2);
}

// The 12 bytes are 4 + 1 for the name, 1 + 1 for the text, 2 for the length and 3 for the data.
// Every shorter prefix, 0 to 11 bytes, must be refused, including those that cut only into the
// data.
TEST(UserExitValueTest, ParsesWithinItsBounds) {
  std::vector<uint8_t> v = userExitValue("PROC", "X", "abc");
  ASSERT_EQ(v.size(), 12u);
  auto call = parseUserExitValue(v.data(), v.size());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "PROC");
  EXPECT_EQ(call->text, "X");
  EXPECT_EQ(call->data, "abc");
  for (size_t cut = 0; cut < v.size(); ++cut) {
    EXPECT_FALSE(parseUserExitValue(v.data(), cut)) << cut;
  }
}

}  // namespace
}  // namespace razud::host::testing
