#include "platform/memory_probe.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace razud::platform {
namespace {

const char kReadOnlyText[] = "read-only data of the program";

TEST(MemoryProbe, TellsWritableMemoryFromTheRest) {
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  char stackBuffer[64];
  auto heap = std::make_unique<char[]>(100000);

  // Three pages: writable, read-only, then unmapped.
  auto* area = static_cast<char*>(::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(::mprotect(area + page, page, PROT_READ), 0);
  ASSERT_EQ(::munmap(area + 2 * page, page), 0);
  area[0] = 'x';
  char before = area[page];

  struct Case {
    const char* name;
    const void* address;
    size_t length;
    bool writable;
  };
  const Case cases[] = {
      {"stack buffer", stackBuffer, sizeof stackBuffer, true},
      {"heap block", heap.get(), 100000, true},
      {"writable page", area, page, true},
      {"zero length anywhere", nullptr, 0, true},
      {"null with a length", nullptr, 1, false},
      {"read-only page", area + page, 1, false},
      {"range running into the read-only page", area + page - 8, 16, false},
      {"unmapped page", area + 2 * page, 4, false},
      {"program text constant", kReadOnlyText, sizeof kReadOnlyText, false},
      {"wrapping range", area, SIZE_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWritable(c.address, c.length), c.writable) << c.name;

  // Asked again after the mapping changed, the answer follows the change.
  ASSERT_EQ(::mprotect(area + page, page, PROT_READ | PROT_WRITE), 0);
  EXPECT_TRUE(isWritable(area + page, 1));
  ASSERT_EQ(::munmap(area, page), 0);
  EXPECT_FALSE(isWritable(area, 1));

  EXPECT_EQ(area[page], before);  // the probe wrote nothing
  ::munmap(area + page, page);
}

}  // namespace
}  // namespace razud::platform
