/*
 * Opens the controlling terminal for each question or message, so prompts work even when the
 * standard streams are redirected. For a secret, askTerminal turns the echo off and has signal
 * handlers restore it should the process be interrupted. The saved terminal state is process-wide,
 * so one secret can be asked at a time.
 */
#include "platform/tools/terminal_prompt.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace razud::cli {

namespace {

// While a secret is typed the terminal's echo is off; an interrupt then must not leave it so.
int gQuietFd = -1;
termios gSavedTerminal{};
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gSavedActions[4];

// The signal is blocked while its handler runs, so the raised one arrives on return and ends the
// process by its default action, as the parent process expects to see.
extern "C" void restoreTerminalAndDie(int sig) {
  if (gQuietFd >= 0) ::tcsetattr(gQuietFd, TCSAFLUSH, &gSavedTerminal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void guardEcho(int fd, const termios& saved) {
  // State and descriptor are stored before the handlers go in, since a signal may come right
  // after.
  gSavedTerminal = saved;
  gQuietFd = fd;
  struct sigaction handler {};
  handler.sa_handler = restoreTerminalAndDie;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < 4; ++i) ::sigaction(kRestoreSignals[i], &handler, &gSavedActions[i]);
}

void unguardEcho() {
  for (size_t i = 0; i < 4; ++i) ::sigaction(kRestoreSignals[i], &gSavedActions[i], nullptr);
  gQuietFd = -1;
}

}  // namespace

bool haveTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> askTerminal(const std::string& prompt, bool secret) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The echo goes off before the prompt appears, so nothing typed after it is shown.
  termios saved{};
  bool restore = false;
  if (secret && ::tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    // Guarded before the echo changes, so that no signal can fall between the two steps.
    guardEcho(fd, saved);
    restore = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    if (!restore) unguardEcho();
  }
  std::string line;
  bool ended = ::write(fd, prompt.data(), prompt.size()) < 0;
  while (!ended) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Input that ends after "abc" still returns "abc"; only an end with nothing typed counts as
      // no answer.
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
    if (line.size() > 4096) break;
  }
  if (restore) {
    ::tcsetattr(fd, TCSADRAIN, &saved);  // keeps what is typed ahead for the next question
    unguardEcho();
  }
  ::close(fd);
  if (ended) return std::nullopt;
  return line;
}

void tellTerminal(const std::string& text) {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  ::close(fd);
}

}  // namespace razud::cli
