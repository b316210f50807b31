// Millisecond ticks and the operating system's version.
#pragma once

#include <cstdint>

namespace razud::platform {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick count.
uint32_t tickCount();
void sleepMilliseconds(uint32_t ms);
// Low byte major version, next byte minor version (the running kernel's release).
uint32_t operatingSystemVersion();

}  // namespace razud::platform
