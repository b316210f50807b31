// Password guessing: failed opens cool down the client's address and the database, for a time
// that grows with the failures; during a long cool-down checks are refused without hashing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/common/guess_throttle.h"
#include "host/common/password_hash.h"
#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(GuessThrottleTest, CoolDownsGrowWithFailuresAndLongOnesRefuse) {
  GuessThrottle throttle({/*freeFailures=*/2, /*firstDelay=*/40ms, /*lockout=*/10s,
                          /*longestWait=*/100ms});
  std::vector<std::string> keys = {"address A", "database D"};
  throttle.failed(keys);
  throttle.failed(keys);
  EXPECT_TRUE(throttle.admit(keys));  // the free failures cost nothing
  throttle.failed(keys);              // 40 ms
  auto start = Clock::now();
  EXPECT_TRUE(throttle.admit(keys));
  EXPECT_GE(Clock::now() - start, 35ms);
  throttle.failed(keys);  // 80 ms: still waited out
  EXPECT_TRUE(throttle.admit({"address B", "database D"}));
  throttle.failed(keys);  // 160 ms: longer than a check waits
  bool first = false;
  EXPECT_FALSE(throttle.admit({"address B", "database D"}, &first));
  EXPECT_TRUE(first);
  EXPECT_FALSE(throttle.admit({"address B", "database D"}, &first));
  EXPECT_FALSE(first);  // one report per key and cool-down
  EXPECT_FALSE(throttle.admit({"address A", "database E"}, &first));
  EXPECT_TRUE(first);
  EXPECT_TRUE(throttle.admit({"address B", "database E"}));
}

class GuessingTest : public StoreTest {
 protected:
  void restart(uint32_t freeGuesses, uint32_t delayMs) {
    service_.reset();
    config_.freeGuesses = freeGuesses;
    config_.guessDelayMs = delayMs;
    service_ = makeDatabaseService(config_);
  }
};

TEST_F(GuessingTest, FailedOpensCoolDownTheAddressAndTheDatabase) {
  std::string error;
  std::optional<Schema> notes =
      parseSchema("DATABASE NOTES; PASSWORDS: 1 NOTE; ITEMS: K X4; SETS: M MANUAL ENTRIES K(KEY);",
                  &error);
  ASSERT_TRUE(notes) << error;
  notes->passwords[0].hash = makePasswordHash("NOTE", kMinPasswordIterations);
  Database::create(dir_ + "/NOTES.db", *notes);
  restart(2, 60000);

  Client guesser(*service_, 1, "10.0.0.1");
  for (const char* guess : {"GUESS1", "GUESS2", "GUESS3"})
    EXPECT_EQ(guesser.open("SHOP", guess, 5), -21) << guess;
  // The third failure began a cool-down of a minute: every check is refused unchecked now,
  // the right password too, for the guesser's address and for the database.
  unsigned long hashed = passwordChecksComputed();
  EXPECT_EQ(guesser.open("SHOP", "WRITE", 5), -21);
  EXPECT_EQ(guesser.open("NOTES", "NOTE", 5), -21);
  Client other(*service_, 2, "10.0.0.2");
  EXPECT_EQ(other.open("SHOP", "WRITE", 5), -21);
  EXPECT_EQ(passwordChecksComputed(), hashed);
  EXPECT_GT(other.open("NOTES", "NOTE", 5), 0);  // another database from another address
}

TEST_F(GuessingTest, ShortCoolDownsAreWaitedOutAndTheRightPasswordStillOpens) {
  restart(1, 100);
  Client c(*service_, 1, "10.0.0.3");
  EXPECT_EQ(c.open("SHOP", "BAD1", 5), -21);
  EXPECT_EQ(c.open("SHOP", "BAD2", 5), -21);  // now 100 ms
  auto start = Clock::now();
  EXPECT_GT(c.open("SHOP", "WRITE", 5), 0);
  EXPECT_GE(Clock::now() - start, 90ms);
}

}  // namespace
}  // namespace razud::host::store::testing
