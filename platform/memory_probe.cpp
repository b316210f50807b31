#include "platform/memory_probe.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace razud::platform {
namespace {

struct Range {
  uintptr_t begin;
  uintptr_t end;
};

// Writable mappings of the process, read from /proc/self/maps, merged and sorted. The cache is
// re-read whenever it does not cover a range asked about, so a range mapped since the last read
// is found; ranges unmapped since are caught by the msync test in isWritable.
class WritableMap {
 public:
  bool covers(uintptr_t begin, uintptr_t end) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_ || !lookup(begin, end)) {
      reload();
      return lookup(begin, end);
    }
    return true;
  }

 private:
  bool lookup(uintptr_t begin, uintptr_t end) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), begin,
                               [](uintptr_t v, const Range& r) { return v < r.begin; });
    if (it == ranges_.begin()) return false;
    --it;
    return begin >= it->begin && end <= it->end;
  }

  void reload() {
    ranges_.clear();
    loaded_ = true;
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (f == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned long long b = 0, e = 0;
      char perms[8] = {};
      if (std::sscanf(line, "%llx-%llx %7s", &b, &e, perms) != 3) continue;
      if (perms[1] != 'w') continue;
      Range r{static_cast<uintptr_t>(b), static_cast<uintptr_t>(e)};
      if (!ranges_.empty() && ranges_.back().end == r.begin) {
        ranges_.back().end = r.end;
      } else {
        ranges_.push_back(r);
      }
    }
    std::fclose(f);
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.begin < b.begin; });
  }

  std::mutex mutex_;
  std::vector<Range> ranges_;
  bool loaded_ = false;
};

WritableMap& writableMap() {
  static WritableMap* map = new WritableMap();  // never destroyed: used from the unload hook
  return *map;
}

uintptr_t pageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

bool isWritable(const void* address, size_t length) {
  if (length == 0) return true;
  if (address == nullptr) return false;
  uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  if (length > UINTPTR_MAX - begin) return false;
  uintptr_t end = begin + length;
  // msync fails with ENOMEM when part of the range is not mapped at all; it writes nothing.
  uintptr_t pageBegin = begin & ~(pageSize() - 1);
  if (::msync(reinterpret_cast<void*>(pageBegin), end - pageBegin, MS_ASYNC) != 0 &&
      errno == ENOMEM) {
    return false;
  }
  return writableMap().covers(begin, end);
}

}  // namespace razud::platform
