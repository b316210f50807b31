// Locks that hold across razud-host processes serving the same PostgreSQL store: a table of
// locks in the store (schema "razud"), each row naming the server process of the host's lock
// connection that holds it or waits for it. A host that dies takes its connection with it, and
// its rows count for nothing from then on (they are removed by the next lock request of the
// database); a session that ends removes its own. Conflicts are the lock manager's (LockIndex),
// found under a transaction lock per database, so two hosts never grant clashing locks.
//
// Waiting requests are served first come, first served across the hosts, as the lock manager
// serves them within one: a request that must wait enters its locks as a queue entry with a
// ticket from a sequence, and is granted once nothing held and no earlier entry clashes with
// it; a new request also goes behind every clashing entry (a conditional one is refused). A
// host's earliest waiting session of a database looks again when a notice (LISTEN/NOTIFY) says
// the database's locks were given up, and every waiting session every few hundred milliseconds
// in any case (a holder that died sends no notice).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/store/lock_manager.h"
#include "host/store/sqlite.h"

namespace razud::host::store {

class PostgresNotices;

class SharedLocks {
 public:
  enum class Result { kGranted, kRefused, kTimedOut };

  SharedLocks(std::string connInfo, int busyTimeoutMs);
  ~SharedLocks();

  // All of requests or none; wait: queues until timeout while other holders, or requests that
  // came first, clash. added: the locks the grant added (those the base did not hold already).
  Result acquire(uint64_t owner, int base, const std::string& database,
                 const std::vector<LockRequest>& requests, bool wait,
                 std::chrono::milliseconds timeout, std::vector<LockRequest>* added = nullptr);
  // Removes what owner holds on base (0: every base).
  void release(uint64_t owner, int base);
  // Removes these locks of owner's base (a grant the host then could not keep).
  void release(uint64_t owner, int base, const std::string& database,
               const std::vector<LockRequest>& requests);
  // True once after the store lost a lock of owner's base for good (its lock connection was
  // replaced and another host was granted the lock in between); the loss is forgotten then, as
  // it is when owner releases the base.
  bool takeLost(uint64_t owner, int base);

 private:
  struct Held {
    int base;
    std::string database;
    LockRequest lock;
  };
  struct Waiting {
    uint64_t owner;
    int base;
    std::string database;
    std::vector<LockRequest> locks;  // those it adds to what the base holds
  };
  enum class Step { kGranted, kRefused, kQueued };

  // One look under the database's transaction lock (guarded by mutex_). *ticket 0: a new
  // request, granted, refused (wait false) or queued (*ticket set); else the queued request of
  // that ticket, granted or left in the queue.
  Step attempt(uint64_t owner, int base, const std::string& database,
               const std::vector<LockRequest>& locks, bool wait, int64_t* ticket,
               std::vector<LockRequest>* newlyAdded);
  // Takes a queued request out of the queue (guarded by mutex_; failures are ignored: the rows
  // of a lost connection count for nothing anyway).
  void leave(int64_t ticket) noexcept;
  Connection& connection();  // guarded by mutex_
  void reinstate();          // guarded by mutex_

  // Notices: a count per database that grows with each notice about it (and for every database
  // when the listener had to connect again), and a wait for it to change.
  uint64_t noticeCount(const std::string& database);  // guarded by noticeMutex_
  // True when the count changed (or the host stops), false on time-out.
  bool awaitNotice(const std::string& database, uint64_t seen,
                   std::chrono::steady_clock::time_point until);
  // Whether ticket is this host's earliest queue entry for database (guarded by mutex_).
  bool firstWaiting(int64_t ticket, const std::string& database);
  void listen();  // the listener thread

  std::string connInfo_;
  int busyTimeoutMs_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;  // guarded by mutex_
  int64_t holder_ = 0;                      // guarded by mutex_: the connection's server process
  std::map<uint64_t, std::vector<Held>> mine_;  // guarded by mutex_: what this host holds
  std::map<int64_t, Waiting> waiting_;          // guarded by mutex_: this host's queue entries
  std::map<uint64_t, std::vector<int>> lost_;   // guarded by mutex_: bases whose locks went
  std::atomic<bool> anyLost_{false};            // lost_ is not empty (read without the mutex)

  std::mutex noticeMutex_;
  std::condition_variable noticed_;
  std::map<std::string, uint64_t> notices_;  // guarded by noticeMutex_
  uint64_t listenerStarts_ = 0;              // guarded by noticeMutex_
  bool stopping_ = false;                    // guarded by noticeMutex_
  PostgresNotices* listening_ = nullptr;     // guarded by noticeMutex_
  std::thread listener_;                     // started by the first wait
};

}  // namespace razud::host::store
