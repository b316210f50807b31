/*
 * Notes a stop signal in a flag and passes it on as SIGTERM to the watched host, leaving the
 * program to poll interrupted() and wind down by itself. The constructor saves the handlers it
 * replaces and the destructor restores them. Flag and process id are process-wide.
 */
#include "platform/tools/signal_guard.h"

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

namespace razud::cli {

namespace {

volatile sig_atomic_t gSignal = 0;
volatile pid_t gHostPid = -1;

extern "C" void onDemoSignal(int sig) {
  gSignal = sig;
  if (gHostPid > 0) ::kill(gHostPid, SIGTERM);
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kCount = 3;
struct sigaction saved[kCount] {};
struct sigaction savedPipe {};

}  // namespace

SignalGuard::SignalGuard() {
  gSignal = 0;
  struct sigaction handler {};
  handler.sa_handler = onDemoSignal;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &handler, &saved[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &savedPipe);
}

SignalGuard::~SignalGuard() {
  // Cleared first, so that a late signal cannot reach an id the system has given to another
  // process.
  gHostPid = -1;
  for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &saved[i], nullptr);
  ::sigaction(SIGPIPE, &savedPipe, nullptr);
}

void SignalGuard::watchHost(long pid) { gHostPid = static_cast<pid_t>(pid); }

bool SignalGuard::interrupted() { return gSignal != 0; }

}  // namespace razud::cli
