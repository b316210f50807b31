/*
 * Thin wrappers over process-wide system calls; blockStopSignals must come before waitStopSignal,
 * which collects the same two signals synchronously instead of through a handler.
 */
#include "platform/host/process.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>

namespace razud::host::os {

namespace {

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void blockStopSignals() {
  sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int waitStopSignal(int timeoutMs) {
  sigset_t signals = stopSignals();
  // Splits milliseconds into seconds and nanoseconds: 1500 becomes 1 s and 500000000 ns.
  timespec tick{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000 * 1000};
  int sig = sigtimedwait(&signals, nullptr, &tick);
  // A time-out or an interruption makes sigtimedwait return -1, reported as 0.
  return sig == SIGINT || sig == SIGTERM ? sig : 0;
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

long processId() { return static_cast<long>(::getpid()); }

bool standardInputIsTerminal() { return ::isatty(0) != 0; }

}  // namespace razud::host::os
