/*
 * Tells whether a whole address range can be written, without touching it, by asking the system
 * about the page regions it crosses; the answer holds for the moment of the call.
 */
#include "platform/memory_probe.h"

#include <windows.h>

#include <cstdint>

namespace razud::platform {
namespace {

bool writableProtection(DWORD protect) {
  if ((protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
  // The low byte holds the base protection; modifiers such as PAGE_NOCACHE lie above it.
  DWORD base = protect & 0xFF;
  return base == PAGE_READWRITE || base == PAGE_WRITECOPY || base == PAGE_EXECUTE_READWRITE ||
         base == PAGE_EXECUTE_WRITECOPY;
}

}  // namespace

// Walks the regions of the range with VirtualQuery: every one must be committed and writable.
bool isWritable(const void* address, size_t length) {
  if (length == 0) return true;
  if (address == nullptr) return false;
  uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  // Otherwise begin + length would wrap and the loop would end at once.
  if (length > UINTPTR_MAX - begin) return false;
  uintptr_t end = begin + length;
  uintptr_t at = begin;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
    if (info.State != MEM_COMMIT || !writableProtection(info.Protect)) return false;
    uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // Ensures progress, also when regionEnd wraps to 0.
    if (regionEnd <= at) return false;
    at = regionEnd;
  }
  return true;
}

}  // namespace razud::platform
