// The protocol's locks, shared by every session: database locks, set locks, predicate locks
// (set, item, value) and record-number locks, granted at once or after a bounded wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace razud::host::store {

struct LockRequest {
  enum Kind { kDatabase, kSet, kPredicate, kRecord } kind = kDatabase;
  int set = 0;                 // set number (kSet, kPredicate, kRecord)
  int item = 0;                // kPredicate
  std::vector<uint8_t> value;  // kPredicate: the item's order key
  uint32_t recno = 0;          // kRecord
};

struct HeldLock {
  uint64_t owner = 0;  // a session's lock owner id
  int base = 0;        // base id within that session
  std::string database;
  LockRequest lock;
};

class LockManager {
 public:
  enum class Result { kGranted, kRefused, kTimedOut };

  // Grants all requests together or none. wait: up to timeout for the conflicting locks to go.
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

 private:
  bool conflicts(uint64_t owner, const std::string& database, const LockRequest& r) const;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HeldLock> locks_;
};

}  // namespace razud::host::store
