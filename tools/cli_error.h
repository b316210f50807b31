// Failures of the command-line client. A usage error ends the program with status 2, a failed
// call with status 1; the text is what goes to standard error after "razud: ".
#pragma once

#include <stdexcept>
#include <string>

namespace razud::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace razud::cli
