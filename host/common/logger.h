// The host's log: one line per event on stderr (or a test's sink), never a password and never
// record data.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace razud::host {

class Logger {
 public:
  using Sink = std::function<void(std::string_view line)>;

  Logger() = default;                    // writes to stderr
  explicit Logger(Sink sink) : sink_(std::move(sink)) {}

  // Writes one line: a UTC time stamp, "razud-host:" and the text (control characters in it
  // are shown as '?').
  void log(std::string_view text);
  void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::mutex mutex_;
  Sink sink_;
};

// A client's text made safe for one log line: printable characters only, cut to maxLength.
std::string printableText(std::string_view text, size_t maxLength = 64);

}  // namespace razud::host
