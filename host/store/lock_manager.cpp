#include "host/store/lock_manager.h"

#include <algorithm>

namespace razud::host::store {

namespace {
bool clash(const LockRequest& a, const LockRequest& b) {
  using K = LockRequest;
  if (a.kind == K::kDatabase || b.kind == K::kDatabase) return true;
  if (a.set != b.set) return false;
  if (a.kind == K::kSet || b.kind == K::kSet) return true;
  if (a.kind == K::kPredicate && b.kind == K::kPredicate)
    return a.item != b.item || a.value == b.value;
  if (a.kind == K::kRecord && b.kind == K::kRecord) return a.recno == b.recno;
  return true;  // a predicate against a record lock: the record's value is not known here
}
}  // namespace

bool LockManager::conflicts(uint64_t owner, const std::string& database,
                            const LockRequest& r) const {
  for (const HeldLock& h : locks_)
    if (h.owner != owner && h.database == database && clash(h.lock, r)) return true;
  return false;
}

LockManager::Result LockManager::acquire(uint64_t owner, int base, const std::string& database,
                                         const std::vector<LockRequest>& requests, bool wait,
                                         std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool blocked = false;
    for (const LockRequest& r : requests)
      if (conflicts(owner, database, r)) blocked = true;
    if (!blocked) {
      for (const LockRequest& r : requests) locks_.push_back({owner, base, database, r});
      return Result::kGranted;
    }
    if (!wait) return Result::kRefused;
    if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) {
      bool still = false;
      for (const LockRequest& r : requests)
        if (conflicts(owner, database, r)) still = true;
      if (still) return Result::kTimedOut;
    }
  }
}

void LockManager::release(uint64_t owner, int base) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    locks_.erase(std::remove_if(locks_.begin(), locks_.end(),
                                [&](const HeldLock& h) {
                                  return h.owner == owner && (base == 0 || h.base == base);
                                }),
                 locks_.end());
  }
  changed_.notify_all();
}

std::vector<HeldLock> LockManager::held(const std::string& database) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<HeldLock> out;
  for (const HeldLock& h : locks_)
    if (h.database == database) out.push_back(h);
  return out;
}

bool LockManager::covers(uint64_t owner, int base, int set,
                         const std::vector<std::pair<int, std::vector<uint8_t>>>& values,
                         uint32_t recno) const {
  std::lock_guard<std::mutex> guard(mutex_);
  for (const HeldLock& h : locks_) {
    if (h.owner != owner || h.base != base) continue;
    const LockRequest& l = h.lock;
    if (l.kind == LockRequest::kDatabase) return true;
    if (l.set != set) continue;
    if (l.kind == LockRequest::kSet) return true;
    if (l.kind == LockRequest::kRecord && recno != 0 && l.recno == recno) return true;
    if (l.kind == LockRequest::kPredicate) {
      for (const auto& [item, value] : values)
        if (item == l.item && value == l.value) return true;
    }
  }
  return false;
}

}  // namespace razud::host::store
