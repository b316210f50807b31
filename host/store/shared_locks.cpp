#include "host/store/shared_locks.h"

#include <algorithm>
#include <thread>

namespace razud::host::store {

namespace {

// A holder's owner in the shared index: the server process of its host's lock connection and
// the host's own owner id, so that owners of two hosts never meet.
uint64_t sharedOwner(int64_t holder, uint64_t owner) {
  return static_cast<uint64_t>(holder) << 40 | (owner & ((uint64_t{1} << 40) - 1));
}

constexpr const char* kSetup =
    "BEGIN; SELECT pg_advisory_xact_lock(3, 0);"
    " CREATE SCHEMA IF NOT EXISTS razud;"
    " CREATE TABLE IF NOT EXISTS razud.locks(holder BIGINT NOT NULL, owner BIGINT NOT NULL,"
    " base INTEGER NOT NULL, database TEXT NOT NULL, kind INTEGER NOT NULL,"
    " set_number INTEGER NOT NULL, item INTEGER NOT NULL, value BYTEA NOT NULL,"
    " recno BIGINT NOT NULL);"
    " CREATE INDEX IF NOT EXISTS locks_database ON razud.locks(database);"
    " CREATE INDEX IF NOT EXISTS locks_holder ON razud.locks(holder, owner);"
    " COMMIT";

void insertRow(Connection& c, int64_t holder, uint64_t owner, int base,
               const std::string& database, const LockRequest& r) {
  Statement& ins = c.cached("INSERT INTO razud.locks VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bind(1, holder).bind(2, static_cast<int64_t>(owner)).bind(3, base);
  ins.bind(4, std::string_view(database)).bind(5, static_cast<int64_t>(r.kind));
  ins.bind(6, r.set).bind(7, r.item).bindBlob(8, r.value).bind(9, r.recno);
  ins.run();
}

}  // namespace

SharedLocks::SharedLocks(std::string connInfo, int busyTimeoutMs)
    : connInfo_(std::move(connInfo)), busyTimeoutMs_(busyTimeoutMs) {}

SharedLocks::~SharedLocks() = default;

Connection& SharedLocks::connection() {
  if (!connection_) {
    auto c = std::make_unique<Connection>(StoreLocation::postgres(connInfo_, "razud"), false,
                                          busyTimeoutMs_);
    try {
      c->exec(kSetup);
    } catch (...) {
      c->execQuietly("ROLLBACK");
      throw;
    }
    connection_ = std::move(c);
  }
  return *connection_;
}

// The lock connection was opened again (the store restarted or dropped it): the rows of the old
// one count for nothing now, so this host's locks are written again under the new holder.
void SharedLocks::reinstate() {
  for (const auto& [owner, list] : mine_)
    for (const Held& h : list) insertRow(*connection_, holder_, owner, h.base, h.database, h.lock);
}

bool SharedLocks::tryAcquire(uint64_t owner, int base, const std::string& database,
                             const std::vector<LockRequest>& locks,
                             std::vector<LockRequest>* newlyAdded) {
  Connection& c = connection();
  c.exec("BEGIN");
  try {
    Statement& turn = c.cached("SELECT pg_advisory_xact_lock(2, hashtext(?))");
    turn.bind(1, std::string_view(database)).run();
    Statement& me = c.cached("SELECT pg_backend_pid()");
    int64_t pid = me.step() ? me.int64(0) : 0;
    me.reset();
    if (pid != holder_) {
      bool first = holder_ == 0;
      holder_ = pid;
      if (!first) reinstate();
    }
    Statement& gone = c.cached(
        "DELETE FROM razud.locks WHERE database = ? AND holder NOT IN "
        "(SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL)");
    gone.bind(1, std::string_view(database)).run();

    LockIndex others;
    std::vector<LockRequest> ownRows;
    Statement& rows = c.cached(
        "SELECT holder, owner, base, kind, set_number, item, value, recno FROM razud.locks "
        "WHERE database = ?");
    rows.bind(1, std::string_view(database));
    while (rows.step()) {
      LockRequest r;
      int64_t kind = rows.int64(3);
      if (kind < LockRequest::kDatabase || kind > LockRequest::kRecord) continue;
      r.kind = static_cast<LockRequest::Kind>(kind);
      r.set = static_cast<int>(rows.int64(4));
      r.item = static_cast<int>(rows.int64(5));
      r.value = rows.blob(6);
      r.recno = static_cast<uint32_t>(rows.int64(7));
      uint64_t rowOwner = static_cast<uint64_t>(rows.int64(1));
      if (rows.int64(0) == holder_ && rowOwner == owner && rows.int64(2) == base)
        ownRows.push_back(r);
      others.add(sharedOwner(rows.int64(0), rowOwner), database, r);
    }
    rows.reset();
    uint64_t self = sharedOwner(holder_, owner);
    for (const LockRequest& r : locks) {
      if (others.conflicts(self, database, r)) {
        c.exec("ROLLBACK");
        return false;
      }
    }
    std::vector<Held> added;
    for (const LockRequest& r : locks) {
      if (std::find(ownRows.begin(), ownRows.end(), r) != ownRows.end()) continue;
      insertRow(c, holder_, owner, base, database, r);
      ownRows.push_back(r);
      added.push_back({base, database, r});
    }
    c.exec("COMMIT");
    std::vector<Held>& held = mine_[owner];
    for (Held& h : added) {
      if (newlyAdded) newlyAdded->push_back(h.lock);
      held.push_back(std::move(h));
    }
    return true;
  } catch (...) {
    c.execQuietly("ROLLBACK");
    throw;
  }
}

SharedLocks::Result SharedLocks::acquire(uint64_t owner, int base, const std::string& database,
                                         const std::vector<LockRequest>& requests, bool wait,
                                         std::chrono::milliseconds timeout,
                                         std::vector<LockRequest>* added) {
  std::vector<LockRequest> locks;
  for (const LockRequest& r : requests) {
    LockRequest key = lockKey(r);
    if (std::find(locks.begin(), locks.end(), key) == locks.end()) locks.push_back(key);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (tryAcquire(owner, base, database, locks, added)) return Result::kGranted;
    }
    if (!wait) return Result::kRefused;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Result::kTimedOut;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

void SharedLocks::release(uint64_t owner, int base) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = mine_.find(owner);
  if (it == mine_.end()) return;
  auto& list = it->second;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [base](const Held& h) { return base == 0 || h.base == base; }),
             list.end());
  if (list.empty()) mine_.erase(it);
  if (!connection_) return;
  Statement& del = base == 0
                       ? connection_->cached("DELETE FROM razud.locks WHERE holder = ? AND owner = ?")
                       : connection_->cached(
                             "DELETE FROM razud.locks WHERE holder = ? AND owner = ? AND base = ?");
  del.bind(1, holder_).bind(2, static_cast<int64_t>(owner));
  if (base != 0) del.bind(3, base);
  del.run();
}

void SharedLocks::release(uint64_t owner, int base, const std::string& database,
                          const std::vector<LockRequest>& requests) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!connection_) return;
  std::vector<Held>& list = mine_[owner];
  for (const LockRequest& r0 : requests) {
    LockRequest r = lockKey(r0);
    auto h = std::find_if(list.begin(), list.end(), [&](const Held& x) {
      return x.base == base && x.database == database && x.lock == r;
    });
    if (h == list.end()) continue;
    list.erase(h);
    Statement& del = connection_->cached(
        "DELETE FROM razud.locks WHERE holder = ? AND owner = ? AND base = ? AND database = ?"
        " AND kind = ? AND set_number = ? AND item = ? AND value = ? AND recno = ?");
    del.bind(1, holder_).bind(2, static_cast<int64_t>(owner)).bind(3, base);
    del.bind(4, std::string_view(database)).bind(5, static_cast<int64_t>(r.kind));
    del.bind(6, r.set).bind(7, r.item).bindBlob(8, r.value).bind(9, r.recno);
    del.run();
  }
  if (list.empty()) mine_.erase(owner);
}

}  // namespace razud::host::store
