// Slows down password guessing: failed checks are counted per key (a client address, a
// database); once a key has had its free failures, each further failure makes it cool down
// for a time that doubles with every failure, up to the lockout. A check under a key that cools
// down waits for the end when that is near, and is refused without looking at the password
// otherwise, so guesses cost the guesser time and the host no hashing. Failures are forgotten
// after a lockout's length without one.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_config.h"

namespace razud::host {

class GuessThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Settings {
    int freeFailures = 5;
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds lockout{300000};
    std::chrono::milliseconds longestWait{2000};  // a check waits at most this long
  };

  explicit GuessThrottle(Settings settings) : settings_(settings) {}
  // The settings of razud-host.ini: FreeGuesses, GuessDelayMs, LockoutSeconds.
  explicit GuessThrottle(const HostConfig& config);

  // Whether a check under these keys may go ahead (after waiting out a short cool-down).
  // *firstRefusal (when given) is set for the first refusal of a cool-down, so that a log
  // shows each cool-down once and not every guess.
  bool admit(const std::vector<std::string>& keys, bool* firstRefusal = nullptr);
  void failed(const std::vector<std::string>& keys);

 private:
  struct Failures {
    int count = 0;
    Clock::time_point last{};
    Clock::time_point until{};  // cooling down before this
    bool reported = false;      // a refusal of this cool-down was reported
  };
  // The end of the cool-down of the keys (now or earlier when there is none).
  Clock::time_point coolDownEnd(const std::vector<std::string>& keys, Clock::time_point now);

  Settings settings_;
  std::mutex mutex_;
  std::map<std::string, Failures> failures_;  // guarded by mutex_
};

}  // namespace razud::host
