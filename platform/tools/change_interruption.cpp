/*
 * Builds four closing messages, one for each phase of a change, and installs a handler for SIGINT
 * and SIGTERM that writes the one for the current phase and ends the process. The constructor
 * fills the texts and the phase before it installs the handler, and the destructor puts the
 * earlier handlers back. Texts, phase and saved handlers are process-wide, so guards must not
 * overlap.
 */
#include "platform/tools/change_interruption.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace razud::cli {

namespace {

// The lines are made before any signal can come: the handler only picks one and writes it.
constexpr int kPhases = 4;
constexpr size_t kLine = 160;
char gLines[kPhases][kLine];
size_t gLengths[kPhases];
volatile sig_atomic_t gPhase = 0;

extern "C" void onChangeSignal(int) {
  int phase = gPhase;
  if (phase < 0 || phase >= kPhases) phase = 0;
  // Only write and _exit run here: both may be called from a signal handler, unlike stdio or exit.
  ssize_t ignored = ::write(2, gLines[phase], gLengths[phase]);
  (void)ignored;
  ::_exit(130);
}

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction saved[2] {};

}  // namespace

ChangeInterruption::ChangeInterruption(const std::string& what) {
  const char* w = what.c_str();
  const char* formats[kPhases] = {
      "razud: interrupted before the %s was sent; nothing was changed\n",
      "razud: interrupted after the %s was sent, before its commit; the host rolls it back\n",
      "razud: interrupted after the %s was sent; it may have been committed\n",
      "razud: interrupted after the %s was committed\n",
  };
  for (int i = 0; i < kPhases; ++i) {
    int n = std::snprintf(gLines[i], kLine, formats[i], w);
    // snprintf returns the length the full text needs, so a result of 200 means 159 characters
    // were kept.
    gLengths[i] = n < 0 ? 0 : static_cast<size_t>(n) < kLine ? static_cast<size_t>(n) : kLine - 1;
  }
  gPhase = static_cast<int>(Phase::kNotSent);
  struct sigaction handler {};
  handler.sa_handler = onChangeSignal;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < 2; ++i) ::sigaction(kSignals[i], &handler, &saved[i]);
}

ChangeInterruption::~ChangeInterruption() {
  for (size_t i = 0; i < 2; ++i) ::sigaction(kSignals[i], &saved[i], nullptr);
}

void ChangeInterruption::reached(Phase phase) { gPhase = static_cast<int>(phase); }

}  // namespace razud::cli
