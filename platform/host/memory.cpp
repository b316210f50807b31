/*
 * Wraps anonymous memory mappings and POSIX threads in objects that own them, and tunes the C
 * library's heap. Each mapping lives from its constructor to its destructor, and sizes and ranges
 * are rounded with pageSize(). Thread maps its own stack, passes the body to the new thread in a
 * heap-allocated Start, and unmaps the stack only once the thread has been joined.
 */
#include "platform/host/memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace razud::host::os {

size_t pageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

PageMapping::PageMapping(size_t size) : size_(size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
}

PageMapping::~PageMapping() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

void PageMapping::release(size_t offset, size_t n) {
  size_t page = pageSize();
  if (offset >= size_) return;
  // Comparing n with the room left, rather than offset + n with size_, keeps a huge n from
  // wrapping around.
  if (n > size_ - offset) n = size_ - offset;
  // The start goes up and the end down, so bytes outside the range that share a page with it are
  // not zeroed. With 4096-byte pages, offset 100 and n 10000 give 4096 to 8192: one page.
  size_t from = (offset + page - 1) / page * page;
  size_t to = (offset + n) / page * page;
  if (to > from) ::madvise(data_ + from, to - from, MADV_DONTNEED);
}

size_t PageMapping::resident(size_t offset, size_t n) const {
  size_t page = pageSize();
  if (offset >= size_) return 0;
  if (n > size_ - offset) n = size_ - offset;
  // Here the range grows outwards, so a page touched in part counts whole: offset 100 and n 10000
  // cover 0 to 12288, three pages of 4096.
  size_t from = offset / page * page;
  size_t to = (offset + n + page - 1) / page * page;
  if (to > size_) to = (size_ + page - 1) / page * page;
  std::vector<unsigned char> pages((to - from) / page);
  if (pages.empty() || ::mincore(data_ + from, to - from, pages.data()) != 0) return 0;
  size_t count = 0;
  // mincore defines only the lowest bit of each byte.
  for (unsigned char p : pages) count += p & 1;
  return count * page;
}

void returnFreeMemory() { ::malloc_trim(0); }

void keepHeapReturnable() {
  ::mallopt(M_MXFAST, 0);
  ::mallopt(M_TOP_PAD, 0);
  ::mallopt(M_ARENA_MAX, 1);
}

struct Thread::Start {
  std::function<void()> body;
  static void* run(void* self) {
    // Takes ownership from the creating thread, so the body is freed when it returns.
    std::unique_ptr<Start> start(static_cast<Start*>(self));
    start->body();
    return nullptr;
  }
};

Thread::Thread(size_t stackBytes, std::function<void()> body) {
  size_t minimum = PTHREAD_STACK_MIN;
  size_t page = pageSize();
  size_t stack = (std::max(stackBytes, minimum) + page - 1) / page * page;
  void* mapping = ::mmap(nullptr, stack + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;
  stack_ = mapping;
  stackMapping_ = stack + page;
  pthread_attr_t attributes;
  // The lowest page stops a stack that overflows.
  if (::mprotect(mapping, page, PROT_NONE) != 0 || ::pthread_attr_init(&attributes) != 0) {
    releaseStack();
    return;
  }
  ::pthread_attr_setstack(&attributes, static_cast<uint8_t*>(mapping) + page, stack);
  auto start = std::make_unique<Start>();
  start->body = std::move(body);
  pthread_t thread;
  if (::pthread_create(&thread, &attributes, &Start::run, start.get()) == 0) {
    // The running thread owns Start now; keeping it here would free it twice. When creation fails,
    // the unique_ptr frees it instead.
    start.release();
    handle_ = static_cast<unsigned long>(thread);
    started_ = true;
  }
  ::pthread_attr_destroy(&attributes);
  if (!started_) releaseStack();
}

Thread::~Thread() { join(); }

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_),
      started_(std::exchange(other.started_, false)),
      stack_(std::exchange(other.stack_, nullptr)),
      stackMapping_(std::exchange(other.stackMapping_, 0)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Waits for the thread held so far, whose handle and stack would otherwise be lost when
    // overwritten.
    join();
    handle_ = other.handle_;
    started_ = std::exchange(other.started_, false);
    stack_ = std::exchange(other.stack_, nullptr);
    stackMapping_ = std::exchange(other.stackMapping_, 0);
  }
  return *this;
}

void Thread::join() {
  if (started_) {
    ::pthread_join(static_cast<pthread_t>(handle_), nullptr);
    started_ = false;
  }
  releaseStack();
}

void Thread::releaseStack() {
  if (stack_ != nullptr) ::munmap(stack_, stackMapping_);
  stack_ = nullptr;
  stackMapping_ = 0;
}

}  // namespace razud::host::os
