// The check made before every copy into a caller's buffer.
#pragma once

#include <cstddef>

#include "platform/memory_probe.h"

namespace razud::core {

// IsBadHugeWritePtr turned around: true when the caller's range can take length bytes.
inline bool callerCanWrite(const void* address, size_t length) {
  return platform::isWritable(address, length);
}

}  // namespace razud::core
