// The razud-host executable: its command line, the port log line, the password tool and a
// clean stop on SIGTERM. Skipped when the executable is not part of the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "host/common/password_hash.h"
#include "wire/password_form.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "platform/testing/child_process.h"

namespace razud::host::testing {
namespace {

std::string executable() { return std::string(RAZUD_BINARY_DIR) + "/bin/razud-host"; }

using Process = razud::testing::Child;

// razud-host with args, its three standard streams on pipes; null when it could not start.
std::unique_ptr<Process> spawn(const std::vector<std::string>& args) {
  razud::testing::ChildSetup setup;
  setup.input = setup.output = setup.error = razud::testing::Stream::kPipe;
  std::vector<std::string> all{executable()};
  all.insert(all.end(), args.begin(), args.end());
  auto p = std::make_unique<Process>();
  if (!p->run(all, setup)) return nullptr;
  return p;
}

// Reads from fd until the text matches pattern or timeoutMs passes.
std::string readUntil(int fd, const std::regex& pattern, int timeoutMs, std::smatch* match) {
  std::string text;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    bool ended = false;
    std::string more = razud::testing::readAvailable(fd, 10, &ended);
    if (ended) break;
    if (more.empty()) continue;
    text += more;
    if (std::regex_search(text, *match, pattern)) return text;
  }
  return text;
}

std::string readAll(int fd) { return razud::testing::readToEnd(fd); }

// Closes the pipes and waits for the end: the exit code, 1000 + the signal that ended it, or -1
// when it did not end within ten seconds (it is killed then).
int finish(Process& p) {
  p.closeInput();
  p.closeOutput();
  p.closeError();
  razud::testing::ExitStatus s = p.waitAtMost(10000);
  if (s.timedOut || !s.ended) return -1;
  return s.exited ? s.code : 1000 + s.signal;
}

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    if ((fs::status(executable(), ec).permissions() & fs::perms::owner_exec) == fs::perms::none)
      GTEST_SKIP() << "razud-host is not built";
  }
};

TEST_F(ExecutableTest, ServesOnTheLoggedPortAndStopsCleanlyOnSigterm) {
  std::string data = makeTempDir("exe");
  std::string ini = data + "/razud-host.ini";
  std::ofstream(ini) << "[Server]\nPort=1\nRequireLogon=0\n";
  auto p = spawn({"--config", ini, "--data", data, "--port", "0"});
  ASSERT_TRUE(p);
  std::smatch m;
  std::string log = readUntil(p->error(), std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"), 10000, &m);
  ASSERT_FALSE(m.empty()) << log;
  uint16_t port = static_cast<uint16_t>(std::stoi(m[1]));
  {
    TestClient client;
    ASSERT_TRUE(client.open(port));
    auto reply = client.call(1200, hostParmRequest(3, ""));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->condition(), 0);
    EXPECT_EQ(reply->lengthWord(), 438);
  }
  ASSERT_TRUE(p->signal(razud::testing::Signal::kTerminate));
  EXPECT_EQ(finish(*p), 0);
}

TEST_F(ExecutableTest, HashPasswordReadsStdinAndPrintsAUsersLine) {
  auto p = spawn({"--hash-password", "smith"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->write("open sesame\n"));
  p->closeInput();
  std::string out = readAll(p->output());
  EXPECT_EQ(finish(*p), 0);
  ASSERT_EQ(out.rfind("SMITH=", 0), 0u) << out;
  std::string hash = out.substr(6);
  while (!hash.empty() && hash.back() == '\n') hash.pop_back();
  EXPECT_TRUE(isPasswordHash(hash)) << hash;
  EXPECT_TRUE(verifyPassword("open sesame", hash));
  EXPECT_EQ(out.find("open sesame"), std::string::npos);
}

TEST_F(ExecutableTest, DqPasswordPrintsTheStoredFormOnly) {
  auto p = spawn({"--dq-password"});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->write("READER\n"));
  p->closeInput();
  std::string out = readAll(p->output());
  EXPECT_EQ(finish(*p), 0);
  ASSERT_EQ(out.rfind("Password=!", 0), 0u) << out;
  std::string stored = out.substr(9);
  while (!stored.empty() && stored.back() == '\n') stored.pop_back();
  EXPECT_EQ(out.find("READER"), std::string::npos);
  // The stored form turns back into the password.
  stored.resize(64, '\0');
  ASSERT_TRUE(wire::convertPassword(wire::PasswordForm::kPlain, stored.data(), stored.size(),
                                    wire::kDefaultPasswordRotation));
  EXPECT_STREQ("READER", stored.c_str());
}


// A write past the process's file size limit is a failure the host reports, never the signal
// that would end it: writing the sample database under a limit of 32 KiB.
TEST_F(ExecutableTest, AWritePastTheFileSizeLimitFailsWithAMessage) {
  std::string dir = makeTempDir("exe_limit") + "/sample";
  razud::testing::ChildSetup setup;
  setup.output = setup.error = razud::testing::Stream::kPipe;
  Process p;
  ASSERT_TRUE(p.run({"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" --sample \"$1\"", executable(), dir},
                    setup));
  std::string err = readAll(p.error());
  EXPECT_EQ(finish(p), 1) << err;
  EXPECT_NE(err.find("razud-host: "), std::string::npos) << err;
}
TEST_F(ExecutableTest, CommandLineAndConfigurationErrors) {
  std::string data = makeTempDir("exe_bad");
  std::string ini = data + "/bad.ini";
  std::ofstream(ini) << "[Server]\nPort=seventy\n";
  std::string typo = data + "/typo.ini";
  std::ofstream(typo) << "[Server]\n; a comment\nPrt=7001\nRequireLogon=maybe\n";
  std::string schema = data + "/one.schema";
  std::ofstream(schema) << "DATABASE ONE;\nITEMS: A X4;\nSETS: M MANUAL ENTRIES A(KEY);\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;  // expected in stdout or stderr
  } cases[] = {
      {{"--version"}, 0, "razud-host 1.0.0"},
      {{"--help"}, 0, "usage: razud-host"},
      {{"--bogus"}, 2, "unknown argument"},
      {{"--port", "70000"}, 2, "--port"},
      {{"--config", ini}, 2, "Port=seventy"},
      {{"--config", data + "/missing.ini"}, 2, "cannot read"},
      {{"--hash-password"}, 2, "no password"},  // empty stdin
      // A mistyped data directory is refused, not served as a new empty tree.
      {{"--data", data + "/no-such-dir", "--port", "0"}, 2, "data directory " + data + "/no-such-dir does not exist"},
      // Unknown keys are warned about with their line; a bad value says what is accepted.
      {{"--config", typo, "--port", "0"}, 2, "line 3: unknown key Prt in [Server]"},
      {{"--config", typo, "--port", "0"}, 2, "RequireLogon=maybe: expected 1, yes, true or on, or 0"},
      // --create makes the data directory it names and says what it built.
      {{"--create", schema, "--data", data + "/new/deeper"}, 0, "created database ONE in " + data + "/new/deeper/ONE.db: M (manual master)"},
      {{"--create", data + "/missing.schema", "--data", data}, 1, "cannot read the schema file"},
      // --sample says where it wrote and which passwords the sample has.
      {{"--sample", data + "/sample", "--orders", "3"}, 0, "database passwords: READER"},
      {{"--dq-password"}, 2, "no password"},
  };
  for (Case& c : cases) {
    auto p = spawn(c.args);
    ASSERT_TRUE(p);
    p->closeInput();
    std::string text = readAll(p->output()) + readAll(p->error());
    EXPECT_EQ(finish(*p), c.code) << c.args[0];
    EXPECT_NE(text.find(c.output), std::string::npos) << c.args[0] << ": " << text;
  }
}

}  // namespace
}  // namespace razud::host::testing
