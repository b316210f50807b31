// The protocol's locks, shared by every session: database locks, set locks, predicate locks
// (set, item, value) and record-number locks, granted at once or after a bounded wait.
//
// Conflicts are found through indexes by database, set, item, value and record number, so a
// request costs O(log n) per lock asked for, whatever the number of locks held. Waiting
// requests are granted in the order they arrived: a request that conflicts with an earlier
// waiting one waits behind it (a conditional one is refused), so a stream of small locks cannot
// starve a database or set lock. Each session and the host as a whole hold at most a set number
// of locks.
#pragma once

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace razud::host::store {

struct LockRequest {
  enum Kind { kDatabase, kSet, kPredicate, kRecord } kind = kDatabase;
  int set = 0;                 // set number (kSet, kPredicate, kRecord)
  int item = 0;                // kPredicate
  std::vector<uint8_t> value;  // kPredicate: the item's order key
  uint32_t recno = 0;          // kRecord

  auto operator<=>(const LockRequest&) const = default;
  bool operator==(const LockRequest&) const = default;
};

// The lock with only the fields of its kind: one lock, one key.
LockRequest lockKey(const LockRequest& r);

struct HeldLock {
  uint64_t owner = 0;  // a session's lock owner id
  int base = 0;        // base id within that session
  std::string database;
  LockRequest lock;
};

// Who holds (or waits for) which locks, indexed for conflict checks.
class LockIndex {
 public:
  void add(uint64_t owner, const std::string& database, const LockRequest& r);
  void remove(uint64_t owner, const std::string& database, const LockRequest& r);
  // Whether an owner other than this one holds a lock that clashes with r.
  bool conflicts(uint64_t owner, const std::string& database, const LockRequest& r) const;
  bool empty() const { return databases_.empty(); }

 private:
  using Owners = std::map<uint64_t, uint32_t>;  // owner -> number of its locks
  struct SetIndex {
    Owners all, whole, predicates, records;
    std::map<int, Owners> byItem;
    std::map<std::pair<int, std::vector<uint8_t>>, Owners> byValue;
    std::map<uint32_t, Owners> byRecord;
  };
  struct DatabaseIndex {
    Owners all, whole;
    std::map<int, SetIndex> sets;
  };
  std::map<std::string, DatabaseIndex> databases_;
};

class LockManager {
 public:
  enum class Result { kGranted, kRefused, kTimedOut, kSessionFull, kHostFull };

  // perSession, perHost: the most locks one session and all sessions together may hold.
  explicit LockManager(size_t perSession = 10000, size_t perHost = 100000)
      : perSession_(perSession), perHost_(perHost) {}

  // Grants all requests together or none. wait: up to timeout for the conflicting locks (and
  // the conflicting requests that came first) to go. A lock the session already holds on this
  // base is not taken again. kSessionFull / kHostFull: the locks would pass a bound.
  Result acquire(uint64_t owner, int base, const std::string& database,
                 const std::vector<LockRequest>& requests, bool wait,
                 std::chrono::milliseconds timeout);
  // Releases what owner holds on one base (base 0: all of owner's locks).
  void release(uint64_t owner, int base);
  std::vector<HeldLock> held(const std::string& database) const;
  // Whether owner's locks on base cover a change of this set (entry: its predicate values by
  // item and its record number, 0 for a new entry).
  bool covers(uint64_t owner, int base, int set,
              const std::vector<std::pair<int, std::vector<uint8_t>>>& values,
              uint32_t recno) const;

  size_t waiting() const;
  size_t total() const;

 private:
  struct Waiter {
    uint64_t owner;
    int base;
    std::string database;
    std::vector<LockRequest> locks;
    bool granted = false;
  };
  struct BaseLocks {
    std::string database;
    std::set<LockRequest> locks;
  };
  struct OwnerLocks {
    size_t count = 0;
    std::map<int, BaseLocks> bases;
  };

  bool blocked(uint64_t owner, const std::string& database, const std::vector<LockRequest>& locks,
               const LockIndex& ahead) const;
  void grant(uint64_t owner, int base, const std::string& database,
             const std::vector<LockRequest>& locks);
  // Grants the waiting requests that can go now, in arrival order.
  void grantWaiting();

  const size_t perSession_;
  const size_t perHost_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  LockIndex held_;                 // guarded by mutex_
  LockIndex queued_;               // guarded by mutex_: the locks of every waiting request
  std::list<Waiter*> queue_;       // guarded by mutex_: waiting requests, oldest first
  std::map<uint64_t, OwnerLocks> owners_;  // guarded by mutex_
  size_t total_ = 0;               // guarded by mutex_
};

}  // namespace razud::host::store
