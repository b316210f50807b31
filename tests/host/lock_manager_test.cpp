// The lock manager: waiting requests granted in arrival order, bounds per session and per host,
// and the release of a session's locks, checked on the manager itself and through the service.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "host/store/conditions.h"
#include "host/store/lock_manager.h"
#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

using namespace std::chrono_literals;
using Result = LockManager::Result;

LockRequest databaseLock() { return LockRequest{}; }
LockRequest predicate(int set, int item, uint8_t value) {
  LockRequest r;
  r.kind = LockRequest::kPredicate;
  r.set = set;
  r.item = item;
  r.value = {value};
  return r;
}
LockRequest record(int set, uint32_t recno) {
  LockRequest r;
  r.kind = LockRequest::kRecord;
  r.set = set;
  r.recno = recno;
  return r;
}

bool waitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Owner 1 holds a predicate; owner 2 waits for the database; owner 3's predicate on another
// value would fit beside owner 1's, but owner 2 asked first: it waits behind it (refused when
// it will not wait), and gets its lock only once owner 2 has had and released the database.
TEST(LockManagerTest, WaitingRequestsAreGrantedInArrivalOrder) {
  LockManager locks;
  ASSERT_EQ(locks.acquire(1, 1, "DB", {predicate(1, 1, 'a')}, false, 0ms), Result::kGranted);
  std::mutex mutex;
  std::vector<int> order;
  std::thread database([&] {
    EXPECT_EQ(locks.acquire(2, 1, "DB", {databaseLock()}, true, 5s), Result::kGranted);
    { std::lock_guard<std::mutex> g(mutex); order.push_back(2); }
    std::this_thread::sleep_for(50ms);
    locks.release(2, 0);
  });
  ASSERT_TRUE(waitUntil([&] { return locks.waiting() == 1; }));
  EXPECT_EQ(locks.acquire(3, 1, "DB", {predicate(1, 1, 'b')}, false, 0ms), Result::kRefused);
  EXPECT_EQ(locks.acquire(3, 1, "OTHER", {databaseLock()}, false, 0ms), Result::kGranted);
  std::thread later([&] {
    EXPECT_EQ(locks.acquire(3, 1, "DB", {predicate(1, 1, 'b')}, true, 5s), Result::kGranted);
    std::lock_guard<std::mutex> g(mutex);
    order.push_back(3);
  });
  ASSERT_TRUE(waitUntil([&] { return locks.waiting() == 2; }));
  locks.release(1, 0);
  database.join();
  later.join();
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
}

// A waiter that gives up lets the ones behind it go.
TEST(LockManagerTest, ATimedOutWaiterNoLongerHoldsUpThoseBehindIt) {
  LockManager locks;
  ASSERT_EQ(locks.acquire(1, 1, "DB", {predicate(1, 1, 'a')}, false, 0ms), Result::kGranted);
  std::thread impatient(
      [&] { EXPECT_EQ(locks.acquire(2, 1, "DB", {databaseLock()}, true, 200ms), Result::kTimedOut); });
  ASSERT_TRUE(waitUntil([&] { return locks.waiting() == 1; }));
  EXPECT_EQ(locks.acquire(3, 1, "DB", {predicate(1, 1, 'b')}, true, 5s), Result::kGranted);
  impatient.join();
  EXPECT_EQ(locks.waiting(), 0u);
}

// Under contention every kind waits its turn: 8 sessions taking and releasing database, set and
// predicate locks of one database in a loop all get through, and nothing is left behind.
TEST(LockManagerTest, MixedContentionGrantsEveryRequestAndLeavesNothing) {
  LockManager locks;
  std::atomic<int> granted{0};
  std::vector<std::thread> sessions;
  for (uint64_t owner = 1; owner <= 8; ++owner) {
    sessions.emplace_back([&, owner] {
      for (int i = 0; i < 200; ++i) {
        LockRequest r;
        switch ((owner + static_cast<uint64_t>(i)) % 4) {
          case 0: r = databaseLock(); break;
          case 1: r.kind = LockRequest::kSet; r.set = 1; break;
          case 2: r = predicate(1, 1, static_cast<uint8_t>(i)); break;
          default: r = record(1, static_cast<uint32_t>(i)); break;
        }
        if (locks.acquire(owner, 1, "DB", {r}, true, 10s) == Result::kGranted) ++granted;
        locks.release(owner, 1);
      }
    });
  }
  for (auto& t : sessions) t.join();
  EXPECT_EQ(granted.load(), 8 * 200);
  EXPECT_EQ(locks.total(), 0u);
  EXPECT_EQ(locks.waiting(), 0u);
}

TEST(LockManagerTest, BoundsPerSessionAndPerHost) {
  LockManager locks(100, 250);
  std::vector<LockRequest> many;
  for (uint32_t i = 1; i <= 101; ++i) many.push_back(record(1, i));
  EXPECT_EQ(locks.acquire(1, 1, "DB", many, false, 0ms), Result::kSessionFull);
  many.pop_back();
  EXPECT_EQ(locks.acquire(1, 1, "DB", many, false, 0ms), Result::kGranted);
  // Locks held already are not counted again; one more is.
  EXPECT_EQ(locks.acquire(1, 1, "DB", many, false, 0ms), Result::kGranted);
  EXPECT_EQ(locks.acquire(1, 1, "DB", {record(1, 500)}, false, 0ms), Result::kSessionFull);
  std::vector<LockRequest> other;
  for (uint32_t i = 1000; i < 1100; ++i) other.push_back(record(1, i));
  EXPECT_EQ(locks.acquire(2, 1, "DB", other, false, 0ms), Result::kGranted);
  EXPECT_EQ(locks.acquire(3, 1, "DB", other, false, 0ms), Result::kHostFull);
  locks.release(1, 0);
  EXPECT_EQ(locks.total(), 100u);
  std::vector<LockRequest> third;
  for (uint32_t i = 2000; i < 2100; ++i) third.push_back(record(1, i));
  EXPECT_EQ(locks.acquire(3, 1, "DB", third, false, 0ms), Result::kGranted);
}

class LockBoundsTest : public StoreTest {};

// A session that keeps taking 8,000 record locks per request, and others doing the same, reach
// the host's bound (100,000 by default) with a condition instead of an ever-growing table; one
// request past the session's bound (10,000) is refused at once; others' work goes on, and a
// session's end gives its locks back.
TEST_F(LockBoundsTest, LockFloodsAreRefusedPastTheBounds) {
  auto flood = [](uint32_t from) {
    std::vector<uint32_t> recnos;
    for (uint32_t i = 0; i < 8000; ++i) recnos.push_back(from + i);
    return recnos;
  };
  auto greedy = client(1);
  ASSERT_GT(greedy->open("SHOP", "LOOK", 5), 0);
  std::vector<uint32_t> sixteen = flood(1);
  std::vector<uint32_t> more = flood(8001);
  sixteen.insert(sixteen.end(), more.begin(), more.end());
  Answer refused = greedy->lockRecords(102, "CUSTOMERS", sixteen);
  EXPECT_EQ(refused.condition(), 888);
  EXPECT_EQ(refused.secondary(), wire::cond::kHostSessionLocksFull);

  std::vector<std::unique_ptr<Client>> sessions;
  int granted = 0;
  Answer last;
  for (int i = 0; i < 16; ++i) {  // 16 x 8,000 = 128,000 asked for
    sessions.push_back(client(10 + i));
    ASSERT_GT(sessions.back()->open("SHOP", "LOOK", 5), 0);
    last = sessions.back()->lockRecords(102, "ORDERS", flood(1 + 8000 * static_cast<uint32_t>(i)));
    if (last.condition() == 0) ++granted;
  }
  EXPECT_EQ(granted, 12);  // 96,000 held; the 13th would pass 100,000
  EXPECT_EQ(last.condition(), 888);
  EXPECT_EQ(last.secondary(), wire::cond::kHostLocksFull);

  auto worker = writer(1, 2);
  ASSERT_EQ(worker->lock(6, "CUSTOMERS,CUSTNO,C1;").condition(), 0);
  EXPECT_EQ(worker->put("CUSTOMERS", "@;", customer("C1", "N", "X")).condition(), 0);
  EXPECT_EQ(worker->unlock().condition(), 0);

  sessions.front()->finish();
  EXPECT_EQ(sessions.back()->lockRecords(102, "ORDERS", flood(500000)).condition(), 0);
}

}  // namespace
}  // namespace razud::host::store::testing
