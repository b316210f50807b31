// razud demo starts its own host, tours the commands and cleans up after itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// A zero status alone would not show that the tour ran, so the text of its steps is looked for.
// "[exit status 1]" belongs to a command within the tour; the demo as a whole still ends with 0.
TEST(CliDemo, RunsTheTourAndLeavesNothingBehind) {
  RunResult r = runRazud({"demo", "--orders", "300", "--host-binary", RAZUD_HOST}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* step : {"$ razud connect", "$ razud sets SALES", "$ razud get SALES CUSTOMERS",
                           "$ razud find SALES ORDERS CUSTNO", "$ razud search SALES CUSTOMERS NAME",
                           "$ razud search SALES CUSTOMERS CITY",
                           "The sample's database passwords: READER (reads every set), CLERK",
                           "$ razud put SALES CUSTOMERS", "$ razud update SALES CUSTOMERS",
                           "$ razud delete SALES CUSTOMERS", "$ razud cmd SALES",
                           "$ razud query SALES 'SELECT ORDERNO, CUSTNO, QTY, PRICE FROM ORDERS", "\"NAME\": ",
                           "added record 1001 to CUSTOMERS", "[exit status 1]",
                           "razud-host stopped (status 0), folder removed"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
  }
  size_t at = r.out.find("folder: ");
  ASSERT_NE(at, std::string::npos);
  // Takes the path from after the 8 characters of "folder: " up to the next blank. With "folder:
  // /tmp/x (" at 0 the blank is at 14, so 14 - 0 - 8 = 6 characters.
  std::string folder = r.out.substr(at + 8, r.out.find(' ', at + 8) - at - 8);
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

// The settings file lies in a temporary folder that holds no host program, so the search cannot
// start from there.
TEST(CliDemo, FindsItsHostWhenRunWithAnotherSettingsFile) {
  TempFolder folder("razud-cli-demo-config-");
  std::string ini = folder.path() + "/RAZUD32.INI";
  {
    FILE* f = std::fopen(ini.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[General]\nDisplayErrors=0\n", f);
    std::fclose(f);
  }
  // Without --host-binary: the host is looked for beside razud.
  RunResult r = runRazud({"demo", "--orders", "100", "--config", ini}, 120);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(CliDemo, AReaderThatStopsEarlyLeavesNoHostAndNoFolder) {
  // razud demo | head -3
  std::string command = std::string(RAZUD_CLI) + " demo --host-binary " + RAZUD_HOST + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string head;
  char line[512];
  // Three reads must bring both the folder and the port; the pipe is then closed without reading
  // the rest of the tour.
  for (int i = 0; i < 3 && std::fgets(line, sizeof line, pipe) != nullptr; ++i) head += line;
  ::pclose(pipe);
  // pclose waits for the command to end, so the checks below see what remains afterwards.
  size_t at = head.find("folder: ");
  size_t on = head.find("listening on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << head;
  ASSERT_NE(on, std::string::npos) << head;
  std::string folder = head.substr(at + 8, head.find(' ', at + 8) - at - 8);
  int port = std::atoi(head.c_str() + on + 23);
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  // A host left running would still accept connections on this port.
  EXPECT_FALSE(acceptsConnections(port)) << port;
}

}  // namespace
}  // namespace razud::cli::test
