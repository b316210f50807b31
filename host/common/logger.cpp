/*
 * Builds one line of log text with a UTC time stamp and passes it to the sink, or to stderr when
 * there is none. Control characters become question marks, so a message cannot start a line of its
 * own.
 */
#include "host/common/logger.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace razud::host {

std::string printableText(std::string_view text, size_t maxLength) {
  std::string out;
  for (char c : text) {
    // Tested before appending: with a limit of 3, "abc" stays whole and "abcd" becomes "abc...".
    if (out.size() >= maxLength) {
      out += "...";
      break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  return out;
}

void Logger::log(std::string_view text) {
  char stamp[32] = "";
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  std::tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = stamp;
  line += " razud-host: ";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    line += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The sink runs with the mutex held, so it must not log through the same Logger.
  if (sink_) {
    sink_(line);
  } else {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

void Logger::logf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 1023 characters.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log(buffer);
}

}  // namespace razud::host
