#include "host/store/shared_locks.h"

#include <algorithm>
#include <set>

#include "host/store/pg_engine.h"

namespace razud::host::store {

namespace {

// A holder's owner in the shared index: the server process of its host's lock connection and
// the host's own owner id, so that owners of two hosts never meet.
uint64_t sharedOwner(int64_t holder, uint64_t owner) {
  return static_cast<uint64_t>(holder) << 40 | (owner & ((uint64_t{1} << 40) - 1));
}

// The channel on which a host says that locks of a database (the payload) were given up.
constexpr const char* kChannel = "razud_locks";
// A queued request looks again at least this often: a holder that died sends no notice.
constexpr auto kRecheck = std::chrono::milliseconds(250);

// ticket: 0 for a held lock, else the queue entry's place (from razud.lock_tickets).
constexpr const char* kSetup =
    "BEGIN; SELECT pg_advisory_xact_lock(3, 0);"
    " CREATE SCHEMA IF NOT EXISTS razud;"
    " CREATE TABLE IF NOT EXISTS razud.locks(holder BIGINT NOT NULL, owner BIGINT NOT NULL,"
    " base INTEGER NOT NULL, database TEXT NOT NULL, kind INTEGER NOT NULL,"
    " set_number INTEGER NOT NULL, item INTEGER NOT NULL, value BYTEA NOT NULL,"
    " recno BIGINT NOT NULL, ticket BIGINT NOT NULL DEFAULT 0);"
    " ALTER TABLE razud.locks ADD COLUMN IF NOT EXISTS ticket BIGINT NOT NULL DEFAULT 0;"
    " CREATE SEQUENCE IF NOT EXISTS razud.lock_tickets;"
    " CREATE INDEX IF NOT EXISTS locks_database ON razud.locks(database);"
    " CREATE INDEX IF NOT EXISTS locks_holder ON razud.locks(holder, owner);"
    " COMMIT";

void insertRow(Connection& c, int64_t holder, uint64_t owner, int base,
               const std::string& database, const LockRequest& r, int64_t ticket) {
  Statement& ins = c.cached(
      "INSERT INTO razud.locks(holder, owner, base, database, kind, set_number, item, value,"
      " recno, ticket) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ins.bind(1, holder).bind(2, static_cast<int64_t>(owner)).bind(3, base);
  ins.bind(4, std::string_view(database)).bind(5, static_cast<int64_t>(r.kind));
  ins.bind(6, r.set).bind(7, r.item).bindBlob(8, r.value).bind(9, r.recno).bind(10, ticket);
  ins.run();
}

// Removes the rows of holders whose connection is gone.
void purgeDead(Connection& c, const std::string& database) {
  Statement& gone = c.cached(
      "DELETE FROM razud.locks WHERE database = ? AND holder NOT IN "
      "(SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL)");
  gone.bind(1, std::string_view(database)).run();
}

// One row of razud.locks as read by the statements below.
struct Row {
  int64_t holder, ticket;
  uint64_t owner;
  int base;
  LockRequest lock;
};

template <typename Visit>
void readRows(Connection& c, const std::string& database, Visit&& visit) {
  Statement& rows = c.cached(
      "SELECT holder, owner, base, kind, set_number, item, value, recno, ticket FROM razud.locks "
      "WHERE database = ?");
  rows.bind(1, std::string_view(database));
  while (rows.step()) {
    int64_t kind = rows.int64(3);
    if (kind < LockRequest::kDatabase || kind > LockRequest::kRecord) continue;
    Row row;
    row.holder = rows.int64(0);
    row.owner = static_cast<uint64_t>(rows.int64(1));
    row.base = static_cast<int>(rows.int64(2));
    row.lock.kind = static_cast<LockRequest::Kind>(kind);
    row.lock.set = static_cast<int>(rows.int64(4));
    row.lock.item = static_cast<int>(rows.int64(5));
    row.lock.value = rows.blob(6);
    row.lock.recno = static_cast<uint32_t>(rows.int64(7));
    row.ticket = rows.int64(8);
    visit(row);
  }
  rows.reset();
}

}  // namespace

SharedLocks::SharedLocks(std::string connInfo, int busyTimeoutMs)
    : connInfo_(std::move(connInfo)), busyTimeoutMs_(busyTimeoutMs) {}

SharedLocks::~SharedLocks() {
  {
    std::lock_guard<std::mutex> guard(noticeMutex_);
    stopping_ = true;
    if (listening_) listening_->interrupt();
  }
  noticed_.notify_all();
  if (listener_.joinable()) listener_.join();
}

Connection& SharedLocks::connection() {
  if (!connection_) {
    auto c = std::make_unique<Connection>(StoreLocation::postgres(connInfo_, kHostSchema), false,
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
// one count for nothing now, so this host's locks and queue entries are written again under the
// new holder, in one transaction that holds the turn of every database concerned (taken in
// name order, so that two hosts doing this at once cannot deadlock). A held lock that another
// host was granted meanwhile (while the old rows counted for nothing) is not written again:
// two holders of one lock must never both be in the table.
void SharedLocks::reinstate() {
  Connection& c = *connection_;
  Statement& me = c.cached("SELECT pg_backend_pid()");
  int64_t pid = me.step() ? me.int64(0) : 0;
  me.reset();
  std::set<std::string> databases;
  for (const auto& [owner, list] : mine_)
    for (const Held& h : list) databases.insert(h.database);
  for (const auto& [ticket, w] : waiting_) databases.insert(w.database);
  c.exec("BEGIN");
  try {
    Statement& old = c.cached("DELETE FROM razud.locks WHERE holder = ?");
    old.bind(1, holder_).run();  // the old connection's rows, should its process still live
    LockIndex others;
    for (const std::string& d : databases) {
      Statement& turn = c.cached("SELECT pg_advisory_xact_lock(2, hashtext(?))");
      turn.bind(1, std::string_view(d)).run();
      purgeDead(c, d);
      readRows(c, d, [&](const Row& row) {
        if (row.ticket == 0 && row.holder != pid)
          others.add(sharedOwner(row.holder, row.owner), d, row.lock);
      });
    }
    for (auto& [owner, list] : mine_) {
      uint64_t self = sharedOwner(pid, owner);
      const uint64_t who = owner;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const Held& h) {
                                  if (!others.conflicts(self, h.database, h.lock)) return false;
                                  std::vector<int>& bases = lost_[who];
                                  if (std::find(bases.begin(), bases.end(), h.base) == bases.end())
                                    bases.push_back(h.base);
                                  return true;
                                }),
                 list.end());
      for (const Held& h : list) insertRow(c, pid, owner, h.base, h.database, h.lock, 0);
    }
    for (const auto& [ticket, w] : waiting_)
      for (const LockRequest& r : w.locks) insertRow(c, pid, w.owner, w.base, w.database, r, ticket);
    c.exec("COMMIT");
  } catch (...) {
    c.execQuietly("ROLLBACK");
    throw;
  }
  holder_ = pid;
  anyLost_.store(!lost_.empty());
}

SharedLocks::Step SharedLocks::attempt(uint64_t owner, int base, const std::string& database,
                                       const std::vector<LockRequest>& locks, bool wait,
                                       int64_t* ticket, std::vector<LockRequest>* newlyAdded) {
  Connection& c = connection();
  c.exec("BEGIN");
  try {
    Statement& turn = c.cached("SELECT pg_backend_pid(), pg_advisory_xact_lock(2, hashtext(?))");
    turn.bind(1, std::string_view(database));
    int64_t pid = turn.step() ? turn.int64(0) : 0;
    turn.reset();
    if (holder_ == 0) {
      holder_ = pid;
    } else if (pid != holder_) {
      c.exec("ROLLBACK");
      reinstate();
      c.exec("BEGIN");
      turn.bind(1, std::string_view(database)).run();
    }
    purgeDead(c, database);

    // What is held, and the queue entries this request goes behind: all of them for a new
    // request, those with earlier tickets for a queued one.
    LockIndex held, ahead;
    std::vector<LockRequest> ownHeld;
    readRows(c, database, [&](const Row& row) {
      uint64_t who = sharedOwner(row.holder, row.owner);
      if (row.ticket == 0) {
        held.add(who, database, row.lock);
        if (row.holder == holder_ && row.owner == owner && row.base == base)
          ownHeld.push_back(row.lock);
      } else if (*ticket == 0 || row.ticket < *ticket) {
        ahead.add(who, database, row.lock);
      }
    });
    uint64_t self = sharedOwner(holder_, owner);
    std::vector<LockRequest> fresh;
    for (const LockRequest& r : locks)
      if (std::find(ownHeld.begin(), ownHeld.end(), r) == ownHeld.end()) fresh.push_back(r);
    bool blocked = false;
    for (const LockRequest& r : fresh)
      if (held.conflicts(self, database, r) || ahead.conflicts(self, database, r)) blocked = true;

    if (blocked) {
      if (*ticket != 0) {
        c.exec("COMMIT");  // still queued (what was purged stays purged)
        return Step::kQueued;
      }
      if (!wait) {
        c.exec("ROLLBACK");
        return Step::kRefused;
      }
      Statement& next = c.cached("SELECT nextval('razud.lock_tickets')");
      int64_t t = next.step() ? next.int64(0) : 0;
      next.reset();
      for (const LockRequest& r : fresh) insertRow(c, holder_, owner, base, database, r, t);
      c.exec("COMMIT");
      *ticket = t;
      waiting_[t] = Waiting{owner, base, database, fresh};
      return Step::kQueued;
    }

    if (*ticket == 0) {
      for (const LockRequest& r : fresh) insertRow(c, holder_, owner, base, database, r, 0);
    } else {
      Statement& grant = c.cached("UPDATE razud.locks SET ticket = 0 WHERE holder = ? AND ticket = ?");
      grant.bind(1, holder_).bind(2, *ticket).run();
    }
    c.exec("COMMIT");
    if (*ticket != 0) {
      fresh = waiting_[*ticket].locks;
      waiting_.erase(*ticket);
    }
    std::vector<Held>& mine = mine_[owner];
    for (const LockRequest& r : fresh) {
      if (newlyAdded) newlyAdded->push_back(r);
      mine.push_back({base, database, r});
    }
    return Step::kGranted;
  } catch (...) {
    c.execQuietly("ROLLBACK");
    throw;
  }
}

void SharedLocks::leave(int64_t ticket) noexcept {
  waiting_.erase(ticket);
  if (!connection_) return;
  try {
    // Those behind it may go now.
    Statement& del = connection_->cached(
        "WITH gone AS (DELETE FROM razud.locks WHERE holder = ? AND ticket = ? RETURNING database)"
        " SELECT pg_notify('razud_locks', d) FROM (SELECT DISTINCT database AS d FROM gone) g");
    del.bind(1, holder_).bind(2, ticket).run();
  } catch (...) {
  }
}

uint64_t SharedLocks::noticeCount(const std::string& database) {
  return notices_[database] + listenerStarts_;
}

bool SharedLocks::awaitNotice(const std::string& database, uint64_t seen,
                              std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(noticeMutex_);
  if (!listener_.joinable() && !stopping_) listener_ = std::thread([this] { listen(); });
  return noticed_.wait_until(lock, until,
                             [&] { return stopping_ || noticeCount(database) != seen; });
}

bool SharedLocks::firstWaiting(int64_t ticket, const std::string& database) {
  for (const auto& [t, w] : waiting_)
    if (w.database == database) return t == ticket;
  return true;
}

void SharedLocks::listen() {
  std::unique_ptr<PostgresNotices> notices;
  for (;;) {
    try {
      if (!notices) {
        std::unique_ptr<PostgresNotices> opened = listenPostgres(connInfo_, kChannel);
        std::lock_guard<std::mutex> guard(noticeMutex_);
        if (stopping_) return;
        notices = std::move(opened);
        listening_ = notices.get();
        ++listenerStarts_;  // notices may have gone by while nobody listened
        noticed_.notify_all();
      }
      std::vector<std::string> got = notices->wait(1000);
      std::lock_guard<std::mutex> guard(noticeMutex_);
      if (stopping_) {
        listening_ = nullptr;
        return;
      }
      for (const std::string& d : got) ++notices_[d];
      if (!got.empty()) noticed_.notify_all();
    } catch (const std::exception&) {
      // The store is unreachable: waiters look again on their own until the listener is back.
      std::unique_lock<std::mutex> lock(noticeMutex_);
      listening_ = nullptr;
      lock.unlock();
      notices.reset();
      lock.lock();
      if (noticed_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; }))
        return;
    }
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
  uint64_t seen;
  {
    std::lock_guard<std::mutex> guard(noticeMutex_);
    seen = noticeCount(database);
  }
  int64_t ticket = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    Step step = attempt(owner, base, database, locks, wait, &ticket, added);
    if (step == Step::kGranted) return Result::kGranted;
    if (step == Step::kRefused) return Result::kRefused;
  }
  // Queued: looked at again every kRecheck at least, and on a notice about the database when it
  // is this host's first queued request of the database (the others would mostly find the
  // lock just given to it; they look on their own time, or when they come first).
  auto nextLook = std::chrono::steady_clock::now() + kRecheck;
  try {
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      bool noticed = awaitNotice(database, seen, std::min(deadline, nextLook));
      {
        std::lock_guard<std::mutex> guard(noticeMutex_);
        seen = noticeCount(database);
      }
      std::lock_guard<std::mutex> guard(mutex_);
      auto now = std::chrono::steady_clock::now();
      if (noticed && now < nextLook && !firstWaiting(ticket, database)) continue;
      nextLook = now + kRecheck;
      if (attempt(owner, base, database, locks, wait, &ticket, added) == Step::kGranted)
        return Result::kGranted;
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(mutex_);
    leave(ticket);
    throw;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  leave(ticket);
  return Result::kTimedOut;
}

bool SharedLocks::takeLost(uint64_t owner, int base) {
  if (!anyLost_.load()) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = lost_.find(owner);
  if (it == lost_.end()) return false;
  auto at = std::find(it->second.begin(), it->second.end(), base);
  if (at == it->second.end()) return false;
  it->second.erase(at);
  if (it->second.empty()) lost_.erase(it);
  anyLost_.store(!lost_.empty());
  return true;
}

void SharedLocks::release(uint64_t owner, int base) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (auto gone = lost_.find(owner); gone != lost_.end()) {
    auto& bases = gone->second;
    bases.erase(std::remove_if(bases.begin(), bases.end(),
                               [base](int b) { return base == 0 || b == base; }),
                bases.end());
    if (bases.empty()) lost_.erase(gone);
    anyLost_.store(!lost_.empty());
  }
  auto it = mine_.find(owner);
  if (it == mine_.end()) return;
  auto& list = it->second;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [base](const Held& h) { return base == 0 || h.base == base; }),
             list.end());
  if (list.empty()) mine_.erase(it);
  if (!connection_) return;
  // The notice tells the waiters of each database concerned to look again.
  Statement& del =
      base == 0
          ? connection_->cached(
                "WITH gone AS (DELETE FROM razud.locks WHERE holder = ? AND owner = ? AND"
                " ticket = 0 RETURNING database) SELECT pg_notify('razud_locks', d) FROM"
                " (SELECT DISTINCT database AS d FROM gone) g")
          : connection_->cached(
                "WITH gone AS (DELETE FROM razud.locks WHERE holder = ? AND owner = ? AND"
                " base = ? AND ticket = 0 RETURNING database) SELECT pg_notify('razud_locks', d)"
                " FROM (SELECT DISTINCT database AS d FROM gone) g");
  del.bind(1, holder_).bind(2, static_cast<int64_t>(owner));
  if (base != 0) del.bind(3, base);
  del.run();
}

void SharedLocks::release(uint64_t owner, int base, const std::string& database,
                          const std::vector<LockRequest>& requests) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!connection_) return;
  std::vector<Held>& list = mine_[owner];
  bool removed = false;
  for (const LockRequest& r0 : requests) {
    LockRequest r = lockKey(r0);
    auto h = std::find_if(list.begin(), list.end(), [&](const Held& x) {
      return x.base == base && x.database == database && x.lock == r;
    });
    if (h == list.end()) continue;
    list.erase(h);
    Statement& del = connection_->cached(
        "DELETE FROM razud.locks WHERE holder = ? AND owner = ? AND base = ? AND database = ?"
        " AND kind = ? AND set_number = ? AND item = ? AND value = ? AND recno = ? AND ticket = 0");
    del.bind(1, holder_).bind(2, static_cast<int64_t>(owner)).bind(3, base);
    del.bind(4, std::string_view(database)).bind(5, static_cast<int64_t>(r.kind));
    del.bind(6, r.set).bind(7, r.item).bindBlob(8, r.value).bind(9, r.recno);
    del.run();
    removed = true;
  }
  if (list.empty()) mine_.erase(owner);
  if (removed) {
    Statement& notify = connection_->cached("SELECT pg_notify('razud_locks', ?)");
    notify.bind(1, std::string_view(database)).run();
  }
}

}  // namespace razud::host::store
