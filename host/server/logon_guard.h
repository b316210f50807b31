// The user check shared by all sessions: verifies a user name and password against [Users]
// and locks a name for a while after five failed checks in a row.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "host/host_config.h"
#include "wire/conditions.h"

namespace razud::host {

// Results of the user check as the wire carries them.
enum class LogonResult : int16_t {
  kAccepted = wire::kUserAccepted,
  kUnknownUser = wire::kUserUnknown,
  kWrongPassword = wire::kUserWrongPassword,
  kLocked = wire::kUserLocked,
};

inline constexpr int kFailuresBeforeLock = 5;

class LogonGuard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LogonGuard(const HostConfig& config, Clock clock = {});

  // user is matched without regard to case. A locked name is refused even with the right
  // password; a success clears the name's failures.
  LogonResult check(std::string_view user, std::string_view password);
  // Whole seconds (rounded up) until a locked name may log on again; 0 when it is not locked.
  long long secondsLocked(std::string_view user);

 private:
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point lockedUntil{};
  };
  std::chrono::steady_clock::time_point now() const;

  const std::map<std::string, std::string>& users_;
  std::chrono::seconds lockout_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Failures> failures_;
};

}  // namespace razud::host
