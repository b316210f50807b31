/*
 * Makes password lines and verifies against them: a line carries all that verification needs
 * besides the password, and a line with a broken form or too few iterations is refused.
 */
#include <gtest/gtest.h>

#include "host/common/password_hash.h"

namespace razud::host {
namespace {

TEST(PasswordHashTest, VerifiesOnlyTheRightPasswordAndSaltsEveryHash) {
  std::string a = makePasswordHash("secret", kMinPasswordIterations);
  std::string b = makePasswordHash("secret", kMinPasswordIterations);
  ASSERT_FALSE(a.empty());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind("pbkdf2-sha256$100000$", 0), 0u) << a;
  EXPECT_NE(a, b);  // different salts
  EXPECT_TRUE(isPasswordHash(a));
  EXPECT_TRUE(verifyPassword("secret", a));
  EXPECT_TRUE(verifyPassword("secret", b));
  EXPECT_FALSE(verifyPassword("Secret", a));
  EXPECT_FALSE(verifyPassword("", a));
  EXPECT_FALSE(verifyPassword("secret ", a));
  EXPECT_EQ(a.find("secret"), std::string::npos);
}

TEST(PasswordHashTest, FewerIterationsAreRaisedToTheMinimum) {
  std::string line = makePasswordHash("pw", 10);
  EXPECT_EQ(line.rfind("pbkdf2-sha256$100000$", 0), 0u) << line;
}

TEST(PasswordHashTest, MalformedLinesNeverVerify) {
  std::string good = makePasswordHash("pw", kMinPasswordIterations);
  // The name fills indexes 0 to 12 and its '$' is at 13, so the search from 14 finds the '$' at
  // 20, after "100000"; the tail from 21 is kept intact, leaving the count as the only fault.
  const std::string bad[] = {
      "",
      "pw",
      "sha1$100000$00$00",
      good.substr(0, good.size() - 2),               // hash cut short
      "pbkdf2-sha256$abc$" + good.substr(good.find('$', 14) + 1),
      "pbkdf2-sha256$99999$" + good.substr(good.find('$', 14) + 1),
      good + "$",
  };
  for (const std::string& line : bad) {
    EXPECT_FALSE(isPasswordHash(line)) << line;
    EXPECT_FALSE(verifyPassword("pw", line)) << line;
  }
}

}  // namespace
}  // namespace razud::host
