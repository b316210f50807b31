// razud demo starts its own host, tours the commands and cleans up after itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

TEST(CliDemo, RunsTheTourAndLeavesNothingBehind) {
  RunResult r = runRazud({"demo", "--orders", "300", "--host-binary", RAZUD_HOST}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* step : {"$ razud connect", "$ razud sets SALES", "$ razud get SALES CUSTOMERS",
                           "$ razud find SALES ORDERS CUSTNO", "$ razud search SALES CUSTOMERS NAME",
                           "$ razud put SALES CUSTOMERS", "$ razud update SALES CUSTOMERS",
                           "$ razud delete SALES CUSTOMERS", "$ razud cmd SALES",
                           "added record 1001 to CUSTOMERS", "[exit status 1]",
                           "razud-host stopped (status 0), folder removed"}) {
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
  }
  size_t at = r.out.find("folder: ");
  ASSERT_NE(at, std::string::npos);
  std::string folder = r.out.substr(at + 8, r.out.find(' ', at + 8) - at - 8);
  EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

}  // namespace
}  // namespace razud::cli::test
