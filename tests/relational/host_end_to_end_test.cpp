// The relational calls against a razud-host serving its sample database on a free loopback
// port. Skipped when the host is not built or does not answer relational requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "platform/testing/child_process.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"

namespace razud::relational::test {
namespace {

namespace fx = ::razud::testing;

using fx::hostExecutable;

class RelationalHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(hostExecutable())) GTEST_SKIP() << "razud-host is not built";
    int rc = 0;
    ASSERT_TRUE(fx::programSucceeded(
        fx::startProgram({hostExecutable(), "--sample", dir_.path(), "--orders", "200"})))
        << "sample database not written";
    uint16_t port = fx::freeLoopbackPort();
    host_ = fx::startProgram({hostExecutable(), "--data", dir_.path(), "--port", std::to_string(port)});
    // The sample data source file names port 7000.
    dataSources_ = dir_.file("DQ.INI");
    std::stringstream text;
    text << std::ifstream(dataSources_).rdbuf();
    std::string contents = text.str();
    size_t at = contents.find("Port=7000");
    ASSERT_NE(std::string::npos, at);
    contents.replace(at, 9, "Port=" + std::to_string(port));
    std::ofstream(dataSources_, std::ios::trunc) << contents;

    for (int i = 0; i < 200; ++i) {
      connection_ = 0;
      rc = static_cast<int>(qeconnect(dataSources_.c_str(), "REMOTEENV=SALESQ", &status_, "", "", &connection_));
      if (rc != 17000 + 1 && rc != 17000 + 30) break;  // not listening yet
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (rc == -2) GTEST_SKIP() << "razud-host has no relational layer";
    ASSERT_EQ(0, rc) << "qeconnect";
  }
  void TearDown() override {
    if (connection_ > 0) qedisconnect(connection_, "", &status_);
    fx::closeAllLinks();
    fx::stopProgram(host_);
  }

  fx::ScratchDir dir_;
  std::string dataSources_;
  pid_t host_ = -1;
  int32_t connection_ = 0;
  RzQeStatus status_{};
};

TEST_F(RelationalHost, BaseCursorAndTableList) {
  int32_t base = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "IABASEID", &status_, &base));
  const uint16_t baseId = static_cast<uint16_t>(status_.baseId);
  std::vector<uint8_t> tables(256 * 36);
  uint16_t count = 256;
  ASSERT_EQ(0, qe_GetTables(connection_, baseId, &status_, 0, &count, tables.data()));
  std::vector<std::string> names;
  for (uint16_t i = 0; i < count; ++i) {
    std::string name(reinterpret_cast<char*>(tables.data()) + 36 * i, 32);
    names.push_back(name.substr(0, name.find(' ')));
  }
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "CUSTOMERS"));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "ORDERS"));
  EXPECT_EQ(0u, qeclosecursor(base, "", &status_));
}

TEST_F(RelationalHost, SelectThenFetchRowsOfTheRowLength) {
  int32_t cursor = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "", &status_, &cursor));
  ASSERT_EQ(0u, qeselect(cursor, "", &status_, "ORDERS", "*", ""));
  const int32_t rowLength = status_.rowLength;
  ASSERT_GT(rowLength, 0);
  std::vector<uint8_t> rows(static_cast<size_t>(rowLength) * 5);
  ASSERT_EQ(0u, qefetch(cursor, "NEXT", &status_, 5, rows.data()));
  EXPECT_EQ(5, status_.count);
  EXPECT_EQ(5 * rowLength, status_.dataLength);
}

TEST_F(RelationalHost, AServerErrorIsExplained) {
  int32_t cursor = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "", &status_, &cursor));
  uint32_t rc = qeselect(cursor, "", &status_, "NOSUCHTABLE", "*", "");
  EXPECT_NE(0u, rc);
  char text[256] = {};
  qeerror(&status_, "", text);
  EXPECT_NE('\0', text[0]);
}

TEST_F(RelationalHost, DisconnectClosesTheLink) {
  ASSERT_EQ(1, fx::entriesTaken());
  EXPECT_EQ(0u, qedisconnect(connection_, "", &status_));
  connection_ = 0;
  EXPECT_EQ(0, fx::entriesTaken());
}

}  // namespace
}  // namespace razud::relational::test
