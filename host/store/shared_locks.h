// Locks that hold across razud-host processes serving the same PostgreSQL store: a table of
// held locks in the store (schema "razud"), each row naming the server process of the host's
// lock connection that holds it. A host that dies takes its connection with it, and its rows
// count for nothing from then on (they are removed by the next lock request of the database);
// a session that ends removes its own. Conflicts are the lock manager's (LockIndex), found under
// a transaction lock per database, so two hosts never grant clashing locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/store/lock_manager.h"
#include "host/store/sqlite.h"

namespace razud::host::store {

class SharedLocks {
 public:
  enum class Result { kGranted, kRefused, kTimedOut };

  SharedLocks(std::string connInfo, int busyTimeoutMs);
  ~SharedLocks();

  // All of requests or none; wait: retries until timeout while other holders clash. added:
  // the locks the grant added (those the base did not hold already).
  Result acquire(uint64_t owner, int base, const std::string& database,
                 const std::vector<LockRequest>& requests, bool wait,
                 std::chrono::milliseconds timeout, std::vector<LockRequest>* added = nullptr);
  // Removes what owner holds on base (0: every base).
  void release(uint64_t owner, int base);
  // Removes these locks of owner's base (a grant the host then could not keep).
  void release(uint64_t owner, int base, const std::string& database,
               const std::vector<LockRequest>& requests);

 private:
  struct Held {
    int base;
    std::string database;
    LockRequest lock;
  };
  // One attempt under the database's transaction lock: true when granted.
  bool tryAcquire(uint64_t owner, int base, const std::string& database,
                  const std::vector<LockRequest>& locks, std::vector<LockRequest>* newlyAdded);
  Connection& connection();  // guarded by mutex_
  void reinstate();          // guarded by mutex_

  std::string connInfo_;
  int busyTimeoutMs_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;  // guarded by mutex_
  int64_t holder_ = 0;                      // guarded by mutex_: the connection's server process
  std::map<uint64_t, std::vector<Held>> mine_;  // guarded by mutex_: what this host holds
};

}  // namespace razud::host::store
