// The terminal provider, driven through a pseudo-terminal that a child process holds as its
// controlling terminal: prompts, the field limit and the password typed without echo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/profile.h"
#include "razud32/diagnostics.h"
#include "tests/support/scratch.h"

namespace razud::testing {
namespace {

// Reads from fd until text appears or time runs out; returns everything read.
std::string readUntil(int fd, const std::string& text, int timeoutMs = 5000) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(TerminalDialogs, TheLogonDialogPromptsOnTheControllingTerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  int results[2];
  ASSERT_EQ(::pipe(results), 0);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    ::setsid();
    int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) ::_exit(2);
    RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
    char user[17] = "";
    char password[17] = "";
    RzStatus rc = ShowSecurityForm(user, password);
    std::string out = std::to_string(rc) + "|" + user + "|" + password + "\n";
    (void)!::write(results[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(results[1]);

  std::string screen = readUntil(master, "USER NAME:");
  EXPECT_NE(screen.find("API SECURITY SCREEN"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Please type in your user-name and password."), std::string::npos);
  const std::string user = "ABCDEFGHIJKLMNOPQRST";  // 20 typed: the field takes 16, 15 are kept
  ASSERT_EQ(::write(master, (user + "\n").data(), user.size() + 1), static_cast<ssize_t>(user.size() + 1));
  screen = readUntil(master, "PASSWORD:");
  ASSERT_NE(screen.find("PASSWORD:"), std::string::npos) << screen;
  // Let the dialog turn echo off before the password is typed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::write(master, "Hidden99\n", 9), 9);

  std::string result = readUntil(results[0], "\n");
  std::string after = readUntil(master, "never", 300);
  EXPECT_EQ(after.find("Hidden99"), std::string::npos) << "the password was echoed: " << after;
  EXPECT_EQ(result, "0|ABCDEFGHIJKLMNO|Hidden99\n");
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(results[0]);
  ::close(master);
}

TEST(TerminalDialogs, WithoutATerminalTheDialogIsNotShown) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();  // a new session has no controlling terminal
    RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
    char user[17] = "";
    char password[17] = "";
    ::_exit(ShowSecurityForm(user, password) == 13 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The spy settings as a text form: pages turned by name, check all on one page, a box toggled
// by its number, the Destination page's question, the output file typed, saved, then left.
TEST(TerminalDialogs, TheSpySettingsFormSavesSectionDebug) {
  KernelSettings settings("[Debug]\nra_CloseDB=0\nMonitorComms=1\n");
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string slave = ::ptsname(master);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    ::setsid();
    int tty = ::open(slave.c_str(), O_RDWR);
    if (tty < 0) ::_exit(2);
    RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
    ::_exit(RzShowSpySettings(nullptr) == 0 ? 0 : 1);
  }
  auto type = [&](const std::string& line, const std::string& then) {
    EXPECT_EQ(::write(master, (line + "\n").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1));
    return readUntil(master, then);
  };
  std::string screen = readUntil(master, "\n> ");
  EXPECT_NE(screen.find("[Debug Properties]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("<Destination>"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Save Settings (s)"), std::string::npos) << screen;
  screen = type("ra", "\n> ");
  EXPECT_NE(screen.find("<RA>"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[ ] ExecDBCmd *"), std::string::npos) << screen;
  screen = type("a", "\n> ");
  EXPECT_NE(screen.find("[x] CloseDB"), std::string::npos) << screen;
  screen = type("NA", "\n> ");
  EXPECT_NE(screen.find("  1 [ ] CheckLink"), std::string::npos) << screen;
  screen = type("1", "\n> ");
  EXPECT_NE(screen.find("  1 [x] CheckLink"), std::string::npos) << screen;
  type("destination", "\n> ");
  screen = type("u", "Yes or No? ");
  EXPECT_NE(screen.find("You have selected to uncheck each item in every tab"), std::string::npos);
  type("n", "\n> ");  // no: nothing changes
  screen = type("1", "new text");
  type("out.txt", "\n> ");
  type("s", "\n> ");
  type("x", "never");
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);
  const char* ini = settings.path().c_str();
  EXPECT_EQ(platform::getProfileInt("Debug", "ra_CloseDB", -1, ini), 1);
  EXPECT_EQ(platform::getProfileInt("Debug", "ra_OpenDB", -1, ini), 1);
  EXPECT_EQ(platform::getProfileInt("Debug", "na_CheckLink", -1, ini), 1);
  EXPECT_EQ(platform::getProfileInt("Debug", "na_OpenServer", -1, ini), 0);
  EXPECT_EQ(platform::getProfileInt("Debug", "MonitorComms", -1, ini), 1);
  char spec[64];
  platform::getProfileString("Debug", "FileSpec", "", spec, sizeof spec, ini);
  EXPECT_STREQ(spec, "out.txt");
}

}  // namespace
}  // namespace razud::testing
