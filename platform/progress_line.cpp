/*
 * Builds the line in two parts, the status text and a tail of counts and rate, and shortens the
 * status first when they do not fit the width together.
 */
#include "platform/progress_line.h"

#include <cstdio>

namespace razud::platform {

std::string progressLine(const std::string& status, int64_t done, int64_t total,
                         uint32_t elapsedMs, size_t width) {
  char counts[96];
  if (total > 0) {
    // Capped at 100 when more arrives than was announced.
    int64_t percent = done >= total ? 100 : done * 100 / total;
    std::snprintf(counts, sizeof counts, "  %lld/%lld bytes  %3lld%%", static_cast<long long>(done),
                  static_cast<long long>(total), static_cast<long long>(percent));
  } else {
    std::snprintf(counts, sizeof counts, "  %lld bytes", static_cast<long long>(done));
  }
  std::string tail = counts;
  if (elapsedMs > 0) {
    double rate = static_cast<double>(done) * 1000.0 / elapsedMs;
    const char* unit = "B/s";
    // Steps up by 1000 while the number is too large: 1500000 B/s becomes 1500 kB/s, then 1.5
    // MB/s. GB/s is the last unit.
    for (const char* next : {"kB/s", "MB/s", "GB/s"}) {
      if (rate < 1000.0) break;
      rate /= 1000.0;
      unit = next;
    }
    char text[32];
    std::snprintf(text, sizeof text, "  %.1f %s", rate, unit);
    tail += text;
  }
  // The counts matter more than the end of a long status text.
  std::string head = status;
  if (head.size() + tail.size() > width) {
    // The 3 is for the dots: width 40 and a tail of 30 leave 7 characters of status.
    size_t room = width > tail.size() + 3 ? width - tail.size() - 3 : 0;
    head = head.substr(0, room) + "...";
  }
  std::string line = head + tail;
  // Takes effect when the tail and dots alone exceed the width.
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace razud::platform
