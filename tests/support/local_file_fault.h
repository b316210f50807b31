// Local file calls of a transfer that fail on purpose: install one of the three, and from its
// (countdown + 1)th use on it fails with error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/local_file.h"

namespace razud::testing {

struct LocalFault {
  static inline int countdown = 0;
  static inline int error = 0;
  static int read(int fd, uint8_t* buffer, size_t n, size_t* got) {
    if (--countdown < 0) return error;
    return platform::systemLocalFileCalls().read(fd, buffer, n, got);
  }
  static int write(int fd, const uint8_t* data, size_t n) {
    if (--countdown < 0) return error;
    return platform::systemLocalFileCalls().write(fd, data, n);
  }
  static int rename(const char* from, const char* to) {
    if (--countdown < 0) return error;
    return platform::systemLocalFileCalls().rename(from, to);
  }
};

}  // namespace razud::testing
