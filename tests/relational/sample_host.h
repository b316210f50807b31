// A razud-host process serving its SALES sample on a free loopback port, with the sample's
// DQ.INI pointing at that port. Every test runs on each store: the sample in a SQLite file of a
// scratch folder, or in a copy of the sample's database in the test run's PostgreSQL server
// (skipped with a message when the host has no PostgreSQL store or no server can run; the
// sanitizer builds run them only with RAZUD_POSTGRES_TESTS=1).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/postgres_server.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"

namespace razud::testing {

enum class SampleStore { kSqlite, kPostgres };

inline std::string sampleStoreName(const ::testing::TestParamInfo<SampleStore>& info) {
  return info.param == SampleStore::kPostgres ? "PostgreSQL" : "SQLite";
}

class SampleHostTest : public ::testing::TestWithParam<SampleStore> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(hostExecutable())) GTEST_SKIP() << "razud-host is not built";
    std::vector<std::string> settings;
    if (GetParam() == SampleStore::kPostgres) {
#if !defined(RAZUD_HOST_HAS_POSTGRES)
      GTEST_SKIP() << "razud-host was built without libpq (libpq-dev)";
#else
      PostgresServer* pg = PostgresServer::shared();
      if (!pg) GTEST_SKIP() << "no PostgreSQL server: " << PostgresServer::whyNot();
      // --sample writes into the store of its settings and the data source files into its
      // folder: once per cluster, into a template; each test gets a copy of both.
      const std::string connInfo = pg->freshDatabaseFrom(
          "sample200",
          [](const std::string& templateInfo, const std::string& folder) {
            const std::string ini = folder + "/razud-host.ini";
            std::ofstream(ini) << "[Server]\nStore=postgresql\nPgConnInfo=" << templateInfo
                               << "\nDataDir=" << folder << "\n";
            const bool written = programSucceeded(startProgram(
                {hostExecutable(), "--config", ini, "--sample", folder, "--orders", "200"}));
            std::filesystem::remove(ini);  // the folder keeps only what --sample wrote
            return written;
          },
          dir_.path());
      ASSERT_FALSE(connInfo.empty()) << "sample database not written";
      settings = {"--config", dir_.write("razud-host.ini", "[Server]\nStore=postgresql\nPgConnInfo=" +
                                                               connInfo + "\nDataDir=" +
                                                               dir_.path() + "\n")};
#endif
    } else {
      ASSERT_TRUE(programSucceeded(
          startProgram({hostExecutable(), "--sample", dir_.path(), "--orders", "200"})))
          << "sample database not written";
    }
    auto withSettings = [&settings](std::vector<std::string> args) {
      args.insert(args.begin() + 1, settings.begin(), settings.end());
      return args;
    };
    const uint16_t port = freeLoopbackPort();
    host_ = startProgram(
        withSettings({hostExecutable(), "--data", dir_.path(), "--port", std::to_string(port)}));
    // The sample data source file names port 7000.
    std::stringstream text;
    text << std::ifstream(dataSources()).rdbuf();
    sampleFile_ = text.str();
    std::string contents = sampleFile_;
    const size_t at = contents.find("Port=7000");
    ASSERT_NE(std::string::npos, at);
    contents.replace(at, 9, "Port=" + std::to_string(port));
    std::ofstream(dataSources(), std::ios::trunc) << contents;
  }
  void TearDown() override {
    closeAllLinks();
    stopProgram(host_);
  }

  std::string dataSources() const { return dir_.file("DQ.INI"); }

  ScratchDir dir_;
  std::string sampleFile_;  // DQ.INI as the host wrote it
  pid_t host_ = -1;
};

#define RAZUD_SAMPLE_STORES(Suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite,                                                 \
                           ::testing::Values(::razud::testing::SampleStore::kSqlite,      \
                                             ::razud::testing::SampleStore::kPostgres),   \
                           ::razud::testing::sampleStoreName)

}  // namespace razud::testing
