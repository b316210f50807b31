// The signals of a running demo: while a SignalGuard lives, SIGINT, SIGTERM and SIGHUP are
// noted and stop the host process being watched, and a closed output (SIGPIPE) ends the tour
// instead of the process.
#pragma once

namespace razud::cli {

class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // The process a signal stops (-1: none).
  static void watchHost(long pid);
  // Whether a signal has arrived since the guard was made.
  static bool interrupted();
};

}  // namespace razud::cli
