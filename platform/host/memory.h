// Memory of razud-host's sessions: mappings whose pages the system provides as they are first
// written and takes back on request, the return of freed heap memory to the system, and session
// threads with a small stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace razud::host::os {

// A zero-filled mapping of fixed size that is resident only where it has been written.
class PageMapping {
 public:
  explicit PageMapping(size_t size);  // throws std::bad_alloc
  ~PageMapping();
  PageMapping(const PageMapping&) = delete;
  PageMapping& operator=(const PageMapping&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Hands the pages of [offset, offset + n) back to the system (they read as zero after).
  // offset and n are rounded inwards to whole pages.
  void release(size_t offset, size_t n);
  // The bytes of [offset, offset + n) that are resident (whole pages).
  size_t resident(size_t offset, size_t n) const;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

size_t pageSize();

// Gives freed heap memory back to the system (after sessions have ended).
void returnFreeMemory();
// Makes the heap give memory back as sessions free it: no fast bins (their chunks would never
// merge with the free space around them, and the heap could not shrink past them), no extra
// room kept above the heap's top, and one heap for all threads. The C library would give
// threads heaps of their own, up to eight per processor, and none of those returns the free
// room above its top (up to 128 KiB each, and a crowd of sessions fills them): the one heap is
// trimmed whole. Small blocks still come from each thread's own cache, without a lock. Call
// once, before sessions start.
void keepHeapReturnable();

// A thread with a stack of stackBytes (at least the system's minimum). joinable() is false
// when it could not be started. The stack is a mapping of its own, handed back whole when the
// thread is joined (the C library would keep the stacks of ended threads for new ones, each with
// pages of it resident).
class Thread {
 public:
  Thread() = default;
  Thread(size_t stackBytes, std::function<void()> body);
  ~Thread();  // joins
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  bool joinable() const { return started_; }
  void join();

 private:
  struct Start;
  void releaseStack();
  unsigned long handle_ = 0;
  bool started_ = false;
  void* stack_ = nullptr;  // the mapping: a guard page, then the stack
  size_t stackMapping_ = 0;
};

}  // namespace razud::host::os
