/*
 * Grants and releases locks for owners, each under one of its bases, and lets conflicting requests
 * wait in a queue. A LockIndex counts owners at several levels, so a conflict is found by lookups
 * rather than by comparing locks one by one; held_ indexes granted locks and queued_ the waiting
 * ones. acquire grants a request whole or not at all, and release and timeouts call grantWaiting
 * to pass freed locks on. The manager's shared state is guarded by mutex_, which blocked, grant
 * and grantWaiting expect to be held already.
 */
#include "host/store/lock_manager.h"

#include <algorithm>
#include <cassert>

namespace razud::host::store {

namespace {

using Owners = std::map<uint64_t, uint32_t>;

void increment(Owners& owners, uint64_t owner) { ++owners[owner]; }

// An owner may be counted several times in one place, for instance through locks on different
// bases. It leaves the map when its count reaches zero, because others judges by the map's size
// and would otherwise see owners that hold nothing.
void decrement(Owners& owners, uint64_t owner) {
  auto it = owners.find(owner);
  assert(it != owners.end());
  if (it == owners.end()) return;
  if (--it->second == 0) owners.erase(it);
}

// Whether anyone but owner is counted.
bool others(const Owners& owners, uint64_t owner) {
  return owners.size() > 1 || (owners.size() == 1 && owners.begin()->first != owner);
}

template <typename Map, typename Key>
bool othersAt(const Map& map, const Key& key, uint64_t owner) {
  auto it = map.find(key);
  return it != map.end() && others(it->second, owner);
}

template <typename Map, typename Key>
void decrementAt(Map& map, const Key& key, uint64_t owner) {
  auto it = map.find(key);
  if (it == map.end()) return;
  decrement(it->second, owner);
  // Empty entries are dropped so that the maps list only items, values and records with a lock on
  // them; conflicts walks byItem and profits from this.
  if (it->second.empty()) map.erase(it);
}

// The fields that take part in a lock of this kind; the others are cleared so that one lock
// has one key.
LockRequest normalised(const LockRequest& r) {
  // Without this, two record locks on the same number but with different leftover values would
  // count as two locks, and covers would not find them by its exact lookup.
  LockRequest n;
  n.kind = r.kind;
  if (r.kind == LockRequest::kDatabase) return n;
  n.set = r.set;
  if (r.kind == LockRequest::kPredicate) {
    n.item = r.item;
    n.value = r.value;
  } else if (r.kind == LockRequest::kRecord) {
    n.recno = r.recno;
  }
  return n;
}

}  // namespace

LockRequest lockKey(const LockRequest& r) { return normalised(r); }

// Counts one lock at each level a conflict test may ask about. A predicate on set 3, item 5 raises
// the database's all, the set's all and predicates, byItem for 5 and byValue for the pair. remove
// must undo exactly the same counts, so it needs an equal request.
void LockIndex::add(uint64_t owner, const std::string& database, const LockRequest& r) {
  DatabaseIndex& d = databases_[database];
  increment(d.all, owner);
  if (r.kind == LockRequest::kDatabase) {
    increment(d.whole, owner);
    return;
  }
  SetIndex& s = d.sets[r.set];
  increment(s.all, owner);
  switch (r.kind) {
    case LockRequest::kSet:
      increment(s.whole, owner);
      break;
    case LockRequest::kPredicate:
      increment(s.predicates, owner);
      increment(s.byItem[r.item], owner);
      increment(s.byValue[{r.item, r.value}], owner);
      break;
    case LockRequest::kRecord:
      increment(s.records, owner);
      increment(s.byRecord[r.recno], owner);
      break;
    case LockRequest::kDatabase:
      break;
  }
}

void LockIndex::remove(uint64_t owner, const std::string& database, const LockRequest& r) {
  auto d = databases_.find(database);
  if (d == databases_.end()) return;
  decrement(d->second.all, owner);
  if (r.kind == LockRequest::kDatabase) {
    decrement(d->second.whole, owner);
  } else if (auto s = d->second.sets.find(r.set); s != d->second.sets.end()) {
    SetIndex& set = s->second;
    decrement(set.all, owner);
    switch (r.kind) {
      case LockRequest::kSet:
        decrement(set.whole, owner);
        break;
      case LockRequest::kPredicate:
        decrement(set.predicates, owner);
        decrementAt(set.byItem, r.item, owner);
        decrementAt(set.byValue, std::make_pair(r.item, r.value), owner);
        break;
      case LockRequest::kRecord:
        decrement(set.records, owner);
        decrementAt(set.byRecord, r.recno, owner);
        break;
      case LockRequest::kDatabase:
        break;
    }
    // Each lock in a set is also counted in its all, so an empty all means that nothing else in
    // the set is in use. The same holds for the database below.
    if (set.all.empty()) d->second.sets.erase(s);
  }
  if (d->second.all.empty()) databases_.erase(d);
}

// Conflicts: a database lock with everything on its database; a set lock with everything on
// its set; predicates on one set when they name different items or the same value; record
// locks on the same number; a predicate and a record lock on one set always (the record's
// values are not known here).
bool LockIndex::conflicts(uint64_t owner, const std::string& database, const LockRequest& r) const {
  auto d = databases_.find(database);
  if (d == databases_.end()) return false;
  // An owner's own locks do not stand in its way, even when they were taken on another base.
  if (others(d->second.whole, owner)) return true;
  if (r.kind == LockRequest::kDatabase) return others(d->second.all, owner);
  auto s = d->second.sets.find(r.set);
  if (s == d->second.sets.end()) return false;
  const SetIndex& set = s->second;
  if (others(set.whole, owner)) return true;
  switch (r.kind) {
    case LockRequest::kSet:
      return others(set.all, owner);
    case LockRequest::kPredicate:
      if (others(set.records, owner)) return true;
      // One record can match predicates on two different items, so those conflict whatever their
      // values. On the same item, different values cannot meet in one record, and only the equal
      // value is looked up.
      for (const auto& [item, owners] : set.byItem)  // at most the set's items
        if (item != r.item && others(owners, owner)) return true;
      return othersAt(set.byValue, std::make_pair(r.item, r.value), owner);
    case LockRequest::kRecord:
      return others(set.predicates, owner) || othersAt(set.byRecord, r.recno, owner);
    case LockRequest::kDatabase:
      break;
  }
  return false;
}

// One conflicting lock blocks the whole request, so no request holds a part of its locks while it
// waits for the rest.
bool LockManager::blocked(uint64_t owner, const std::string& database,
                          const std::vector<LockRequest>& locks, const LockIndex& ahead) const {
  for (const LockRequest& r : locks)
    if (held_.conflicts(owner, database, r) || ahead.conflicts(owner, database, r)) return true;
  return false;
}

void LockManager::grant(uint64_t owner, int base, const std::string& database,
                        const std::vector<LockRequest>& locks) {
  OwnerLocks& o = owners_[owner];
  BaseLocks& b = o.bases[base];
  b.database = database;
  for (const LockRequest& r : locks) {
    // A lock may have been granted on this base while the request waited. Counting it again would
    // leave held_ and the totals too high, since release takes each lock of the base off once.
    if (!b.locks.insert(r).second) continue;
    held_.add(owner, database, r);
    ++o.count;
    ++total_;
  }
}

// Goes through the queue in order of arrival. A request may pass those in front only when it
// conflicts with none of them: behind a waiter for set 1, a record lock on set 1 stays while a
// lock on set 2 can go. Each grant enters held_ at once, so later waiters are tested against it.
void LockManager::grantWaiting() {
  LockIndex ahead;  // the locks of the requests still waiting in front of the one looked at
  bool any = false;
  for (auto it = queue_.begin(); it != queue_.end();) {
    Waiter* w = *it;
    if (total_ + w->locks.size() <= perHost_ && !blocked(w->owner, w->database, w->locks, ahead)) {
      for (const LockRequest& r : w->locks) queued_.remove(w->owner, w->database, r);
      grant(w->owner, w->base, w->database, w->locks);
      w->granted = true;
      any = true;
      it = queue_.erase(it);
    } else {
      for (const LockRequest& r : w->locks) ahead.add(w->owner, w->database, r);
      ++it;
    }
  }
  // All waiters share one condition variable, so each is woken and checks its own granted flag.
  if (any) changed_.notify_all();
}

LockManager::Result LockManager::acquire(uint64_t owner, int base, const std::string& database,
                                         const std::vector<LockRequest>& requests, bool wait,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  // The locks this request adds: each once, none the session holds already on this base.
  std::set<LockRequest> wanted;
  const BaseLocks* mine = nullptr;
  if (auto o = owners_.find(owner); o != owners_.end()) {
    if (auto b = o->second.bases.find(base); b != o->second.bases.end()) mine = &b->second;
  }
  for (const LockRequest& r : requests) {
    LockRequest key = normalised(r);
    if (!mine || !mine->locks.count(key)) wanted.insert(std::move(key));
  }
  // Locks already held on this base need no new grant, so such a request succeeds even when others
  // are waiting.
  if (wanted.empty()) return Result::kGranted;
  size_t owned = 0;
  if (auto o = owners_.find(owner); o != owners_.end()) owned = o->second.count;
  // The limits are tested before any conflict, so a request that exceeds them is turned down at
  // once, even when it was willing to wait.
  if (owned + wanted.size() > perSession_) return Result::kSessionFull;
  if (total_ + wanted.size() > perHost_) return Result::kHostFull;

  std::vector<LockRequest> locks(wanted.begin(), wanted.end());
  // Every waiting request came first: this one goes after those it conflicts with.
  if (!blocked(owner, database, locks, queued_)) {
    grant(owner, base, database, locks);
    return Result::kGranted;
  }
  if (!wait) return Result::kRefused;

  // The queue points to this object on the waiting thread's stack, so it must be out of queue_
  // before the function returns: grantWaiting removes it on a grant, the code below on a timeout.
  Waiter w{owner, base, database, std::move(locks)};
  for (const LockRequest& r : w.locks) queued_.add(owner, database, r);
  queue_.push_back(&w);
  // The mutex is released during the wait. The flag is read again when time runs out, so a grant
  // that comes at the last moment still counts.
  bool granted = changed_.wait_for(guard, timeout, [&w] { return w.granted; });
  if (granted) return Result::kGranted;
  queue_.remove(&w);
  for (const LockRequest& r : w.locks) queued_.remove(owner, database, r);
  grantWaiting();  // those behind it may go now
  return Result::kTimedOut;
}

void LockManager::release(uint64_t owner, int base) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto o = owners_.find(owner);
  if (o == owners_.end()) return;
  for (auto b = o->second.bases.begin(); b != o->second.bases.end();) {
    // Base 0 stands for all bases of the owner.
    if (base != 0 && b->first != base) {
      ++b;
      continue;
    }
    for (const LockRequest& r : b->second.locks) held_.remove(owner, b->second.database, r);
    o->second.count -= b->second.locks.size();
    total_ -= b->second.locks.size();
    b = o->second.bases.erase(b);
  }
  if (o->second.bases.empty()) owners_.erase(o);
  // Runs once, after all the locks are gone, so that a waiter needing several of them finds them
  // free together.
  grantWaiting();
}

std::vector<HeldLock> LockManager::held(const std::string& database) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<HeldLock> out;
  for (const auto& [owner, o] : owners_)
    for (const auto& [base, b] : o.bases)
      if (b.database == database)
        for (const LockRequest& r : b.locks) out.push_back({owner, base, database, r});
  return out;
}

bool LockManager::covers(uint64_t owner, int base, int set,
                         const std::vector<std::pair<int, std::vector<uint8_t>>>& values,
                         uint32_t recno) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto o = owners_.find(owner);
  if (o == owners_.end()) return false;
  auto b = o->second.bases.find(base);
  if (b == o->second.bases.end()) return false;
  const std::set<LockRequest>& locks = b->second.locks;
  // The lookups below match whole keys, so fields that do not belong to a kind must keep their
  // default values, as in normalised.
  LockRequest key;
  if (locks.count(key)) return true;  // the database
  key.kind = LockRequest::kSet;
  key.set = set;
  if (locks.count(key)) return true;
  if (recno != 0) {
    key.kind = LockRequest::kRecord;
    key.recno = recno;
    if (locks.count(key)) return true;
    // A leftover record number would make the predicate keys below differ from the stored ones.
    key.recno = 0;
  }
  key.kind = LockRequest::kPredicate;
  // A predicate lock on any one of the given item values is enough.
  for (const auto& [item, value] : values) {
    key.item = item;
    key.value = value;
    if (locks.count(key)) return true;
  }
  return false;
}

size_t LockManager::waiting() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return queue_.size();
}

// A lock that one owner holds on two bases counts twice here, just as it does against the limits.
size_t LockManager::total() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return total_;
}

}  // namespace razud::host::store
