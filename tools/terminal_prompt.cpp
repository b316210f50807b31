/*
 * Asks and tells the user through /dev/tty, which works even when standard input and output are
 * redirected, and reads a secret from the first line of a file. Without a terminal the functions
 * return false, nullopt or nothing instead of throwing.
 */
#include "terminal_prompt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <termios.h>
#include <unistd.h>

#include "cli_error.h"

namespace razud::cli {

bool haveTerminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<std::string> askTerminal(const std::string& prompt, bool secret) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (::write(fd, prompt.data(), prompt.size()) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  termios saved{};
  bool restore = false;
  if (secret && ::tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still echoes the newline, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    restore = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  std::string line;
  bool ended = false;
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of input before any character gives nullopt, while a bare Enter gives an empty string.
      ended = line.empty();
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
    if (line.size() > 4096) break;
  }
  // The saved settings go back before the descriptor is closed, and only if changing them had
  // worked.
  if (restore) ::tcsetattr(fd, TCSAFLUSH, &saved);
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

std::string readSecretFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CallError("cannot read " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  // Drops the carriage return of a CRLF line ending.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace razud::cli
