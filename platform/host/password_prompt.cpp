/*
 * Reads one line from standard input byte by byte, so nothing past the newline is consumed. On a
 * terminal, echo is switched off around that read and the saved settings are put back.
 */
#include "platform/host/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace razud::host {

namespace {

std::optional<std::string> readLine(int fd) {
  std::string line;
  char c = 0;
  bool any = false;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  // An empty line gives an empty string; only input that ends before any byte gives nothing.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> readPassword(const char* prompt) {
  if (!::isatty(STDIN_FILENO)) return readLine(STDIN_FILENO);
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios saved{};
  bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the newline, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  auto line = readLine(STDIN_FILENO);
  if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return line;
}

}  // namespace razud::host
