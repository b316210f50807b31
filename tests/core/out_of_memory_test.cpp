// Exported functions when memory runs out: whatever the standard library throws inside the
// kernel ends the call with a code, and never unwinds into the (C) caller. This program replaces
// the global allocation functions so that a test can make every allocation fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "razud32/kernel.h"

namespace {
std::atomic<bool> failAllocations{false};
}

// The replacements pair malloc with free themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (failAllocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (failAllocations.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace razud::testing {
namespace {

// Runs fn with every allocation failing.
template <typename Fn>
auto withoutMemory(Fn fn) {
  failAllocations = true;
  auto result = fn();
  failAllocations = false;
  return result;
}

TEST(OutOfMemory, ExportedFunctionsReturnCodesInsteadOfThrowing) {
  // Each of these builds a text of the kernel's own on the heap.
  EXPECT_EQ(withoutMemory([] { return RzUseSettingsFile("no-such-settings-file.ini"); }), 9u);
  uint32_t code = 58;
  char text[RZ_MESSAGE_TEXT_SIZE] = {};
  EXPECT_EQ(withoutMemory([&] { return GetAPIMsg(&code, text, nullptr); }), 0);
  char path[260] = {};
  EXPECT_EQ(withoutMemory([&] { return GetIniFile("RAZUD32.INI", sizeof path, path); }), nullptr);
  // With memory back, the same calls work.
  EXPECT_GT(GetAPIMsg(&code, text, nullptr), 0);
  EXPECT_NE(GetIniFile("RAZUD32.INI", sizeof path, path), nullptr);
}

}  // namespace
}  // namespace razud::testing
