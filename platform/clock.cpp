#include "platform/clock.h"

#include <sys/utsname.h>
#include <time.h>

#include <cstdlib>

namespace razud::platform {

uint32_t tickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void sleepMilliseconds(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

uint32_t operatingSystemVersion() {
  utsname u{};
  if (::uname(&u) != 0) return 0;
  char* end = nullptr;
  unsigned long major = std::strtoul(u.release, &end, 10);
  unsigned long minor = (end != nullptr && *end == '.') ? std::strtoul(end + 1, nullptr, 10) : 0;
  return static_cast<uint32_t>((major & 0xFF) | ((minor & 0xFF) << 8));
}

}  // namespace razud::platform
