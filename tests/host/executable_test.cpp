// The razud-host executable: its command line, the port log line, the password tool and a
// clean stop on SIGTERM. Skipped when the executable is not part of the build.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/common/password_hash.h"
#include "wire/password_form.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"

namespace razud::host::testing {
namespace {

std::string executable() { return std::string(RAZUD_BINARY_DIR) + "/bin/razud-host"; }

struct Process {
  pid_t pid = -1;
  int in = -1;   // the child's stdin
  int out = -1;  // the child's stdout
  int err = -1;  // the child's stderr
};

Process spawn(const std::vector<std::string>& args) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<char*> argv;
    std::string path = executable();
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return Process{pid, in[1], out[0], err[0]};
}

// Reads from fd until the text matches pattern or timeoutMs passes.
std::string readUntil(int fd, const std::regex& pattern, int timeoutMs, std::smatch* match) {
  std::string text;
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      char buffer[512];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (std::regex_search(text, *match, pattern)) return text;
    }
  }
  return text;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

int finish(Process& p) {
  for (int fd : {p.in, p.out, p.err}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (::waitpid(p.pid, &status, WNOHANG) == p.pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    ::usleep(10000);
  }
  ::kill(p.pid, SIGKILL);
  ::waitpid(p.pid, &status, 0);
  return -1;
}

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(executable().c_str(), X_OK) != 0) GTEST_SKIP() << "razud-host is not built";
  }
};

TEST_F(ExecutableTest, ServesOnTheLoggedPortAndStopsCleanlyOnSigterm) {
  std::string data = makeTempDir("exe");
  std::string ini = data + "/razud-host.ini";
  std::ofstream(ini) << "[Server]\nPort=1\nRequireLogon=0\n";
  Process p = spawn({"--config", ini, "--data", data, "--port", "0"});
  ASSERT_GT(p.pid, 0);
  std::smatch m;
  std::string log = readUntil(p.err, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"), 10000, &m);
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
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  EXPECT_EQ(finish(p), 0);
}

TEST_F(ExecutableTest, HashPasswordReadsStdinAndPrintsAUsersLine) {
  Process p = spawn({"--hash-password", "smith"});
  ASSERT_GT(p.pid, 0);
  ASSERT_EQ(::write(p.in, "open sesame\n", 12), 12);
  ::close(p.in);
  p.in = -1;
  std::string out = readAll(p.out);
  EXPECT_EQ(finish(p), 0);
  ASSERT_EQ(out.rfind("SMITH=", 0), 0u) << out;
  std::string hash = out.substr(6);
  while (!hash.empty() && hash.back() == '\n') hash.pop_back();
  EXPECT_TRUE(isPasswordHash(hash)) << hash;
  EXPECT_TRUE(verifyPassword("open sesame", hash));
  EXPECT_EQ(out.find("open sesame"), std::string::npos);
}

TEST_F(ExecutableTest, DqPasswordPrintsTheStoredFormOnly) {
  Process p = spawn({"--dq-password"});
  ASSERT_GT(p.pid, 0);
  ASSERT_EQ(::write(p.in, "READER\n", 7), 7);
  ::close(p.in);
  p.in = -1;
  std::string out = readAll(p.out);
  EXPECT_EQ(finish(p), 0);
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
    Process p = spawn(c.args);
    ASSERT_GT(p.pid, 0);
    ::close(p.in);
    p.in = -1;
    std::string text = readAll(p.out) + readAll(p.err);
    EXPECT_EQ(finish(p), c.code) << c.args[0];
    EXPECT_NE(text.find(c.output), std::string::npos) << c.args[0] << ": " << text;
  }
}

}  // namespace
}  // namespace razud::host::testing
