/*
 * Maps a writable, a read-only and an unmapped page side by side and asks isWritable about ranges
 * inside and across them. A table of ranges runs first; then the same pages change protection and
 * are unmapped, and the question is asked again, so the later steps rely on the state the earlier
 * ones left.
 */
#include "platform/memory_probe.h"
#include "platform/testing/test_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace razud::platform {
namespace {

const char kReadOnlyText[] = "read-only data of the program";

TEST(MemoryProbe, TellsWritableMemoryFromTheRest) {
  namespace t = razud::testing;
  size_t page = t::pageSize();
  char stackBuffer[64];
  auto heap = std::make_unique<char[]>(100000);

  // Three pages: writable, read-only, then unmapped.
  char* area = t::mapPages(3, t::PageAccess::kReadWrite);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(t::protectPages(area + page, 1, t::PageAccess::kRead));
  ASSERT_TRUE(t::unmapPages(area + 2 * page, 1));
  area[0] = 'x';
  // Reading the second page is allowed while it is read-only; the byte is compared at the end,
  // when that page is still mapped.
  char before = area[page];

  struct Case {
    const char* name;
    const void* address;
    size_t length;
    bool writable;
  };
  // A range counts as writable only if its whole length is: six bytes from area + page - 3 take
  // three from each page, so the answer is false.
  const Case cases[] = {
      {"stack buffer", stackBuffer, sizeof stackBuffer, true},
      {"heap block", heap.get(), 100000, true},
      {"writable page", area, page, true},
      {"zero length anywhere", nullptr, 0, true},
      {"null with a length", nullptr, 1, false},
      {"read-only page", area + page, 1, false},
      {"range running into the read-only page", area + page - 8, 16, false},
      {"a few bytes at the end of a writable page", area + page - 3, 3, true},
      {"a few bytes on each side of the read-only edge", area + page - 3, 6, false},
      {"unmapped page", area + 2 * page, 4, false},
      {"program text constant", kReadOnlyText, sizeof kReadOnlyText, false},
      {"wrapping range", area, SIZE_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWritable(c.address, c.length), c.writable) << c.name;

  // Asked again after the mapping changed, the answer follows the change, both ways.
  ASSERT_TRUE(isWritable(area, 1));
  ASSERT_TRUE(t::protectPages(area, 1, t::PageAccess::kRead));
  EXPECT_FALSE(isWritable(area, 1));
  ASSERT_TRUE(t::protectPages(area, 1, t::PageAccess::kReadWrite));
  ASSERT_TRUE(t::protectPages(area + page, 1, t::PageAccess::kReadWrite));
  EXPECT_TRUE(isWritable(area + page, 1));
  ASSERT_TRUE(t::unmapPages(area, 1));
  EXPECT_FALSE(isWritable(area, 1));

  EXPECT_EQ(area[page], before);  // the probe wrote nothing
  // The middle page is the last one still mapped; the third went before the table and the first
  // just above.
  t::unmapPages(area + page, 1);
}

}  // namespace
}  // namespace razud::platform
