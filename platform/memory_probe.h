// The writability probe behind the kernel's check of caller buffers.
#pragma once

#include <cstddef>

namespace razud::platform {

// True when every byte of [address, address + length) is mapped and writable, as the mappings
// are at the moment of the call (no answer is kept). In each page of the range a few bytes of
// the range are read and written back unchanged (another thread writing those very bytes at
// that instant could see its write undone: the range is meant to be written by the caller). A length of 0 is always writable; a null address with
// a nonzero length never is.
bool isWritable(const void* address, size_t length);

}  // namespace razud::platform
