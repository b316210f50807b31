#include "platform/memory_probe.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace razud::platform {
namespace {

uintptr_t pageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

constexpr size_t kProbesPerCall = 64;

// Every probe asks the system to read bytes of the page and write them back where they were:
// the copy goes through the page tables as they are at that moment and fails with EFAULT
// instead of faulting when the page is missing or cannot be written. Nothing is cached.
//
// Where at least 8 bytes of the range lie in a page, sendfile with no files does it in one
// cheap call: it reads its 8-byte offset argument, fails on the files, and stores the offset
// back. Elsewhere one byte is copied onto itself with process_vm_readv of the process's own
// memory.
#if defined(SYS_sendfile) && UINTPTR_MAX == UINT64_MAX
constexpr size_t kOffsetWindow = 8;
bool offsetProbe(uintptr_t at) {
  long r = ::syscall(SYS_sendfile, -1, -1, reinterpret_cast<void*>(at), 0);
  return !(r < 0 && errno == EFAULT);
}
#else
constexpr size_t kOffsetWindow = SIZE_MAX;
bool offsetProbe(uintptr_t) { return false; }
#endif

bool byteProbes(iovec* probes, size_t n) {
  static const pid_t self = ::getpid();
  return n == 0 || ::process_vm_readv(self, probes, n, probes, n, 0) == static_cast<ssize_t>(n);
}

}  // namespace

bool isWritable(const void* address, size_t length) {
  if (length == 0) return true;
  if (address == nullptr) return false;
  uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  if (length > UINTPTR_MAX - begin) return false;
  const uintptr_t end = begin + length;
  iovec probes[kProbesPerCall];
  size_t n = 0;
  for (uintptr_t at = begin; at < end;) {
    uintptr_t pageEnd = (at & ~(pageSize() - 1)) + pageSize();
    uintptr_t stop = pageEnd == 0 || pageEnd > end ? end : pageEnd;  // 0: the last page
    if (stop - at >= kOffsetWindow) {
      if (!offsetProbe(at)) return false;
    } else {
      probes[n].iov_base = reinterpret_cast<void*>(at);
      probes[n].iov_len = 1;
      if (++n == kProbesPerCall) {
        if (!byteProbes(probes, n)) return false;
        n = 0;
      }
    }
    at = stop;
  }
  return byteProbes(probes, n);
}

}  // namespace razud::platform
