// The writability probe behind the kernel's check of caller buffers.
#pragma once

#include <cstddef>

namespace razud::platform {

// True when every byte of [address, address + length) is mapped and writable. Nothing is
// written. A length of 0 is always writable; a null address with a nonzero length never is.
bool isWritable(const void* address, size_t length);

}  // namespace razud::platform
