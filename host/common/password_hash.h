// Salted PBKDF2-HMAC-SHA256 password hashes of [Users], as one text:
//   pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX
#pragma once

#include <string>
#include <string_view>

namespace razud::host {

inline constexpr unsigned kMinPasswordIterations = 100000;
inline constexpr unsigned kDefaultPasswordIterations = 200000;

// A new hash line for the password with a fresh random salt; empty when the random source or
// the hash fails.
std::string makePasswordHash(std::string_view password,
                             unsigned iterations = kDefaultPasswordIterations);

// True when the text is a well-formed hash line with at least kMinPasswordIterations.
bool isPasswordHash(std::string_view hashLine);

// Checks a password against a hash line in constant time over the hash; false for a malformed
// line. At most the number set by setConcurrentHashes (2 until then) run at once in the
// process; the others wait their turn, so guessing cannot take every core.
bool verifyPassword(std::string_view password, std::string_view hashLine);
void setConcurrentHashes(int n);
// Hashes verifyPassword has computed in this process.
unsigned long passwordChecksComputed();

}  // namespace razud::host
