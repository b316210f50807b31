// Locks across sessions, covering locks in the locking open modes, transactions (single and
// several databases, rolled back when a session ends), a writer killed in the middle of its
// work, and many sessions changing the same sets at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "store_test_support.h"
#include "platform/testing/child_process.h"

namespace razud::host::store::testing {
namespace {

// Runs several client sessions against one service and checks who gets a lock, who is refused and
// whose changes are seen. Usually one session holds a lock or an open transaction while a second
// one probes it, so the order of the steps is the test. Locks last until unlock or the end of the
// session, transactions until they are ended or the session goes. The later tests kill a writer in
// a child process and let 32 threads change one set, then compare the database with what was
// reported or with a serial pass over it.
class LocksTest : public StoreSuiteTest {
 protected:
  // In an empty set these customers get record numbers 1 to n, which the record lock and
  // calculated read tests rely on. A session in a locking open mode must already hold a lock when
  // it calls this.
  void addCustomers(Client& c, int n) {
    for (int i = 1; i <= n; ++i)
      ASSERT_EQ(c.put("CUSTOMERS", "@;", customer("C" + std::to_string(i), "N", "X")).condition(),
                0);
  }
  // Counts through the given session on its current base, so the result includes that session's
  // uncommitted work or shows its snapshot. The number arrives as text from byte 44.
  int64_t count(Client& c, const std::string& set) {
    Answer a = c.command("COUNT " + set + ";");
    EXPECT_EQ(a.condition(), 0);
    return std::stoll(a.text(44, a.length()));
  }
  // The old service is destroyed first, so that it has let go of the database before the new one
  // opens it. Call this before making any client, because clients are bound to the service they
  // were made with.
  void restartService(uint32_t lockTimeoutMs) {
    service_.reset();
    config_.lockTimeoutMs = lockTimeoutMs;
    service_ = makeDatabaseService(config_);
  }
};

// Condition 42 refuses a change that no lock covers. The lock is checked at each call: the same
// put fails before the lock and works under it, and update and remove fail again once it is
// released.
TEST_P(LocksTest, LockingOpenModesNeedACoveringLock) {
  auto c = writer(1);
  EXPECT_EQ(c->put("CUSTOMERS", "@;", customer("C1", "N", "X")).condition(), 42);
  ASSERT_EQ(c->lock(1, "").condition(), 0);
  EXPECT_EQ(c->put("CUSTOMERS", "@;", customer("C1", "N", "X")).condition(), 0);
  ASSERT_EQ(c->unlock().condition(), 0);
  EXPECT_EQ(c->update("CUSTOMERS", "NAME;", padded("M", 20)).condition(), 42);
  EXPECT_EQ(c->remove("CUSTOMERS").condition(), 42);
  auto free = writer(4, 2);  // mode 4 does not ask for locks
  EXPECT_EQ(free->put("CUSTOMERS", "@;", customer("C2", "N", "X")).condition(), 0);
}

// Modes 1 and 2 lock the database and mode 4 locks the listed sets. Mode 2 and mode 4 return
// condition 20 at once when another session is in the way; mode 1 waits and gives 26 when the time
// runs out.
TEST_P(LocksTest, DatabaseAndSetLocksAcrossSessions) {
  auto a = writer(1, 1);
  auto b = writer(1, 2);
  ASSERT_EQ(a->lock(2, "").condition(), 0);
  EXPECT_EQ(b->lock(2, "").condition(), 20);
  EXPECT_EQ(b->lock(4, "ORDERS;").condition(), 20);
  EXPECT_EQ(b->lock(1, "").condition(), 26);  // waits LockTimeoutMs, then gives up
  a->unlock();
  ASSERT_EQ(a->lock(4, "CUSTOMERS;").condition(), 0);
  EXPECT_EQ(b->lock(4, "ORDERS, DATES;").condition(), 0);
  EXPECT_EQ(b->lock(4, "CUSTOMERS;").condition(), 20);
  // One set locked by the other session is enough to refuse a lock on the whole database.
  EXPECT_EQ(b->lock(2, "").condition(), 20);
  EXPECT_EQ(b->lock(4, "NOSUCH;").condition(), -53);
  EXPECT_EQ(b->lock(8, "").condition(), -31);
  Answer locks = a->command("LOCKS;");
  ASSERT_EQ(locks.condition(), 0);
  // The refused requests above left nothing in the table, which is why the count is exactly three.
  EXPECT_EQ(locks.u16(42), 3);  // one set lock of a, two of b
  // A session that ends gives its locks up.
  a->finish();
  EXPECT_EQ(b->lock(4, "CUSTOMERS;").condition(), 0);
}

TEST_P(LocksTest, PredicateAndRecordLocksCoverOnlyTheirEntries) {
  auto a = writer(1, 1);
  auto b = writer(1, 2);
  ASSERT_EQ(a->lock(2, "").condition(), 0);
  addCustomers(*a, 3);
  a->unlock();
  // The text form names set, item and value, and covers the orders with that customer. C2 does not
  // overlap C1, so both sessions hold a lock on the same set.
  ASSERT_EQ(a->lock(6, "ORDERS,CUSTNO,C1;").condition(), 0);
  EXPECT_EQ(b->lock(6, "ORDERS,CUSTNO,C2;").condition(), 0);
  EXPECT_EQ(b->lock(6, "ORDERS,CUSTNO,C1;").condition(), 20);
  EXPECT_EQ(b->lock(6, "ORDERS,NOPE,C1;").condition(), -52);
  // The binary descriptor form: count, then length in words, set, item, operator, value.
  auto descriptor = [](const std::string& op, const std::string& value) {
    Bytes d(2);
    storeLe16(d.data(), 1);
    Bytes one(2);
    // The length includes itself: 2 + 16 + 16 + 2 bytes come before the 8-byte value, 44 in all or
    // 22 words.
    storeLe16(one.data(), static_cast<uint16_t>((36 + 8) / 2));
    return cat(
        {d, one, padded("ORDERS", 16), padded("CUSTNO", 16), padded(op, 2), padded(value, 8)});
  };
  auto lockBinary = [&](Client& c, const Bytes& q) {
    Block block = c.withBase(130);
    block.i16(128, 6).append(q, false);
    return c.call(1140, block.bytes());
  };
  EXPECT_EQ(lockBinary(*b, descriptor("= ", "C1")).condition(), 20);
  EXPECT_EQ(lockBinary(*b, descriptor("= ", "C3")).condition(), 0);
  EXPECT_EQ(lockBinary(*b, descriptor("<=", "C3")).condition(), 20);  // the whole set
  Bytes cut = descriptor("= ", "C3");
  // The entry still announces 44 bytes, but after the count word only 28 are left.
  cut.resize(30);
  EXPECT_EQ(lockBinary(*b, cut).condition(), -2);
  // Each session may add orders for the customer it locked. For the other customer, the first
  // session is refused although it holds a lock on the same set.
  EXPECT_EQ(a->put("ORDERS", kOrderList, order(1, "C1", 1, 1, 20260101, "")).condition(), 0);
  EXPECT_EQ(a->put("ORDERS", kOrderList, order(2, "C2", 1, 1, 20260101, "")).condition(), 42);
  EXPECT_EQ(b->put("ORDERS", kOrderList, order(3, "C2", 1, 1, 20260101, "")).condition(), 0);
  a->unlock();
  b->unlock();
  // The three customers have record numbers 1 to 3. The first session takes 1 and 2, so 2 is
  // refused to the other and 3 is free.
  ASSERT_EQ(a->lockRecords(102, "CUSTOMERS", {1, 2}).condition(), 0);
  EXPECT_EQ(b->lockRecords(102, "CUSTOMERS", {2}).condition(), 20);
  EXPECT_EQ(b->lockRecords(102, "CUSTOMERS", {3}).condition(), 0);
  a->get("CUSTOMERS", 7, "@;", padded("C1", 8));
  EXPECT_EQ(a->update("CUSTOMERS", "NAME;", padded("LOCKED", 20)).condition(), 0);
  // C3 is record 3, locked by the other session. Reading it is allowed, changing it is not.
  a->get("CUSTOMERS", 7, "@;", padded("C3", 8));
  EXPECT_EQ(a->update("CUSTOMERS", "NAME;", padded("NOT MINE", 20)).condition(), 42);
  // A record-number list longer than the block is a bad request.
  Block bad = a->withBase(150);
  // The count of 1000 fills bytes 146 to 149 and the block ends there, so none of the announced
  // record numbers is present.
  bad.i16(128, 102).raw(130, padded("CUSTOMERS", 16)).i32(146, 1000);
  EXPECT_EQ(a->call(1140, bad.bytes()).condition(), -2);
}

TEST_P(LocksTest, WaitingLockIsGrantedWhenReleased) {
  // The wait limit must be well above the 30 ms after which the lock is released, or the waiting
  // session would give up first.
  restartService(5000);
  auto a = writer(1, 1);
  auto b = writer(1, 2);
  ASSERT_EQ(a->lock(2, "").condition(), 0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    a->unlock();
  });
  // The request waits in this thread while the other one releases. Should the release come first
  // on a slow machine, the lock is granted all the same, so the result does not hang on timing.
  EXPECT_EQ(b->lock(1, "").condition(), 0);
  releaser.join();
}

// Ending with 1 commits and with 2 rolls back. A second begin gives 48 and an end without a begin
// 49, so a session has one transaction at a time on its base.
TEST_P(LocksTest, TransactionsCommitAndRollBack) {
  auto c = writer();
  addCustomers(*c, 1);
  Answer begin = c->begin();
  ASSERT_EQ(begin.condition(), 0);
  EXPECT_EQ(begin.length(), 4);
  EXPECT_EQ(c->begin().condition(), 48);
  c->put("ORDERS", kOrderList, order(1, "C1", 1, 1, 20260101, "x"));
  ASSERT_EQ(c->end(2).condition(), 0);
  EXPECT_EQ(count(*c, "ORDERS"), 0);
  EXPECT_EQ(count(*c, "DATES"), 0);  // the automatic entry went with it
  EXPECT_EQ(c->end(1).condition(), 49);
  ASSERT_EQ(c->begin().condition(), 0);
  c->put("ORDERS", kOrderList, order(2, "C1", 1, 1, 20260101, "x"));
  c->put("ORDERS", kOrderList, order(3, "C1", 1, 1, 20260102, "x"));
  ASSERT_EQ(c->end(1).condition(), 0);
  auto other = writer(5, 2);
  EXPECT_EQ(count(*other, "ORDERS"), 2);
  // A failed change inside a transaction leaves the transaction's earlier work alone.
  ASSERT_EQ(c->begin().condition(), 0);
  c->put("ORDERS", kOrderList, order(4, "C1", 1, 1, 20260101, "x"));
  // There is no customer C9, so this put is refused with 107. Order 4 stays in the transaction and
  // makes the count 3 after the commit.
  EXPECT_EQ(c->put("ORDERS", kOrderList, order(5, "C9", 1, 1, 20260101, "x")).condition(), 107);
  ASSERT_EQ(c->end(1).condition(), 0);
  EXPECT_EQ(count(*other, "ORDERS"), 3);
}

// A calculated read finds a master's entry by its key alone: it must see the session's own
// uncommitted work, nothing another session has not committed, and, inside a read
// transaction, the state of its first read however others change the entry meanwhile.
TEST_P(LocksTest, CalculatedReadsSeeTransactionsAsOtherReadsDo) {
  auto a = writer(4, 1);
  auto b = writer(4, 2);
  addCustomers(*a, 2);
  auto key = [](const char* k) { return padded(k, 8); };
  ASSERT_EQ(a->begin().condition(), 0);
  ASSERT_EQ(a->put("CUSTOMERS", "@;", customer("C5", "N", "X")).condition(), 0);
  Answer own = a->get("CUSTOMERS", 7, "@;", key("C5"));
  EXPECT_EQ(own.condition(), 0);
  // The uncommitted entry already has the next record number, 3 after the two customers, while the
  // other session is told that there is no such entry.
  EXPECT_EQ(own.recno(), 3u);
  EXPECT_EQ(b->get("CUSTOMERS", 7, "@;", key("C5")).condition(), 17);
  ASSERT_EQ(a->end(2).condition(), 0);
  EXPECT_EQ(a->get("CUSTOMERS", 7, "@;", key("C5")).condition(), 17);

  auto reader = client(3);
  ASSERT_GT(reader->open("SHOP", "WRITE", 5), 0);
  ASSERT_EQ(reader->begin().condition(), 0);
  // This read finds nothing but is needed: the snapshot dates from the first read, not from the
  // begin. Without it the reader could see C6 below.
  EXPECT_EQ(reader->get("CUSTOMERS", 7, "@;", key("C6")).condition(), 17);
  Answer put = a->put("CUSTOMERS", "@;", customer("C6", "N", "X"));
  ASSERT_EQ(put.condition(), 0);
  Answer seen = b->get("CUSTOMERS", 7, "@;", key("C6"));
  EXPECT_EQ(seen.condition(), 0);
  EXPECT_EQ(seen.recno(), put.recno());
  EXPECT_EQ(reader->get("CUSTOMERS", 7, "@;", key("C6")).condition(), 17);  // its snapshot
  // An entry from before the snapshot is still found by its key, so the missing C6 is not simply a
  // read that fails.
  EXPECT_EQ(reader->get("CUSTOMERS", 7, "@;", key("C2")).recno(), 2u);
  ASSERT_EQ(reader->end(1).condition(), 0);
  EXPECT_EQ(reader->get("CUSTOMERS", 7, "@;", key("C6")).recno(), put.recno());
}

// An open that cannot change anything gets a read transaction: it sees one state of the
// database throughout and keeps no writer waiting (a write lock would hold every put of every
// other session until the reader ended).
TEST_P(LocksTest, ReadOnlyOpensBeginAReadTransaction) {
  // The pairs reach a read-only open in different ways, some through the mode and some through the
  // password.
  struct Case {
    const char* password;
    int mode;
  } cases[] = {{"WRITE", 5}, {"WRITE", 8}, {"LOOK", 6}, {"PEEK", 1}};  // PEEK: class 0
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password) + " mode " + std::to_string(c.mode));
    // Session numbers and customer names contain n because all rounds use the same database: R0
    // from the first round is still there in the second.
    auto reader = client(10 + n);
    ASSERT_GT(reader->open("SHOP", c.password, c.mode), 0);
    auto w = writer(4, 20 + n);
    ASSERT_EQ(reader->begin().condition(), 0);
    // Besides giving the number to compare with, this read fixes the snapshot before the other
    // session writes.
    int64_t before = count(*reader, "CUSTOMERS");
    EXPECT_EQ(w->put("CUSTOMERS", "@;", customer("R" + std::to_string(n), "N", "X")).condition(),
              0);
    EXPECT_EQ(count(*reader, "CUSTOMERS"), before);  // the reader's view stays as it was
    // The refusal comes from the open, not from the transaction, and leaves the transaction
    // usable: the end below still succeeds.
    EXPECT_EQ(reader->put("CUSTOMERS", "@;", customer("Q", "N", "X")).condition(), -14);
    EXPECT_EQ(reader->end(1).condition(), 0);
    EXPECT_EQ(count(*reader, "CUSTOMERS"), before + 1);
    ++n;
  }
}

TEST_P(LocksTest, SessionEndRollsBackItsTransaction) {
  auto a = writer(4, 1);
  addCustomers(*a, 1);
  ASSERT_EQ(a->begin().condition(), 0);
  ASSERT_EQ(a->put("ORDERS", kOrderList, order(1, "C1", 1, 1, 20260101, "x")).condition(), 0);
  auto b = writer(4, 2);
  EXPECT_EQ(count(*b, "ORDERS"), 0);
  // The session ends with its transaction open, and nobody calls end for it.
  a->finish();
  EXPECT_EQ(count(*b, "ORDERS"), 0);
  // A put from another session shows that the write lock went along with the rolled back work.
  EXPECT_EQ(b->put("ORDERS", kOrderList, order(2, "C1", 1, 1, 20260101, "x")).condition(), 0);
  EXPECT_EQ(count(*b, "ORDERS"), 1);
}

TEST_P(LocksTest, TransactionOverSeveralDatabases) {
  std::string error;
  std::optional<Schema> other =
      parseSchema("DATABASE NOTES; ITEMS: K X4; T X10; SETS: M MANUAL ENTRIES K(KEY), T;", &error);
  ASSERT_TRUE(other) << error;
  Database::create(where("NOTES"), *other);
  auto c = client();
  int shop = c->open("SHOP", "WRITE", 4);
  int notes = c->open("NOTES", "", 4);
  ASSERT_EQ(shop, 1);
  ASSERT_EQ(notes, 2);
  // Base list: 4-byte slot, the word n, then the base ids (2n + 4 bytes are sent).
  Bytes list(128, ' ');
  std::memset(list.data(), 0, 4);
  // The word counts itself too: 3 stands for two base ids, so 2 * 3 + 4 = 10 bytes are sent, made
  // up of the slot, this word and the ids.
  storeLe16(list.data() + 4, 3);
  storeLe16(list.data() + 6, static_cast<uint16_t>(shop));
  storeLe16(list.data() + 8, static_cast<uint16_t>(notes));
  Answer begin = c->transaction(1005, 3, &list);
  ASSERT_EQ(begin.condition(), 0);
  uint32_t id = begin.u32(42);
  // The id is stored low byte first, and a zero first byte in the slot announces a base list. An
  // id with a zero low byte could not be told from one when the transaction is ended.
  EXPECT_NE(id & 0xff, 0u);
  c->useBase(shop);
  c->put("CUSTOMERS", "@;", customer("C1", "N", "X"));
  c->useBase(notes);
  c->put("M", "@;", cat({padded("K1", 4), padded("T", 10)}));
  // The first transaction is ended by its id, the second one further down by its base list. Mode 3
  // commits over all its bases and mode 4 rolls all of them back.
  Bytes slot(128, ' ');
  storeLe32(slot.data(), id);
  ASSERT_EQ(c->transaction(1035, 3, &slot).condition(), 0);
  EXPECT_EQ(count(*c, "M"), 1);
  ASSERT_EQ(c->transaction(1005, 3, &list).condition(), 0);
  c->put("M", "@;", cat({padded("K2", 4), padded("T", 10)}));
  c->useBase(shop);
  c->put("CUSTOMERS", "@;", customer("C2", "N", "X"));
  ASSERT_EQ(c->transaction(1035, 4, &list).condition(), 0);  // byte 0 NUL: the base list
  // Only C1 from the committed transaction is left here, and K1 in the other database. Counting
  // needs the matching base to be current, hence the switch between the two checks.
  EXPECT_EQ(count(*c, "CUSTOMERS"), 1);
  c->useBase(notes);
  EXPECT_EQ(count(*c, "M"), 1);
}

// The kernel sends a base list with every begin mode but 1 (the slot zeroed by the caller).
TEST_P(LocksTest, BeginModesOtherThanOneTakeABaseList) {
  auto c = writer();
  Bytes list(128, ' ');
  std::memset(list.data(), 0, 4);
  storeLe16(list.data() + 4, 2);
  // A list of one base: the word before it is 2, for itself and this id.
  storeLe16(list.data() + 6, static_cast<uint16_t>(c->base()));
  for (int mode : {2, 4}) {
    Answer begin = c->transaction(1005, mode, &list);
    ASSERT_EQ(begin.condition(), 0) << mode;
    ASSERT_EQ(c->put("CUSTOMERS", "@;", customer("C" + std::to_string(mode), "N", "X")).condition(),
              0);
    // Rolling back shows that the begin really opened a transaction, and leaves the set empty for
    // the next mode.
    ASSERT_EQ(c->end(2).condition(), 0) << mode;
    EXPECT_EQ(count(*c, "CUSTOMERS"), 0) << mode;
  }
}

TEST_P(LocksTest, BasesOfOneDatabaseInASessionShareItsTransaction) {
  auto c = client(1);
  int first = c->open("SHOP", "WRITE", 4);
  int second = c->open("SHOP", "WRITE", 4);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 2);
  Bytes list(128, ' ');
  std::memset(list.data(), 0, 4);
  storeLe16(list.data() + 4, 3);
  storeLe16(list.data() + 6, 1);
  storeLe16(list.data() + 8, 2);
  ASSERT_EQ(c->transaction(1005, 3, &list).condition(), 0);  // no wait for itself
  c->useBase(second);
  ASSERT_EQ(c->put("CUSTOMERS", "@;", customer("C1", "N", "X")).condition(), 0);
  auto other = writer(5, 2);
  EXPECT_EQ(count(*other, "CUSTOMERS"), 0);
  c->useBase(first);
  EXPECT_EQ(count(*c, "CUSTOMERS"), 1);  // the other base sees it at once
  // The list names both bases, and the customer put through the second is gone when counted
  // through the first.
  ASSERT_EQ(c->transaction(1035, 4, &list).condition(), 0);
  EXPECT_EQ(count(*c, "CUSTOMERS"), 0);
  // This begin names just the first base. The put through the second joins the same transaction,
  // and the end through the first commits it.
  ASSERT_EQ(c->begin().condition(), 0);
  c->useBase(second);
  ASSERT_EQ(c->put("CUSTOMERS", "@;", customer("C2", "N", "X")).condition(), 0);
  c->useBase(first);
  ASSERT_EQ(c->end(1).condition(), 0);
  EXPECT_EQ(count(*other, "CUSTOMERS"), 1);
}

// A child commits groups of three orders and reports each group after its commit, until it is
// killed. The parent then opens the database and expects every reported group, and no group in
// part.
TEST_P(LocksTest, KilledWriterLeavesEveryCommittedTransaction) {
  {
    auto c = writer();
    addCustomers(*c, 1);
  }
  // The service has to be gone before the fork: the child opens the database itself, and SQLite
  // connections must not be carried across a fork.
  service_.reset();
  namespace t = razud::testing;
  t::Child child;
  ASSERT_TRUE(child.fork(
      [&] {
        auto service = makeDatabaseService(config_);
        Client c(*service, 9);
        if (c.open("SHOP", "WRITE", 4) <= 0) return 2;
        // Round n adds orders 3n to 3n + 2, so the numbers tell which group an order belongs to.
        // Each failing step has an exit code of its own, shown by the parent if the child stops
        // early.
        for (uint32_t n = 0;; ++n) {
          if (c.begin().condition() != 0) return 3;
          for (uint32_t k = 0; k < 3; ++k)
            if (c.put("ORDERS", kOrderList, order(3 * n + k, "C1", 1, 1, 20260101 + n % 7, "kill"))
                    .condition() != 0)
              return 4;
          if (c.end(1).condition() != 0) return 5;
          // Reported after the commit, so a number that reaches the parent stands for a finished
          // transaction.
          if (!child.report(&n, sizeof n)) return 6;
        }
      },
      t::ChildSetup::reporting()));
  uint32_t last = 0;
  int reports = 0;
  // Waiting for 40 reports makes sure the writer is in full swing when it is killed. A closed pipe
  // ends the loop early and is caught by the check on reports.
  while (reports < 40) {
    uint32_t n;
    if (!t::readExactly(child.results(), &n, sizeof n)) break;
    last = n;
    ++reports;
  }
  child.signal(t::Signal::kKill);
  t::ExitStatus status = child.wait();
  // The pipe may still hold reports written before the child died. They count as committed too, so
  // last is moved on to the newest one.
  uint32_t n;
  while (t::readExactly(child.results(), &n, sizeof n)) last = n;
  ASSERT_EQ(reports, 40) << "the writer stopped early, exit code " << status.code;
  ASSERT_TRUE(status.ended && !status.exited);
  service_ = makeDatabaseService(config_);
  auto c = writer();
  int64_t orders = count(*c, "ORDERS");
  // At least, not exactly: the child may have committed a group and been killed before reporting
  // it. With last at 39, 120 orders are the minimum.
  EXPECT_GE(orders, 3 * (static_cast<int64_t>(last) + 1));
  EXPECT_EQ(orders % 3, 0) << "a transaction was half kept";
  std::set<uint32_t> numbers;
  // Reads up to 100 rows per call until a call returns none. The row count is at 42 and the order
  // numbers follow from 46, four bytes each.
  for (Answer a = c->getSet("ORDERS", 2, 100, "ORDERNO;"); a.u32(42) > 0;
       a = c->getSet("ORDERS", 2, 100, "ORDERNO;")) {
    for (uint32_t i = 0; i < a.u32(42); ++i) numbers.insert(loadBe32(a.bytes.data() + 46 + 4 * i));
  }
  // As many different numbers as orders means that none was stored twice.
  EXPECT_EQ(numbers.size(), static_cast<size_t>(orders));
  for (uint32_t n = 0; n < 3 * (last + 1); ++n) EXPECT_TRUE(numbers.count(n)) << n;
  if (kind() == StoreKind::kSqlite) {
    Connection check(where("SHOP"), false, 1000);
    Statement s(check.handle(), "PRAGMA integrity_check");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "ok");
  }
}

TEST_P(LocksTest, ManySessionsKeepChainsMastersAndIndexesConsistent) {
  // Waits are long on a slow machine (32 sessions take turns); a timed-out lock is not what
  // this looks for.
  restartService(60000);
  constexpr int kSessions = 32;
  constexpr int kCustomers = 5;
  const std::vector<std::string> words = {"RED", "BLUE", "GIFT", "FAST", "LATE"};
  {
    auto c = writer();
    addCustomers(*c, kCustomers);
  }
  std::atomic<int> failures{0};
  std::atomic<int> puts{0};
  std::mutex messageMutex;
  std::string firstFailure;
  // The counter returns its old value, so just the first thread to fail writes the message. It is
  // read after all threads have been joined.
  auto failed = [&](const std::string& what) {
    if (failures++ == 0) {
      std::lock_guard<std::mutex> g(messageMutex);
      firstFailure = what;
    }
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      Client c(*service_, 100 + s);
      // Open mode 1 requires a covering lock for each change, so the sessions have to take turns
      // on the set.
      if (c.open("SHOP", "WRITE", 1) <= 0) return failed("open");
      // Seeding with the session number repeats the same choices in each run; how the threads
      // interleave still varies.
      std::mt19937 random(static_cast<unsigned>(s));
      // One round at least, however slow the machine: every session puts while the others do.
      for (uint32_t i = 0; i == 0 || std::chrono::steady_clock::now() < deadline; ++i) {
        std::string cust = "C" + std::to_string(1 + random() % kCustomers);
        if (int cond = c.lock(3, "ORDERS;").condition())
          return failed("lock " + std::to_string(cond));
        std::string note = words[random() % words.size()] + " " + words[random() % words.size()];
        // Order numbers start at 100000 times the session, so sessions cannot collide as long as
        // each stays below 100000 rounds.
        Answer p = c.put("ORDERS", kOrderList,
                         order(static_cast<uint32_t>(s) * 100000 + i, cust, 1, 1,
                               20260100 + random() % 6, note));
        if (p.condition() != 0) return failed("put " + std::to_string(p.condition()));
        ++puts;
        // Every fourth round deletes the order just put, which is still the current record.
        // Chains, dates and indexes therefore shrink as well as grow during the run.
        if (i % 4 == 3 && c.remove("ORDERS").condition() != 0) return failed("delete");
        // Released before the chain is read, so that the reading overlaps with changes by other
        // sessions.
        c.unlock();
        // A keyed read: every entry of the chain carries the key.
        Answer f = c.find("ORDERS", "CUSTNO", 1, padded(cust, 8));
        // The customer may have no orders at this moment, since others delete too. That is not
        // counted as a failure.
        if (f.condition() != 0) continue;
        Bytes key = padded(cust, 8);
        for (Answer g = c.get("ORDERS", 5, "CUSTNO;"); g.condition() == 0;
             g = c.get("ORDERS", 5, "CUSTNO;"))
          if (g.text(42, 8) != std::string(key.begin(), key.end()))
            return failed("chain of " + cust + " holds " + g.text(42, 8));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(failures.load(), 0) << firstFailure;
  // Every session completes at least one round, so 32 sessions make at least 32 puts.
  EXPECT_GE(puts.load(), kSessions);

  // The checker: a serial pass over the details, then chains, automatic masters and indexes.
  auto c = writer(5);
  std::map<std::string, int> perCustomer;
  std::map<uint32_t, int> perDate;
  std::map<std::string, int> perWord;
  for (Answer a = c->getSet("ORDERS", 2, 200, "CUSTNO,ODATE,NOTE;"); a.u32(42) > 0;
       a = c->getSet("ORDERS", 2, 200, "CUSTNO,ODATE,NOTE;")) {
    for (uint32_t i = 0; i < a.u32(42); ++i) {
      // A row is 52 bytes long: 8 for the customer, 4 for the date and 40 for the note.
      const uint8_t* row = a.bytes.data() + 46 + 52 * i;
      perCustomer[std::string(reinterpret_cast<const char*>(row), 8)]++;
      perDate[loadBe32(row + 8)]++;
      // A set, because a note can hold the same word twice: RED RED is one entry for the index and
      // must count once. None of the five words is part of another, so a plain search is enough.
      std::set<std::string> seen;
      std::string note(reinterpret_cast<const char*>(row + 12), 40);
      for (const std::string& w : words)
        if (note.find(w) != std::string::npos) seen.insert(w);
      for (const std::string& w : seen) perWord[w]++;
    }
  }
  for (const auto& [cust, n] : perCustomer) {
    Answer f = c->find("ORDERS", "CUSTNO", 1, Bytes(cust.begin(), cust.end()));
    EXPECT_EQ(f.count(), n) << cust;
    int walked = 0;
    uint32_t previous = 0;
    for (Answer g = c->get("ORDERS", 5, "CUSTNO;"); g.condition() == 0;
         g = c->get("ORDERS", 5, "CUSTNO;")) {
      // Record numbers must rise along the chain, which also rules out a chain that loops or
      // repeats an entry.
      EXPECT_GT(g.recno(), previous);
      previous = g.recno();
      ++walked;
    }
    EXPECT_EQ(walked, n) << cust;
  }
  // Exactly one automatic entry per date still in use: dates whose last order was deleted must
  // have lost theirs.
  EXPECT_EQ(count(*c, "DATES"), static_cast<int64_t>(perDate.size()));
  for (const auto& [date, n] : perDate) {
    EXPECT_EQ(c->get("DATES", 7, "@;", be32(date)).condition(), 0) << date;
    EXPECT_EQ(c->find("ORDERS", "ODATE", 1, be32(date)).count(), n) << date;
  }
  for (const std::string& w : words) {
    Answer f = c->tvnFind("ORDERS", "NOTE", 1, w + " ");
    // A word that no surviving order contains is expected with 0 hits, since the map creates a
    // zero for it.
    EXPECT_EQ(f.hits(), perWord[w]) << w;
  }
}

RAZUD_STORE_SUITE(LocksTest);

}  // namespace
}  // namespace razud::host::store::testing
