// Opening, reading and changing entries: serial, directed, chained and calculated reads, item
// lists and conversions, finds, and the conditions of puts, updates and deletes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <mutex>

#include "host/common/logger.h"

#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

class RecordsTest : public StoreSuiteTest {
 protected:
  // Three customers, four orders (two for C1, one each for C2 and C3), on two dates.
  void fill(Client& c) {
    ASSERT_EQ(c.put("CUSTOMERS", "@;", customer("C1", "ANNA SMITH", "oslo")).condition(), 0);
    ASSERT_EQ(c.put("CUSTOMERS", "@;", customer("C2", "BERT MILLER", "bergen")).condition(), 0);
    ASSERT_EQ(c.put("CUSTOMERS", "@;", customer("C3", "CLARA SMITH", "oslo")).condition(), 0);
    ASSERT_EQ(
        c.put("ORDERS", kOrderList, order(100, "C1", 2, 1500, 20260101, "gift wrap")).condition(),
        0);
    ASSERT_EQ(c.put("ORDERS", kOrderList, order(101, "C2", 1, 250, 20260101, "urgent")).condition(),
              0);
    ASSERT_EQ(
        c.put("ORDERS", kOrderList, order(102, "C1", 5, 99, 20260202, "call before")).condition(),
        0);
    ASSERT_EQ(c.put("ORDERS", kOrderList, order(103, "C3", 7, 10, 20260202, "")).condition(), 0);
  }
};

TEST_P(RecordsTest, OpenChecksNamePasswordAndMode) {
  auto c = client();
  struct Case {
    const char* name;
    const char* password;
    int mode;
    int expected;
  } cases[] = {{"NOSUCH", "WRITE", 1, -11}, {"SHOP", "WRONG", 1, -21}, {"SHOP", "", 1, -21},
               {"SHOP", "WRITE", 9, -31},   {"SHOP", "WRITE", 0, -31}, {"../SHOP", "WRITE", 1, -11},
               {"shop", "write", 5, 1}};
  for (const Case& k : cases) {
    Answer a = c->openAnswer(k.name, k.password, k.mode);
    if (k.expected > 0) {
      EXPECT_EQ(a.condition(), 0) << k.name;
      EXPECT_EQ(a.length(), 2);
      EXPECT_EQ(a.u16(42), k.expected);
    } else {
      EXPECT_EQ(a.condition(), k.expected) << k.name << " " << k.password << " " << k.mode;
    }
  }
  // A second open in the same session gets its own base id.
  EXPECT_EQ(c->open("SHOP", "LOOK", 5), 2);
}

TEST_P(RecordsTest, ReadOnlyOpensAndClassesRefuseChanges) {
  auto peek = client(1);
  ASSERT_GT(peek->open("SHOP", "PEEK", 4), 0);
  EXPECT_EQ(peek->put("CUSTOMERS", "@;", customer("C9", "X", "Y")).condition(), -14);
  auto look = client(2);
  ASSERT_GT(look->open("SHOP", "LOOK", 4), 0);
  EXPECT_EQ(look->put("CUSTOMERS", "@;", customer("C9", "X", "Y")).condition(), -21);
  EXPECT_EQ(look->put("SMALL", "CUSTNO;", padded("S1", 8)).condition(), 0);  // class 1 set
  auto reader = client(3);
  ASSERT_GT(reader->open("SHOP", "WRITE", 5), 0);
  EXPECT_EQ(reader->put("CUSTOMERS", "@;", customer("C9", "X", "Y")).condition(), -14);
}

TEST_P(RecordsTest, ExclusiveOpenKeepsOthersOut) {
  auto a = client(1);
  ASSERT_GT(a->open("SHOP", "WRITE", 3), 0);
  auto b = client(2);
  EXPECT_EQ(b->openAnswer("SHOP", "WRITE", 5).condition(), -12);
  a->close("", 1);
  EXPECT_GT(b->open("SHOP", "WRITE", 5), 0);
  auto c = client(3);
  EXPECT_EQ(c->openAnswer("SHOP", "WRITE", 7).condition(), -12);
}

TEST_P(RecordsTest, PutRepliesTheStoredRecordAndRecordNumber) {
  auto c = writer();
  Answer a = c->put("CUSTOMERS", "CITY,CUSTNO;", cat({padded("oslo", 12), padded("C1", 8)}));
  ASSERT_EQ(a.condition(), 0);
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(a.length(), 20);
  EXPECT_EQ(a.text(42, 20), "OSLO        C1      ");  // U items are kept upper case
  Answer g = c->get("CUSTOMERS", 4, "@;", Bytes{1, 0, 0, 0});
  ASSERT_EQ(g.condition(), 0);
  EXPECT_EQ(g.text(42, 40), std::string("C1      ") + std::string(20, ' ') + "OSLO        ");
}

TEST_P(RecordsTest, SerialAndDirectedReads) {
  auto c = writer();
  fill(*c);
  // A put makes the new entry current: serial reads go on from there until rewound.
  EXPECT_EQ(c->get("CUSTOMERS", 2, "CUSTNO;").condition(), 11);
  c->close("CUSTOMERS", 3);
  std::vector<uint32_t> forward;
  for (Answer a = c->get("CUSTOMERS", 2, "CUSTNO;"); a.condition() == 0;
       a = c->get("CUSTOMERS", 2, "*;"))
    forward.push_back(a.recno());
  EXPECT_EQ(forward, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(c->get("CUSTOMERS", 2, "*;").condition(), 11);
  c->close("CUSTOMERS", 3);
  Answer back = c->get("CUSTOMERS", 3, "CUSTNO;");
  EXPECT_EQ(back.recno(), 3u);
  EXPECT_EQ(back.previous(), 2u);
  EXPECT_EQ(c->get("CUSTOMERS", 3, "*;").recno(), 2u);
  EXPECT_EQ(c->get("CUSTOMERS", 3, "*;").recno(), 1u);
  EXPECT_EQ(c->get("CUSTOMERS", 3, "*;").condition(), 10);
  // Re-read of the current entry.
  Answer again = c->get("CUSTOMERS", 1, "NAME;");
  EXPECT_EQ(again.recno(), 1u);
  EXPECT_EQ(again.text(42, 10), "ANNA SMITH");
  // Directed: beyond the set, an empty (deleted) entry.
  auto rec = [](uint32_t n) {
    Bytes b(4);
    storeLe32(b.data(), n);
    return b;
  };
  EXPECT_EQ(c->get("ORDERS", 4, "@;", rec(9)).condition(), 12);
  EXPECT_EQ(c->get("ORDERS", 4, "@;", rec(0)).condition(), 12);
  ASSERT_EQ(c->get("ORDERS", 4, "@;", rec(4)).condition(), 0);
  ASSERT_EQ(c->remove("ORDERS").condition(), 0);
  EXPECT_EQ(c->get("ORDERS", 4, "@;", rec(4)).condition(), 13);
  // Record numbers are not reused.
  Answer p = c->put("ORDERS", kOrderList, order(104, "C3", 1, 1, 20260303, ""));
  EXPECT_EQ(p.recno(), 5u);
}

TEST_P(RecordsTest, ItemListsAndConversions) {
  auto c = writer();
  fill(*c);
  struct Case {
    const char* list;
    int conversion;
    std::string expected;
  } cases[] = {
      {"QTY,ORDERNO;", 1, std::string("\x00\x02\x00\x00\x00\x64", 6)},
      {"QTY,PRICE,NOTE;", 2, "     2    1500gift wrap" + std::string(31, ' ')},
      {"ORDERNO,CUSTNO,QTY,PRICE,NOTE;", 3, "100,C1,2,1500,gift wrap"},
      {"0;", 1, ""},
      {"*;", 1, ""},  // the previous list: none
      {"QTY;", 1, std::string("\x00\x02", 2)},
      {"*;", 1, std::string("\x00\x02", 2)},
  };
  EXPECT_EQ(c->get("ORDERS", 7, "@;", be32(100)).condition(), -31);  // calculated: masters only
  for (const Case& k : cases) {
    c->close("ORDERS", 3);
    Answer a = c->get("ORDERS", 2, k.list, {}, k.conversion);
    ASSERT_EQ(a.condition(), 0) << k.list;
    EXPECT_EQ(a.length(), k.expected.size()) << k.list;
    EXPECT_EQ(a.text(42, k.expected.size()), k.expected) << k.list;
  }
  EXPECT_EQ(c->get("ORDERS", 2, "QTY,NOPE;").condition(), -52);
  EXPECT_EQ(c->get("ORDERS", 2, "NAME;").condition(), -52);  // not an item of the set
  EXPECT_EQ(c->get("NOSET", 2, "@;").condition(), -53);
}

TEST_P(RecordsTest, FindBuildsChainsAndChainedReadsWalkThem) {
  auto c = writer();
  fill(*c);
  Answer f = c->find("ORDERS", "CUSTNO", 1, padded("C1", 8));
  ASSERT_EQ(f.condition(), 0);
  EXPECT_EQ(f.count(), 2);
  EXPECT_EQ(f.next(), 1u);      // first entry of the chain
  EXPECT_EQ(f.previous(), 3u);  // last entry of the chain
  Answer a = c->get("ORDERS", 5, "ORDERNO;");
  EXPECT_EQ(a.recno(), 1u);
  EXPECT_EQ(a.next(), 3u);
  EXPECT_EQ(a.count(), 2);
  a = c->get("ORDERS", 5, "ORDERNO;");
  EXPECT_EQ(a.recno(), 3u);
  EXPECT_EQ(a.data(), be32(102));
  EXPECT_EQ(c->get("ORDERS", 5, "ORDERNO;").condition(), 15);
  EXPECT_EQ(c->get("ORDERS", 6, "ORDERNO;").recno(), 1u);
  EXPECT_EQ(c->get("ORDERS", 6, "ORDERNO;").condition(), 14);
  // ASCIIKEY: the argument is text, converted to the item's type.
  Answer byDate =
      c->find("ORDERS", "ODATE", 1, Bytes{'2', '0', '2', '6', '0', '2', '0', '2'}, true);
  EXPECT_EQ(byDate.condition(), 0);
  EXPECT_EQ(byDate.count(), 2);
  EXPECT_EQ(c->find("ORDERS", "CUSTNO", 1, padded("C9", 8)).condition(), 17);
  EXPECT_EQ(c->find("ORDERS", "QTY", 1, be16(2)).condition(), -52);  // not a search item
  // Generic find: the first key at or after the argument, its value in the reply.
  Answer g = c->find("CUSTOMERS", "CUSTNO", 1001, Bytes{'C', '2'}, true);
  ASSERT_EQ(g.condition(), 0);
  EXPECT_EQ(g.length(), 8);
  EXPECT_EQ(g.text(42, 8), "C2      ");
  EXPECT_EQ(c->find("CUSTOMERS", "CUSTNO", 1001, Bytes{'D'}, true).condition(), 17);
}

// Catches the SQLite connection that the next database open of the process makes, so that a test
// can watch the statements of one session.
class ConnectionCatcher {
 public:
  ConnectionCatcher() {
    caught_ = nullptr;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ConnectionCatcher::entry));
  }
  ~ConnectionCatcher() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ConnectionCatcher::entry));
  }
  sqlite3* caught() const { return caught_; }

 private:
  static int entry(sqlite3* db, const char**, const sqlite3_api_routines*) {
    if (caught_ == nullptr) caught_ = db;
    return SQLITE_OK;
  }
  static inline sqlite3* caught_ = nullptr;
};

// Runs `action` once, as the second statement after one counting entries begins on the
// connection watched.
class BetweenStatements {
 public:
  BetweenStatements(sqlite3* db, std::function<void()> action) : action_(std::move(action)) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &BetweenStatements::trace, this);
  }

 private:
  static int trace(unsigned, void* self, void*, void* sql) {
    auto* me = static_cast<BetweenStatements*>(self);
    const char* text = static_cast<const char*>(sql);
    if (std::strstr(text, "COUNT(*)")) {
      me->counted_ = true;
    } else if (me->counted_ && me->action_ && std::strncmp(text, "SELECT recno", 12) == 0) {
      auto action = std::move(me->action_);
      me->action_ = nullptr;
      action();
    }
    return 0;
  }
  std::function<void()> action_;
  bool counted_ = false;
};

TEST_P(RecordsTest, TheReadsOfOneRequestSeeOneSnapshot) {
  if (kind() != StoreKind::kSqlite) GTEST_SKIP() << "watches the statements of a SQLite connection";
  // A find answers the chain's count, last and first entry with three statements; another
  // session adds to the chain between the first and the second.
  auto other = writer(4, 2);
  fill(*other);
  ConnectionCatcher catcher;
  auto c = writer(4, 1);
  ASSERT_NE(catcher.caught(), nullptr);
  BetweenStatements between(catcher.caught(), [&] {
    EXPECT_EQ(other->put("ORDERS", kOrderList, order(104, "C1", 1, 1, 20260101, "")).recno(), 5u);
  });
  Answer f = c->find("ORDERS", "CUSTNO", 1, padded("C1", 8));
  ASSERT_EQ(f.condition(), 0);
  EXPECT_EQ(f.count(), 2);
  EXPECT_EQ(f.previous(), 3u) << "the last entry of the chain from a later snapshot";
  EXPECT_EQ(f.next(), 1u);
  Answer again = c->find("ORDERS", "CUSTNO", 1, padded("C1", 8));
  EXPECT_EQ(again.count(), 3);  // the next request sees the change
  EXPECT_EQ(again.previous(), 5u);
}

// A failure of the storage engine is logged with what the engine said about it (and nothing of
// the connection string's password), so that a failing store can be diagnosed from the log.
TEST_P(RecordsTest, AStorageErrorIsLoggedWithTheEnginesMessage) {
  std::mutex mutex;
  std::vector<std::string> lines;
  Logger logger([&](std::string_view line) {
    std::lock_guard<std::mutex> guard(mutex);
    lines.emplace_back(line);
  });
  if (kind() == StoreKind::kPostgres) config_.pgConnInfo += " password=Unlogged7";  // not checked here
  service_ = makeDatabaseService(config_, &logger);
  auto c = writer();
  {
    Connection raw(where("SHOP"), false, 1000);
    raw.exec("DROP TABLE " + setTable(3));  // ORDERS, behind the host's back
  }
  Answer a = c->get("ORDERS", 2, "@;");
  EXPECT_EQ(a.condition(), 999);
  EXPECT_EQ(c->get("CUSTOMERS", 2, "@;").condition(), 11);  // the session goes on: end of file
  std::string said = kind() == StoreKind::kPostgres ? "relation \"set_3\" does not exist (SQLSTATE 42P01)"
                                                    : "no such table: set_3";
  std::lock_guard<std::mutex> guard(mutex);
  bool found = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("Unlogged7"), std::string::npos) << line;
    if (line.find("request 1070 failed: storage error") != std::string::npos &&
        line.find(said) != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found) << "no line with \"" << said << "\" among " << lines.size();
}

TEST_P(RecordsTest, CalculatedReadsOfMasters) {
  auto c = writer();
  fill(*c);
  Answer a = c->get("CUSTOMERS", 7, "NAME;", padded("C2", 8));
  ASSERT_EQ(a.condition(), 0);
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_EQ(a.text(42, 11), "BERT MILLER");
  EXPECT_EQ(c->get("CUSTOMERS", 7, "NAME;", padded("C7", 8)).condition(), 17);
  a = c->get("CUSTOMERS", 8, "NAME;", Bytes{'C', '3'}, 1, true);
  EXPECT_EQ(a.recno(), 3u);
  Answer d = c->get("DATES", 7, "@;", be32(20260202));
  EXPECT_EQ(d.condition(), 0);
  EXPECT_EQ(d.data(), be32(20260202));
}

TEST_P(RecordsTest, GetSetReadsManyEntriesWithRecordNumbers) {
  auto c = writer();
  fill(*c);
  c->close("ORDERS", 3);
  Answer a = c->getSet("ORDERS", 2, 3, "ORDERNO;");
  ASSERT_EQ(a.condition(), 0);
  EXPECT_EQ(a.length(), 4);
  ASSERT_EQ(a.u32(42), 3u);
  EXPECT_EQ(Bytes(a.bytes.begin() + 46, a.bytes.begin() + 58),
            cat({be32(100), be32(101), be32(102)}));
  EXPECT_EQ(a.u32(58), 1u);
  EXPECT_EQ(a.u32(66), 3u);
  Answer rest = c->getSet("ORDERS", 2, 3, "ORDERNO;");
  EXPECT_EQ(rest.u32(42), 1u);
  Answer none = c->getSet("ORDERS", 2, 3, "ORDERNO;");
  EXPECT_EQ(none.condition(), 11);
  EXPECT_EQ(none.u32(42), 0u);
  Bytes from(4), to(4);
  storeLe32(from.data(), 2);
  storeLe32(to.data(), 3);
  Answer range = c->getSet("ORDERS", 4, 10, "ORDERNO;", from, to);
  EXPECT_EQ(range.u32(42), 2u);
  EXPECT_EQ(range.u32(54), 2u);
  c->find("ORDERS", "CUSTNO", 1, padded("C1", 8));
  Answer chain = c->getSet("ORDERS", 5, 10, "ORDERNO;");
  EXPECT_EQ(chain.u32(42), 2u);
}

TEST_P(RecordsTest, SetRepliesStopBeforeTheReplyLimit) {
  // Reals as text are 3.5 times their stored size: 150 of them make a 2,100-byte row.
  std::string error;
  std::optional<Schema> wide =
      parseSchema("DATABASE WIDE; ITEMS: K J2; V 150E2; SETS: W MANUAL ENTRIES K(KEY), V;", &error);
  ASSERT_TRUE(wide) << error;
  Database::create(where("WIDE"), *wide);
  auto c = client();
  ASSERT_GT(c->open("WIDE", "", 4), 0);
  for (uint32_t k = 1; k <= 60; ++k) ASSERT_EQ(c->put("W", "K;", be32(k)).condition(), 0);
  c->close("W", 3);
  for (int conversion : {1, 2, 3}) {
    c->close("W", 3);
    Answer a = c->getSet("W", 2, 60, "@;", {}, {}, conversion);
    ASSERT_EQ(a.condition(), 0) << conversion;
    uint32_t n = a.u32(42);
    EXPECT_GT(n, 0u);
    EXPECT_LE(46 + n * (a.length() + 4u), 65535u) << conversion;
    EXPECT_EQ(a.bytes.size(), 46 + n * (a.length() + 4u)) << conversion;
  }
}

TEST_P(RecordsTest, MasterAndDetailConditions) {
  auto c = writer();
  fill(*c);
  // 43: duplicate key; 107: detail without its manual master.
  EXPECT_EQ(c->put("CUSTOMERS", "@;", customer("C1", "AGAIN", "X")).condition(), 43);
  EXPECT_EQ(c->put("ORDERS", kOrderList, order(200, "C9", 1, 1, 20260101, "")).condition(), 107);
  // 41: update of a key or search item; other items may change.
  c->get("CUSTOMERS", 7, "@;", padded("C2", 8));
  EXPECT_EQ(c->update("CUSTOMERS", "CUSTNO;", padded("C8", 8)).condition(), 41);
  EXPECT_EQ(c->update("CUSTOMERS", "CUSTNO,NAME;", cat({padded("C2", 8), padded("B. MILLER", 20)}))
                .condition(),
            0);
  EXPECT_EQ(c->get("CUSTOMERS", 1, "NAME;").text(42, 9), "B. MILLER");
  c->find("ORDERS", "CUSTNO", 1, padded("C2", 8));
  c->get("ORDERS", 5, "@;");
  EXPECT_EQ(c->update("ORDERS", "ODATE;", be32(20261231)).condition(), 41);
  EXPECT_EQ(c->update("ORDERS", "QTY;", be16(9)).condition(), 0);
  // 44: a master entry with details cannot go; without them it can.
  c->get("CUSTOMERS", 7, "@;", padded("C2", 8));
  EXPECT_EQ(c->remove("CUSTOMERS").condition(), 44);
  c->find("ORDERS", "CUSTNO", 1, padded("C2", 8));
  c->get("ORDERS", 5, "@;");
  EXPECT_EQ(c->remove("ORDERS").condition(), 0);
  c->get("CUSTOMERS", 7, "@;", padded("C2", 8));
  EXPECT_EQ(c->remove("CUSTOMERS").condition(), 0);
  EXPECT_EQ(c->get("CUSTOMERS", 7, "@;", padded("C2", 8)).condition(), 17);
  // 16: the set's capacity; -23: no puts into an automatic master.
  EXPECT_EQ(c->put("SMALL", "CUSTNO;", padded("S1", 8)).condition(), 0);
  EXPECT_EQ(c->put("SMALL", "CUSTNO;", padded("S2", 8)).condition(), 0);
  EXPECT_EQ(c->put("SMALL", "CUSTNO;", padded("S3", 8)).condition(), 16);
  EXPECT_EQ(c->put("DATES", "@;", be32(20270101)).condition(), -23);
  // No current entry.
  auto fresh = writer(4, 2);
  EXPECT_EQ(fresh->remove("ORDERS").condition(), 17);
  EXPECT_EQ(fresh->update("ORDERS", "QTY;", be16(1)).condition(), 17);
  // Buffer shorter than the list.
  EXPECT_EQ(c->put("CUSTOMERS", "@;", padded("C5", 8)).condition(), -2);
}

TEST_P(RecordsTest, AutomaticMastersFollowTheirDetails) {
  auto c = writer();
  fill(*c);
  EXPECT_EQ(c->get("DATES", 7, "@;", be32(20260101)).condition(), 0);
  // Deleting the two orders of 2026-01-01 removes the automatic entry with the last one.
  c->find("ORDERS", "ODATE", 1, be32(20260101));
  c->get("ORDERS", 5, "@;");
  ASSERT_EQ(c->remove("ORDERS").condition(), 0);
  EXPECT_EQ(c->get("DATES", 7, "@;", be32(20260101)).condition(), 0);
  c->find("ORDERS", "ODATE", 1, be32(20260101));
  c->get("ORDERS", 5, "@;");
  ASSERT_EQ(c->remove("ORDERS").condition(), 0);
  EXPECT_EQ(c->get("DATES", 7, "@;", be32(20260101)).condition(), 17);
  EXPECT_EQ(c->get("DATES", 7, "@;", be32(20260202)).condition(), 0);
  // A new date creates its entry.
  ASSERT_EQ(c->put("ORDERS", kOrderList, order(300, "C2", 1, 1, 20270707, "")).condition(), 0);
  EXPECT_EQ(c->get("DATES", 7, "@;", be32(20270707)).condition(), 0);
  Answer count = c->command("COUNT DATES;");
  EXPECT_EQ(count.text(44, count.length()), "2");
}

TEST_P(RecordsTest, CloseModesResetAndRewind) {
  auto c = writer();
  fill(*c);
  c->get("CUSTOMERS", 2, "@;");
  c->get("CUSTOMERS", 2, "@;");
  c->close("CUSTOMERS", 3);
  EXPECT_EQ(c->get("CUSTOMERS", 2, "@;").recno(), 1u);
  c->find("ORDERS", "CUSTNO", 1, padded("C1", 8));
  c->close("ORDERS", 2);
  EXPECT_EQ(c->get("ORDERS", 5, "@;").condition(), 15);  // the chain is gone
  EXPECT_EQ(c->close("", 1).condition(), 0);
  EXPECT_EQ(c->get("CUSTOMERS", 2, "@;").condition(), -11);
  EXPECT_EQ(c->close("", 1).condition(), -11);
}

RAZUD_STORE_SUITE(RecordsTest);

}  // namespace
}  // namespace razud::host::store::testing
