// The store's SQLite files shared by connections: one process that has a database alone keeps
// its WAL index and locks in memory, and still gives each reader a committed snapshot and one
// writer at a time; a second host process is refused with a message that says why; a program
// that uses the database in SQLite's ordinary way makes the host share it as before.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/store/sqlite.h"
#include "host/store/sqlite_files.h"
#include "platform/testing/child_process.h"
#include "platform/testing/test_system.h"

namespace razud::host::store {
namespace {

class StoreFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = razud::testing::makeUniqueFolder(::testing::TempDir() + "razud_files_");
    ASSERT_FALSE(dir_.empty());
    path_ = dir_ + "/F.db";
    Connection c(path_, true, 1000);
    c.exec("CREATE TABLE pair(id INTEGER PRIMARY KEY, a INTEGER, b INTEGER)");
    c.exec("INSERT INTO pair VALUES(1, 0, 0)");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static int64_t scalar(Connection& c, const std::string& sql) {
    Statement s(c, sql);
    return s.step() ? s.int64(0) : -1;
  }

  std::string dir_, path_;
};

// Writers move a and b together in one transaction each; readers must never see them apart,
// and no increment may be lost.
TEST_F(StoreFilesTest, SnapshotsAndOneWriterAtATimeWithinTheProcess) {
  constexpr int kWriters = 3, kRounds = 150;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, failures{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      try {
        Connection c(path_, false, 10000);
        for (int i = 0; i < kRounds; ++i) {
          c.begin(true);
          c.exec("UPDATE pair SET a = a + 1 WHERE id = 1");
          c.exec("UPDATE pair SET b = b + 1 WHERE id = 1");
          c.exec("COMMIT");
        }
      } catch (const StorageError&) {
        failures.fetch_add(1);
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      try {
        Connection c(path_, false, 10000);
        while (!done.load()) {
          ReadTransaction snapshot(&c);
          if (scalar(c, "SELECT a FROM pair") != scalar(c, "SELECT b FROM pair")) torn.fetch_add(1);
        }
      } catch (const StorageError&) {
        failures.fetch_add(1);
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) threads[static_cast<size_t>(w)].join();
  done.store(true);
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  Connection c(path_, false, 1000);
  EXPECT_EQ(scalar(c, "SELECT a FROM pair"), kWriters * kRounds);

  // A reader's snapshot holds while another connection commits; a second writer waits for the
  // first and gives up busy.
  Connection reader(path_, false, 1000), writer(path_, false, 1000), other(path_, false, 50);
  reader.begin(false);
  EXPECT_EQ(scalar(reader, "SELECT a FROM pair"), kWriters * kRounds);
  writer.begin(true);
  writer.exec("UPDATE pair SET a = -1");
  try {
    other.begin(true);
    ADD_FAILURE() << "a second writer was let in";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.primary(), SQLITE_BUSY);
  }
  writer.exec("COMMIT");
  EXPECT_EQ(scalar(reader, "SELECT a FROM pair"), kWriters * kRounds);
  reader.exec("COMMIT");
  EXPECT_EQ(scalar(reader, "SELECT a FROM pair"), -1);

  // The file grows under a checkpoint of one connection; another reads all of it.
  writer.exec("CREATE TABLE bulk(x BLOB)");
  writer.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO bulk SELECT randomblob(1000) FROM n");
  writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM bulk"), 300);
  Statement check(reader, "PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
}

// Another host process that has the database: refused at once, busy, with the reason. Once it
// has died (its WAL index went with it) the database is served here, with all it committed.
TEST_F(StoreFilesTest, AnotherHostProcessHoldingTheDatabaseRefusesThisOne) {
  namespace t = razud::testing;
  t::Child child;
  ASSERT_TRUE(child.fork(
      [&] {
        try {
          Connection c(path_, false, 1000);
          c.exec("UPDATE pair SET a = 7, b = 7");
          char ready = 'r';
          if (!child.report(&ready, 1)) return 2;
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        } catch (const StorageError&) {
          return 3;
        }
      },
      t::ChildSetup::reporting()));
  char ready = 0;
  ASSERT_TRUE(t::readExactly(child.results(), &ready, 1));
  try {
    Connection c(path_, false, 1000);
    ADD_FAILURE() << "opened a database another host process holds";
  } catch (const StorageError& e) {
    EXPECT_EQ(e.primary(), SQLITE_BUSY);
    EXPECT_NE(std::string(e.what()).find("in use by another razud-host process"), std::string::npos)
        << e.what();
  }
  ASSERT_TRUE(child.signal(t::Signal::kKill));
  child.wait();
  Connection c(path_, false, 1000);
  EXPECT_EQ(scalar(c, "SELECT a + b FROM pair"), 14);
}

// A program that uses the database through SQLite's own files (here a connection of this
// process outside the store): the store shares SQLite's shared memory with it, and each sees
// what the other committed.
TEST_F(StoreFilesTest, AnOrdinarySqliteUserSharesTheDatabase) {
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  auto plainScalar = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    int64_t v = -1;
    if (sqlite3_prepare_v2(plain, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
  };
  ASSERT_EQ(plainScalar("SELECT a FROM pair"), 0);  // it has the shared memory mapped now
  {
    Connection store(path_, false, 1000);
    store.exec("UPDATE pair SET a = 5");
    EXPECT_EQ(plainScalar("SELECT a FROM pair"), 5);
    ASSERT_EQ(sqlite3_exec(plain, "UPDATE pair SET b = 9", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(scalar(store, "SELECT b FROM pair"), 9);
  }
  sqlite3_close(plain);
  // With the other user gone the store has the database alone again.
  Connection store(path_, false, 1000);
  EXPECT_EQ(scalar(store, "SELECT a + b FROM pair"), 14);
}

// ShareDatabaseFiles: a store that opened the database first still lets a program that comes
// later use it alongside, where by default that program is kept out.
TEST_F(StoreFilesTest, ASharingStoreLetsALaterProgramIn) {
  struct Sharing {
    Sharing() { shareDatabaseFiles(true); }
    ~Sharing() { shareDatabaseFiles(false); }
  } sharing;
  Connection store(path_, false, 1000);
  store.exec("UPDATE pair SET a = 5");
  sqlite3* plain = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(plain, 1000);
  EXPECT_EQ(sqlite3_exec(plain, "UPDATE pair SET b = a + 4", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(plain);
  sqlite3_close(plain);
  EXPECT_EQ(scalar(store, "SELECT a + b FROM pair"), 14);
}

}  // namespace
}  // namespace razud::host::store
