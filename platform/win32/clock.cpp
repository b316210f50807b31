#include "platform/clock.h"

#include <windows.h>

namespace razud::platform {

uint32_t tickCount() { return static_cast<uint32_t>(::GetTickCount()); }

void sleepMilliseconds(uint32_t ms) { ::Sleep(ms); }

// GetVersion's low word already holds the major version in its low byte and the minor version
// in the next; the high word (build number) is not part of the kernel's version word.
uint32_t operatingSystemVersion() { return static_cast<uint32_t>(::GetVersion()) & 0xFFFFu; }

}  // namespace razud::platform
