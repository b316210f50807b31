// Lock waits under contention: 32 sessions of one database take a lock, hold it for a
// millisecond and release it, for three seconds; 4 of them take the database, 8 a set, 20 a
// predicate on a value of their own. Prints the median and the longest wait of each kind, and
// how many locks each kind got. With arrival-order grants the database and set locks wait
// about as long as the predicates; a manager that lets compatible requests pass the waiting
// ones starves them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "host/store/lock_manager.h"

namespace {

using razud::host::store::LockManager;
using razud::host::store::LockRequest;
using Clock = std::chrono::steady_clock;

struct Kind {
  const char* name;
  int sessions;
  std::mutex mutex;
  std::vector<double> waitsMs;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  LockManager locks(100000, 1000000);
  Kind kinds[3] = {{"database", 4, {}, {}}, {"set", 8, {}, {}}, {"predicate", 20, {}, {}}};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  uint64_t owner = 0;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < kinds[k].sessions; ++i) {
      ++owner;
      threads.emplace_back([&, k, owner] {
        LockRequest r;
        if (k == 1) {
          r.kind = LockRequest::kSet;
          r.set = 1;
        } else if (k == 2) {
          r.kind = LockRequest::kPredicate;
          r.set = 1;
          r.item = 1;
          r.value = {static_cast<uint8_t>(owner)};
        }
        std::vector<double> mine;
        while (!stop.load()) {
          auto start = Clock::now();
          auto result = locks.acquire(owner, 1, "SALES", {r}, true, std::chrono::seconds(5));
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          if (result == LockManager::Result::kGranted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            locks.release(owner, 1);
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::lock_guard<std::mutex> guard(kinds[k].mutex);
        kinds[k].waitsMs.insert(kinds[k].waitsMs.end(), mine.begin(), mine.end());
      });
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop.store(true);
  for (auto& t : threads) t.join();
  std::printf("%-10s %8s %12s %12s\n", "lock", "granted", "median ms", "longest ms");
  for (Kind& k : kinds) {
    std::printf("%-10s %8zu %12.2f %12.2f\n", k.name, k.waitsMs.size(), percentile(k.waitsMs, 0.5),
                percentile(k.waitsMs, 1.0));
  }
  return 0;
}
