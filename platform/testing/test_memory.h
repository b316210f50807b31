// Pages with chosen access, for tests of the kernel's writability checks, the same on POSIX and
// on Windows.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace razud::testing {

enum class PageAccess { kNone, kRead, kReadWrite };

inline size_t pageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

// count fresh pages with the given access, or null.
inline char* mapPages(size_t count, PageAccess access) {
#if defined(_WIN32)
  DWORD protect = access == PageAccess::kReadWrite ? PAGE_READWRITE
                  : access == PageAccess::kRead    ? PAGE_READONLY
                                                   : PAGE_NOACCESS;
  return static_cast<char*>(::VirtualAlloc(nullptr, count * pageSize(), MEM_RESERVE | MEM_COMMIT, protect));
#else
  int prot = access == PageAccess::kReadWrite ? PROT_READ | PROT_WRITE
             : access == PageAccess::kRead    ? PROT_READ
                                              : PROT_NONE;
  void* p = ::mmap(nullptr, count * pageSize(), prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
}

inline bool protectPages(char* at, size_t count, PageAccess access) {
#if defined(_WIN32)
  DWORD protect = access == PageAccess::kReadWrite ? PAGE_READWRITE
                  : access == PageAccess::kRead    ? PAGE_READONLY
                                                   : PAGE_NOACCESS;
  DWORD old = 0;
  return ::VirtualProtect(at, count * pageSize(), protect, &old) != 0;
#else
  int prot = access == PageAccess::kReadWrite ? PROT_READ | PROT_WRITE
             : access == PageAccess::kRead    ? PROT_READ
                                              : PROT_NONE;
  return ::mprotect(at, count * pageSize(), prot) == 0;
#endif
}

// Takes the pages away: nothing is mapped there afterwards (on Windows the range stays reserved
// but holds no memory).
inline bool unmapPages(char* at, size_t count) {
#if defined(_WIN32)
  return ::VirtualFree(at, count * pageSize(), MEM_DECOMMIT) != 0;
#else
  return ::munmap(at, count * pageSize()) == 0;
#endif
}

// A page that cannot be written.
class ReadOnlyPage {
 public:
  ReadOnlyPage() : page_(mapPages(1, PageAccess::kRead)) {}
  ~ReadOnlyPage() {
    if (page_ != nullptr) unmapPages(page_, 1);
  }
  ReadOnlyPage(const ReadOnlyPage&) = delete;
  ReadOnlyPage& operator=(const ReadOnlyPage&) = delete;
  template <typename T = void>
  T* get() const { return reinterpret_cast<T*>(page_); }

 private:
  char* page_;
};

}  // namespace razud::testing
