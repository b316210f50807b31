#include "platform/memory_probe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>

namespace razud::platform {
namespace {

uintptr_t pageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

constexpr size_t kProbesPerCall = 64;

}  // namespace

// The system copies one byte of every page of the range onto itself (process_vm_readv of the
// process's own memory): the copy reads through the page tables as they are now and fails with
// EFAULT instead of faulting when a page is missing or cannot be written. Nothing is cached, so
// a page made read-only since the last call is seen. The byte probed in each page lies inside
// the range, and gets back the value it had.
bool isWritable(const void* address, size_t length) {
  if (length == 0) return true;
  if (address == nullptr) return false;
  uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  if (length > UINTPTR_MAX - begin) return false;
  uintptr_t end = begin + length;
  static const pid_t self = ::getpid();
  iovec probes[kProbesPerCall];
  uintptr_t at = begin;
  while (at < end) {
    size_t n = 0;
    while (at < end && n < kProbesPerCall) {
      probes[n].iov_base = reinterpret_cast<void*>(at);
      probes[n].iov_len = 1;
      ++n;
      at = (at & ~(pageSize() - 1)) + pageSize();
      if (at == 0) at = end;  // the last page of the address space
    }
    ssize_t copied = ::process_vm_readv(self, probes, n, probes, n, 0);
    if (copied != static_cast<ssize_t>(n)) return false;
  }
  return true;
}

}  // namespace razud::platform
