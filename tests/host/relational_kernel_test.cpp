// The kernel's relational family against razud-host in this process, on the sample database:
// connect through the sample's DQ.INI, cursors, a select with a condition, fetches, a qualify
// through a keyword index, fetch keys, changes (whose record lengths the kernel asks first),
// exports, the three sources of qeerror, and disconnect. Every test runs on each store: the
// sample in a SQLite file and in a schema of the tests' PostgreSQL server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/request_handler.h"
#include "host/common/logger.h"
#include "host/server/server.h"
#include "host/store/pg_engine.h"
#include "host/store/tools.h"
#include "razud32/relational.h"
#include "tests/host/running_server.h"
#include "platform/testing/postgres_server.h"
#include "tests/support/scratch.h"

namespace razud::host::testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string field(const char* p, size_t n) { return std::string(p, n); }

using StoreKind = HostConfig::StoreKind;

class RelationalKernelTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    config_ = testConfig();
    dir_ = makeTempDir("relational-kernel");
    std::string error;
    if (GetParam() == StoreKind::kPostgres) {
      if (!store::postgresAvailable()) GTEST_SKIP() << "razud-host was built without libpq (libpq-dev)";
      razud::testing::PostgresServer* pg = razud::testing::PostgresServer::shared();
      if (!pg) GTEST_SKIP() << "no PostgreSQL server: " << razud::testing::PostgresServer::whyNot();
      // The sample is written once per cluster, into a template; the test gets a copy of it
      // and of its data source files.
      config_.pgConnInfo = pg->freshDatabaseFrom(
          "sample300",
          [&error](const std::string& templateInfo, const std::string& folder) {
            return store::writeSampleDatabase(folder, 1000, 200, 300, &error, &templateInfo) == 0;
          },
          dir_);
      ASSERT_FALSE(config_.pgConnInfo.empty()) << "sample database not written: " << error;
      config_.store = StoreKind::kPostgres;
    } else {
      ASSERT_EQ(store::writeSampleDatabase(dir_, 1000, 200, 300, &error), 0) << error;
    }
    config_.dataDir = dir_;
    config_.filesDir = dir_ + "/files";
    std::filesystem::create_directories(config_.filesDir);
    service_ = makeDatabaseService(config_);
    server_ = std::make_unique<Server>(config_, service_.get(), logger_);
    ASSERT_EQ(server_->start(), "");
    thread_ = std::thread([this] { server_->run(); });
    // The sample's data source file, on the port this server got.
    std::string ini = readFile(dir_ + "/DQ.INI");
    size_t at = ini.find("Port=7000");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 9, "Port=" + std::to_string(server_->port()));
    std::ofstream(dir_ + "/DQ.INI", std::ios::binary | std::ios::trunc) << ini;
    dqIni_ = dir_ + "/DQ.INI";
  }
  void TearDown() override {
    for (int32_t c : connections_) {
      RzQeStatus st{};
      qedisconnect(c, "", &st);
    }
    if (server_) {
      server_->stop();
      thread_.join();
      server_.reset();
    }
    service_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A connection to the relational data source SALESQ (read only, its dictionary's password),
  // or with WRITE and the CLERK password.
  int32_t connect(bool write) {
    RzQeStatus st{};
    int32_t connection = 0;
    RzStatus rc = write ? qeconnect(dqIni_.c_str(), "REMOTEENV=SALESQ REMOTEENVOPTIONS=WRITE", &st,
                                    "", "CLERK", &connection)
                        : qeconnect(dqIni_.c_str(), "REMOTEENV=SALESQ", &st, "", "", &connection);
    EXPECT_EQ(rc, 0u) << st.code;
    if (connection) connections_.push_back(connection);
    return connection;
  }
  int32_t cursor(int32_t connection, const char* name = "") {
    RzQeStatus st{};
    int32_t c = 0;
    EXPECT_EQ(qeopencursor(connection, name, &st, &c), 0u);
    return c;
  }

  std::string dir_;
  std::string dqIni_;
  HostConfig config_;
  std::unique_ptr<DatabaseService> service_;
  Logger logger_{[](std::string_view) {}};
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::vector<int32_t> connections_;
};

INSTANTIATE_TEST_SUITE_P(Stores, RelationalKernelTest,
                         ::testing::Values(StoreKind::kSqlite, StoreKind::kPostgres),
                         [](const ::testing::TestParamInfo<StoreKind>& info) {
                           return info.param == StoreKind::kPostgres ? "PostgreSQL" : "SQLite";
                         });

TEST_P(RelationalKernelTest, SelectFetchQualifyAndFetchKeysThroughTheSampleDataSource) {
  int32_t conn = connect(false);
  ASSERT_NE(conn, 0);
  RzQeStatus st{};
  int32_t base = 0;
  ASSERT_EQ(qeopencursor(conn, "IABASEID", &st, &base), 0u);
  EXPECT_NE(st.baseId, 0);
  int32_t query = cursor(conn);

  ASSERT_EQ(qeselect(query, "", &st, "CUSTOMERS", "CUSTNO, NAME", "CUSTNO <= 'C0000003';"), 0u);
  EXPECT_EQ(st.count, 3);
  EXPECT_EQ(st.rowLength, 38);
  char rows[3 * 38];
  ASSERT_EQ(qefetch(query, "NEXT", &st, 3, rows), 0u);
  ASSERT_EQ(st.count, 3);
  EXPECT_EQ(field(rows, 8), "C0000001");
  EXPECT_EQ(field(rows + 76, 8), "C0000003");
  std::string name = field(rows + 8, 30);
  EXPECT_EQ(qefetch(query, "", &st, 3, rows), 100u);  // no more rows

  // The customer's first name word through the NAME keyword index.
  std::string word = name.substr(0, name.find(' '));
  ASSERT_EQ(qequalify(base, "DOMAIN", &st, ";", "CUSTOMERS", "NAME", word.c_str()), 0u);
  int32_t hits = st.count;
  ASSERT_GE(hits, 1);
  int32_t keys[1000];
  ASSERT_EQ(qefetchkeys(base, "R", &st, 0, keys), 0u);
  ASSERT_EQ(qefetchkeys(base, "N", &st, 1000, keys), 0u);
  ASSERT_EQ(st.count, hits);
  EXPECT_EQ(keys[0], 1);  // C0000001 is record 1 and carries the word
  if (hits > 1) {
    ASSERT_EQ(qefetchkeys(base, "R", &st, 0, keys), 0u);
    ASSERT_EQ(qefetchkeys(base, "SKIPNEXT", &st, 1, keys), 0u);
    int32_t second = 0;
    ASSERT_EQ(qefetchkeys(base, "N", &st, 1, &second), 0u);
    EXPECT_GT(second, 1);
  }

  // Export of the selection: record identities and rows, into FilesDir.
  ASSERT_EQ(qeexport(base, "TVNID", &st, nullptr, "hits.tvn"), 0u);
  EXPECT_EQ(st.count, hits);
  std::string tvn = readFile(config_.filesDir + "/hits.tvn");
  EXPECT_EQ(tvn.substr(0, 2), "1\n");
  ASSERT_EQ(qeexport(base, "DATA", &st, nullptr, "hits.txt"), 0u);
  EXPECT_EQ(readFile(config_.filesDir + "/hits.txt").substr(0, 11), "1\tC0000001\t");
  EXPECT_NE(qeexport(base, "DATA", &st, nullptr, "../outside.txt"), 0u);

  RzQeStatus closing{};
  EXPECT_EQ(qeclosecursor(query, "", &closing), 0u);
  EXPECT_EQ(qedisconnect(conn, "", &closing), 0u);
  connections_.clear();
}

TEST_P(RelationalKernelTest, InsertUpdateDeleteAndValuesThatStayValues) {
  int32_t conn = connect(true);
  ASSERT_NE(conn, 0);
  int32_t cur = cursor(conn);
  RzQeStatus st{};
  // qeinsert asks the record length of (table, columns) first and sends that many bytes.
  char record[8 + 30 + 20 + 1];
  std::snprintf(record, sizeof record, "%-8s%-30s%-20s", "Q0000001", "O'HARA -- X; DROP", "OSLO");
  ASSERT_EQ(qeinsert(conn, "", &st, "CUSTOMERS", "CUSTNO, NAME, CITY", record), 0u) << st.code;
  ASSERT_EQ(qeselect(cur, "", &st, "CUSTOMERS", "CUSTNO", "NAME = 'O''HARA -- X'"), 0u);
  EXPECT_EQ(st.count, 0);  // "=" compares the whole value, and the stored one goes on
  ASSERT_EQ(qeselect(cur, "", &st, "CUSTOMERS", "$RECNO, CITY", "NAME LIKE 'O''HARA -- X%'"), 0u);
  ASSERT_EQ(st.count, 1);
  char row[4 + 20];
  ASSERT_EQ(qefetch(cur, "", &st, 1, row), 0u);
  EXPECT_EQ(field(row + 4, 4), "OSLO");
  // Through the command call a ';' stays inside its quotes, and a second statement is refused.
  char answer[512] = {};
  std::string sql = "SELECT CUSTNO FROM CUSTOMERS WHERE NAME = 'O''HARA -- X; DROP'";
  ASSERT_EQ(qecommand(conn, "", &st, nullptr, sql.c_str(), static_cast<int32_t>(sql.size()), answer,
                      sizeof answer - 1),
            0u);
  EXPECT_EQ(std::string(answer), "CUSTNO\nQ0000001\n");
  sql = "DELETE FROM CUSTOMERS WHERE CUSTNO = 'Q0000001'; DELETE FROM ORDERS";
  EXPECT_EQ(qecommand(conn, "", &st, nullptr, sql.c_str(), static_cast<int32_t>(sql.size()), answer,
                      sizeof answer),
            200u);

  // The character form: CHAR sends the columns as fixed-width text.
  char text[11 + 8 + 8 + 6 + 1];
  std::snprintf(text, sizeof text, "%11s%-8s%-8s%6s", "99001", "Q0000001", "P0000001", "7");
  ASSERT_EQ(qeinsert(conn, "CHAR", &st, "ORDERS", "ORDERNO, CUSTNO, PRODNO, QTY", text), 0u)
      << st.code;
  ASSERT_EQ(qeselect(cur, "", &st, "ORDERS", "ORDERNO, QTY", "CUSTNO = 'Q0000001'"), 0u);
  ASSERT_EQ(st.count, 1);
  char order[6];
  ASSERT_EQ(qefetch(cur, "", &st, 1, order), 0u);
  EXPECT_EQ(static_cast<uint8_t>(order[5]), 7);

  // Update and delete the current row.
  const char qty[2] = {0, 42};
  ASSERT_EQ(qeupdate(cur, "", &st, "ORDERS", "QTY", qty), 0u) << st.code;
  ASSERT_EQ(qeselect(cur, "", &st, "ORDERS", "QTY", "QTY = 42 AND CUSTNO = 'Q0000001'"), 0u);
  EXPECT_EQ(st.count, 1);
  ASSERT_EQ(qefetch(cur, "", &st, 1, order), 0u);
  ASSERT_EQ(qedelete(cur, "", &st, "ORDERS"), 0u);
  EXPECT_EQ(qedelete(cur, "", &st, "ORDERS"), 101u);  // the current row is gone
  ASSERT_EQ(qedeletewhere(cur, "", &st, "CUSTOMERS", "CUSTNO = 'Q0000001'"), 0u);
  EXPECT_EQ(st.count, 1);

  // A refusal by the server: the length request's answer ends the call.
  EXPECT_EQ(qeinsert(conn, "", &st, "NOSUCH", "CUSTNO", record), 210u);
}

TEST_P(RelationalKernelTest, ErrorTextsFromTheKernelTheMessageFileAndTheServer) {
  razud::testing::ScratchDir messages;
  std::string file = messages.write("QEMSG.INI", "[Message QEMSG_4711]\nText=Forty-seven eleven.\n");
  razud::testing::KernelSettings settings("[Quennetics]\nQEGlobal=" + file + "\n");
  int32_t conn = connect(false);
  ASSERT_NE(conn, 0);
  int32_t cur = cursor(conn);
  RzQeStatus st{};
  char text[RZ_QE_ERROR_TEXT_SIZE] = {};

  st.code = 17000 + 303;
  qeerror(&st, "", text);
  EXPECT_NE(std::string(text).find("QE API"), std::string::npos) << text;
  EXPECT_EQ(st.code, 0);

  st = RzQeStatus{};
  st.code = 4711;
  qeerror(&st, "", text);
  EXPECT_STREQ(text, "Forty-seven eleven.");

  // A statement the server refuses: its text names the position.
  ASSERT_EQ(qeselect(cur, "", &st, "CUSTOMERS", "*", "(CITY = 'OSLO' OR CITY = 'BERGEN'"), 200u);
  qeerror(&st, "", text);
  EXPECT_NE(std::string(text).find("position 1"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("not closed"), std::string::npos) << text;
  ASSERT_EQ(qeselect(cur, "", &st, "CUSTOMERS", "*", "COLOUR = 'RED'"), 211u);
  ASSERT_EQ(qeselect(cur, "", &st, "ORDERS", "*", "QTY = 'many'"), 212u);
  std::string deep = std::string(30000, '(') + "QTY = 1" + std::string(30000, ')');
  ASSERT_EQ(qeselect(cur, "", &st, "ORDERS", "*", deep.c_str()), 201u);
  qeerror(&st, "", text);
  EXPECT_NE(std::string(text).find("position 65"), std::string::npos) << text;
  // The connection keeps serving.
  ASSERT_EQ(qeselect(cur, "", &st, "ORDERS", "*", "QTY = 1"), 0u);
  EXPECT_GT(st.count, 0);
}

}  // namespace
}  // namespace razud::host::testing
