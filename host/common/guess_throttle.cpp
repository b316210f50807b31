/*
 * Keeps a failure record for each key and turns it into a wait or a refusal. The failure path sets
 * the end of a cool-down and the admission path obeys the latest end among its keys; both use one
 * map under one mutex. A success is not recorded here, so a key's count goes back to zero only
 * after a quiet spell longer than the lockout.
 */
#include "host/common/guess_throttle.h"

#include <thread>

namespace razud::host {

namespace {
constexpr size_t kMaxKeys = 100000;  // the table is cleared of forgotten keys past this size
}

GuessThrottle::GuessThrottle(const HostConfig& config) {
  settings_.freeFailures = static_cast<int>(config.freeGuesses);
  settings_.firstDelay = std::chrono::milliseconds(config.guessDelayMs);
  settings_.lockout = std::chrono::milliseconds(int64_t{config.lockoutSeconds} * 1000);
  if (settings_.lockout < settings_.firstDelay) settings_.lockout = settings_.firstDelay;
}

GuessThrottle::Clock::time_point GuessThrottle::coolDownEnd(const std::vector<std::string>& keys,
                                                            Clock::time_point now) {
  Clock::time_point end = now;
  for (const std::string& key : keys) {
    auto it = failures_.find(key);
    if (it == failures_.end()) continue;
    // No cool-down is longer than the lockout, so one has always ended by the time its record is
    // dropped here.
    if (now - it->second.last > settings_.lockout) {
      failures_.erase(it);  // quiet for a lockout's length: forgotten
      continue;
    }
    if (it->second.until > end) end = it->second.until;
  }
  return end;
}

bool GuessThrottle::admit(const std::vector<std::string>& keys, bool* firstRefusal) {
  Clock::time_point now = Clock::now();
  Clock::time_point end;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    end = coolDownEnd(keys, now);
    if (end - now > settings_.longestWait) {
      bool first = false;
      for (const std::string& key : keys) {
        auto it = failures_.find(key);
        if (it != failures_.end() && it->second.until > now && !it->second.reported) {
          it->second.reported = true;
          first = true;
        }
      }
      if (firstRefusal) *firstRefusal = first;
      return false;
    }
  }
  if (end <= now) return true;
  // The mutex is already released, so a waiting check does not hold up the others.
  std::this_thread::sleep_until(end);
  return true;
}

void GuessThrottle::failed(const std::vector<std::string>& keys) {
  Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> guard(mutex_);
  if (failures_.size() > kMaxKeys) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      it = now - it->second.last > settings_.lockout ? failures_.erase(it) : std::next(it);
    }
  }
  for (const std::string& key : keys) {
    Failures& f = failures_[key];
    if (f.count > 0 && now - f.last > settings_.lockout) f = Failures{};
    f.last = now;
    if (++f.count <= settings_.freeFailures) continue;
    // With 5 free failures and a first delay of 1000 ms, the sixth failure gives 0 doublings and 1
    // s, the eighth 4 s; the fifteenth would give 512 s and is capped at a lockout of 300 s.
    int doublings = f.count - settings_.freeFailures - 1;
    auto delay = settings_.lockout;
    // Bounds the shift, since the count can keep growing.
    if (doublings < 30) {
      auto grown = settings_.firstDelay * (int64_t{1} << doublings);
      if (grown < delay) delay = grown;
    }
    f.until = now + delay;
    f.reported = false;
  }
}

}  // namespace razud::host
