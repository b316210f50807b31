// A change under way (put, update, delete): while a ChangeInterruption lives, SIGINT and SIGTERM
// end razud at once with a line that says what is known of the change, then exit status 130.
// Before the change is sent nothing has changed; once it is sent and before its commit is, the
// host rolls the open transaction back when the connection ends; once the commit is sent, the
// change may have been committed.
#pragma once

#include <string>

namespace razud::cli {

class ChangeInterruption {
 public:
  enum class Phase { kNotSent, kSent, kCommitSent, kCommitted };

  explicit ChangeInterruption(const std::string& what);
  ~ChangeInterruption();
  ChangeInterruption(const ChangeInterruption&) = delete;
  ChangeInterruption& operator=(const ChangeInterruption&) = delete;

  // Where the change stands now (the guard starts at kNotSent).
  static void reached(Phase phase);
};

}  // namespace razud::cli
