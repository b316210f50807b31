// The terminal provider, driven through a pseudo-terminal that a child process holds as its
// controlling terminal: prompts, the field limit and the password typed without echo.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/profile.h"
#include "razud32/diagnostics.h"
#include "platform/testing/child_process.h"
#include "tests/support/scratch.h"

namespace razud::testing {
namespace {

TEST(TerminalDialogs, TheLogonDialogPromptsOnTheControllingTerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ChildSetup setup;
  setup.terminal = &terminal;
  setup.results = true;
  Child child;
  ASSERT_TRUE(child.fork(
      [&] {
        RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
        char user[17] = "";
        char password[17] = "";
        RzStatus rc = ShowSecurityForm(user, password);
        std::string out = std::to_string(rc) + "|" + user + "|" + password + "\n";
        child.report(out.data(), out.size());
        return 0;
      },
      setup));

  std::string screen = terminal.readUntil("USER NAME:", 5000);
  EXPECT_NE(screen.find("API SECURITY SCREEN"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Please type in your user-name and password."), std::string::npos);
  const std::string user = "ABCDEFGHIJKLMNOPQRST";  // 20 typed: the field takes 16, 15 are kept
  ASSERT_TRUE(terminal.write(user + "\n"));
  screen = terminal.readUntil("PASSWORD:", 5000);
  ASSERT_NE(screen.find("PASSWORD:"), std::string::npos) << screen;
  // Let the dialog turn echo off before the password is typed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(terminal.write("Hidden99\n"));

  std::string result = readUntil(child.results(), "\n", 5000);
  std::string after = terminal.readUntil("never", 300);
  EXPECT_EQ(after.find("Hidden99"), std::string::npos) << "the password was echoed: " << after;
  EXPECT_EQ(result, "0|ABCDEFGHIJKLMNO|Hidden99\n");
  EXPECT_TRUE(child.wait().succeeded());
}

TEST(TerminalDialogs, WithoutATerminalTheDialogIsNotShown) {
  ChildSetup setup;
  setup.newSession = true;  // a new session has no controlling terminal
  Child child;
  ASSERT_TRUE(child.fork(
      [] {
        RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
        char user[17] = "";
        char password[17] = "";
        return ShowSecurityForm(user, password) == 13 ? 0 : 1;
      },
      setup));
  EXPECT_TRUE(child.wait().succeeded());
}

// The spy settings as a text form: pages turned by name, check all on one page, a box toggled
// by its number, the Destination page's question, the output file typed, saved, then left.
TEST(TerminalDialogs, TheSpySettingsFormSavesSectionDebug) {
  KernelSettings settings("[Debug]\nra_CloseDB=0\nMonitorComms=1\n");
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  ChildSetup setup;
  setup.terminal = &terminal;
  Child child;
  ASSERT_TRUE(child.fork(
      [] {
        RzSetUserInterface(RZ_UI_TERMINAL, nullptr);
        return RzShowSpySettings(nullptr) == 0 ? 0 : 1;
      },
      setup));
  auto type = [&](const std::string& line, const std::string& then) {
    EXPECT_TRUE(terminal.write(line + "\n"));
    return terminal.readUntil(then, 5000);
  };
  std::string screen = terminal.readUntil("\n> ", 5000);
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
  EXPECT_TRUE(child.wait().succeeded());
  terminal.close();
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
