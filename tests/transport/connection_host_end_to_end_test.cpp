// End to end against razud-host started on free loopback ports: open with a port move and a
// user logon, the server's description, a host command and a user exit, close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/bsd_sockets.h"
#include "platform/filesystem.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "platform/testing/child_process.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/wire_fixture.h"

namespace razud::testing {
namespace {

// Starts the host program as a child process, opens links to it through the public calls, and
// checks what comes back. Both tests first run the program once to hash a password, write that
// line into a scratch settings file, then start it again with that file. The port to open is
// learnt from the child's error output, so an open has to wait until the HostProcess constructor
// is done and port() is not 0. The answers to the logon dialogs are queued in ScriptedUi before
// the open.
const std::string kHostProgram = RAZUD_BINARY_DIR "/bin/razud-host";


// Runs a program with the given standard input text and returns its standard output.
std::string runForOutput(const std::vector<std::string>& args, const std::string& input) {
  ChildSetup setup;
  setup.input = Stream::kPipe;
  setup.output = Stream::kPipe;
  Child child;
  if (!child.run(args, setup)) return {};
  child.write(input);
  // A child that reads its input to the end would wait for more, and readToEnd would then wait for
  // the child.
  child.closeInput();
  std::string output = readToEnd(child.output());
  child.wait();
  return output;
}

// razud-host in a child process; stopped with SIGTERM when the object goes.
class HostProcess {
 public:
  // When the program does not start, ends early or names no port in time, port_ stays 0; the tests
  // assert on it before they connect.
  HostProcess(const std::string& config, const std::string& dataDir) {
    ChildSetup setup;
    setup.error = Stream::kPipe;
    if (!child_.run({kHostProgram, "--config", config, "--data", dataDir}, setup)) return;
    readUntilListening();
  }
  // Waiting for the child means it is gone before the ScratchDir, declared ahead of the host in
  // both tests, is destroyed.
  ~HostProcess() {
    if (child_.signal(Signal::kTerminate)) child_.wait();
  }
  uint16_t port() const { return port_; }
  int pid() const { return child_.pid(); }

 private:
  void readUntilListening() {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string marker = "listening on 127.0.0.1:";
    while (std::chrono::steady_clock::now() < deadline) {
      bool ended = false;
      text += readAvailable(child_.error(), 200, &ended);
      if (ended) return;
      size_t at = text.find(marker);
      // The newline must be there too: a read that stops inside the number, at "49" of 49152,
      // would otherwise give port 49.
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port_ = static_cast<uint16_t>(std::stoi(text.substr(at + marker.size())));
        return;
      }
    }
  }
  Child child_;
  uint16_t port_ = 0;
};

TEST(RazudHost, OpenLogonServerInfoUserExitAndClose) {
  if (!platform::fileExists(kHostProgram)) GTEST_SKIP() << "razud-host not built";
  ScratchDir dir;
  std::string hashLine = runForOutput({kHostProgram, "--hash-password", "CLERK"}, "s3cret\n");
  ASSERT_EQ(hashLine.rfind("CLERK=pbkdf2-sha256$", 0), 0u) << hashLine;
  uint16_t movePort = freeLoopbackPort();
  // With Port=0 the listening port is known only from the host's announcement; the move port is
  // chosen here so that the link entry can be compared with it.
  std::string config = dir.write("razud-host.ini", "[Server]\nPort=0\nMovePort=" + std::to_string(movePort) +
                                                       "\nRequireLogon=1\n[Users]\n" + hashLine);
  HostProcess host(config, dir.path());
  ASSERT_NE(host.port(), 0) << "razud-host did not start";

  int sockets = platform::bsd::openSocketCount();
  ScriptedUi ui;
  // The settings name CLERK and the dialogs give clerk, so the second try passes only if the case
  // of the user name does not matter.
  ui.answerOk("clerk", "wrong");
  ui.answerOk("clerk", "s3cret");
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  EXPECT_EQ(ui.dialogs().size(), 2u);
  EXPECT_EQ(static_cast<uint16_t>(core::linkEntry(link.index)->port), movePort);

  char info[512];
  ASSERT_EQ(GetServerInfo(&link, 0, sizeof info, info), 0u);
  std::string text = info;
  EXPECT_EQ(text.rfind("SERVER(UNIX|", 0), 0u) << text;
  // The process id ties the description to this child and not to some other host on the machine.
  EXPECT_NE(text.find("|razud-host|" + std::to_string(host.pid()) + "|"), std::string::npos) << text;
  EXPECT_NE(text.find(") TALVORN("), std::string::npos) << text;

  uint8_t data[5] = {'h', 'e', 'l', 'l', 'o'};
  int reserved = 0;
  // The exit's answer replaces the five bytes in place; there is no terminating NUL, so the length
  // alone bounds the text.
  EXPECT_EQ(ra_UserExit(&link, "UPPER", "", &reserved, 5, data), 0u);
  EXPECT_EQ(std::string(data, data + 5), "HELLO");
  EXPECT_EQ(ra_UserExit(&link, "NO-SUCH-EXIT", "", &reserved, 5, data), 56u);

  int32_t closeReserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &closeReserved), 0u);
  EXPECT_EQ(entriesTaken(), 0);
  EXPECT_EQ(platform::bsd::openSocketCount(), sockets);
}

TEST(RazudHost, AWrongPasswordThreeTimesLeavesNothingOpen) {
  if (!platform::fileExists(kHostProgram)) GTEST_SKIP() << "razud-host not built";
  ScratchDir dir;
  std::string hashLine = runForOutput({kHostProgram, "--hash-password", "CLERK"}, "s3cret\n");
  std::string config = dir.write("razud-host.ini", "[Server]\nPort=0\nRequireLogon=1\n[Users]\n" + hashLine);
  HostProcess host(config, dir.path());
  ASSERT_NE(host.port(), 0);
  ScriptedUi ui;
  // Three answers for three tries: the open then gives 105.
  for (int i = 0; i < 3; ++i) ui.answerOk("CLERK", "nope");
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  EXPECT_EQ(na_OpenServer(&d, &link), 105u);
  EXPECT_EQ(entriesTaken(), 0);
}

}  // namespace
}  // namespace razud::testing
