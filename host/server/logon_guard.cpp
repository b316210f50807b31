/*
 * Checks a name and password against the configured users and counts wrong passwords per name.
 * Names are upper-cased before both lookups, so the keys in users_ must be upper case to match.
 * The failure map is shared by all sessions under mutex_, while users_ is read without it and must
 * not change meanwhile.
 */
#include "host/server/logon_guard.h"

#include <cctype>

#include "host/common/password_hash.h"

namespace razud::host {

LogonGuard::LogonGuard(const HostConfig& config, Clock clock)
    : users_(config.users), lockout_(config.lockoutSeconds), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point LogonGuard::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

LogonResult LogonGuard::check(std::string_view user, std::string_view password) {
  std::string name(user);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto entry = users_.find(name);
  if (name.empty() || entry == users_.end()) return LogonResult::kUnknownUser;

  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto f = failures_.find(name);
    if (f != failures_.end() && f->second.count >= kFailuresBeforeLock) {
      if (now() < f->second.lockedUntil) return LogonResult::kLocked;
      failures_.erase(f);  // the lock has run out: a fresh start
    }
  }

  // Runs without the mutex, so one session's hash does not hold up the others; that is why the
  // lock state is tested again below.
  bool good = verifyPassword(password, entry->second);

  std::lock_guard<std::mutex> lock(mutex_);
  Failures& f = failures_[name];
  if (f.count >= kFailuresBeforeLock && now() < f.lockedUntil) {
    return LogonResult::kLocked;  // locked by another session while this one was checking
  }
  if (good) {
    failures_.erase(name);
    return LogonResult::kAccepted;
  }
  // The fifth wrong password in a row starts the lock but still returns kWrongPassword; a sixth
  // try during the lock gets kLocked.
  if (++f.count >= kFailuresBeforeLock) f.lockedUntil = now() + lockout_;
  return LogonResult::kWrongPassword;
}

long long LogonGuard::secondsLocked(std::string_view user) {
  std::string name(user);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> lock(mutex_);
  auto f = failures_.find(name);
  if (f == failures_.end() || f->second.count < kFailuresBeforeLock) return 0;
  auto left = f->second.lockedUntil - now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

}  // namespace razud::host
