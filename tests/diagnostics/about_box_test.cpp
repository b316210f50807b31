// The About box's pages as the user-interface provider receives them.
#include <gtest/gtest.h>

#include <string>

#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/wire_fixture.h"

namespace razud::testing {
namespace {

// Splits a page at its line breaks. The loop runs while start <= size, so an empty page gives one
// empty row and a closing line break gives an empty last row; "a\nb" gives two rows and stops with
// start at 4.
std::vector<std::string> rows(const std::string& page) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= page.size()) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    out.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Compares whole rows, tabs included, so part of a row does not count as found.
bool hasRow(const std::vector<std::string>& rs, const std::string& row) {
  return std::find(rs.begin(), rs.end(), row) != rs.end();
}

TEST(TarnAPIAbout, ShowsFourPagesWithoutConnections) {
  ScriptedUi ui;
  ASSERT_EQ(TarnAPIAbout(nullptr, nullptr, "Order Entry", "(c) Example Ltd", nullptr), 0u);
  auto shown = ui.abouts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "About Order Entry");
  EXPECT_EQ(shown[0].labels, (std::vector<std::string>{"Copyright", "Support Centres", "System Info",
                                                       "Connection Info"}));
  std::vector<std::string> copyright = rows(shown[0].pages[0]);
  EXPECT_EQ(copyright.front(), "Order Entry");
  EXPECT_EQ(copyright.back(), "(c) Example Ltd");
  // The version is asked of the library itself, so the expected row follows it when it changes.
  char version[256];
  GetAPIVersion(version);
  std::vector<std::string> system = rows(shown[0].pages[2]);
  EXPECT_EQ(system[0], "\tSYSTEM\t");
  // A search from the right limited to position 0 tests for a prefix; the amount of free memory
  // after it differs from run to run.
  EXPECT_EQ(system[1].rfind("\tFree Memory\t", 0), 0u);
  EXPECT_TRUE(hasRow(system, "\t** 16-BIT **\t"));
  EXPECT_TRUE(hasRow(system, "\t** 32-BIT **\t"));
  EXPECT_TRUE(hasRow(system, "\tRAZUD32 INFO\t"));
  EXPECT_TRUE(hasRow(system, "\tFile Description\tRAZUD32 client kernel"));
  EXPECT_TRUE(hasRow(system, "\tFile Version\t" + std::string(version)));
  EXPECT_EQ(shown[0].pages[3], "");  // no links open
}

TEST(TarnAPIAbout, ListsEveryOpenTcpLink) {
  WireFixture host;
  ScriptedUi ui;
  RzServerDescription d = loopback(host.port());
  RzLink a{}, b{};
  ASSERT_EQ(na_OpenServer(&d, &a), 0u);
  ASSERT_EQ(na_OpenServer(&d, &b), 0u);
  ASSERT_EQ(TarnAPIAbout(nullptr, nullptr, "App", "", nullptr), 0u);
  // The page texts were handed over while the links were open, so closing them first does not
  // change what is checked.
  closeAllLinks();
  std::vector<std::string> connection = rows(ui.abouts().at(0).pages[3]);
  // Rows 0 to 4 are the first link, row 5 the blank separator, rows 6 to 10 the second: 5 + 1 + 5
  // = 11.
  ASSERT_EQ(connection.size(), 11u);  // two links of five rows and a separator between them
  EXPECT_EQ(connection[0].rfind("\tTCPSockets\tVersion ", 0), 0u);
  EXPECT_EQ(connection[1].rfind("\tServer\t", 0), 0u);
  EXPECT_EQ(connection[5], "");
}

// Code 13 has two sources: no provider is installed in the first call, and in the second the
// provider itself answers 13, which is passed on. Null titles are accepted on that way.
TEST(TarnAPIAbout, Gives13WhenTheBoxCannotBeShown) {
  EXPECT_EQ(TarnAPIAbout(nullptr, nullptr, "App", "", nullptr), 13u);  // headless
  ScriptedUi ui;
  ui.aboutResult = 13;
  EXPECT_EQ(TarnAPIAbout(nullptr, nullptr, nullptr, nullptr, nullptr), 13u);
}

}  // namespace
}  // namespace razud::testing
