/*
 * Checks the field length rule, the copying of the 42-byte status area and the validity test for
 * link handles, by direct calls without a host.
 */
#include "core/link_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "razud32/netaccess.h"
#include "platform/testing/test_memory.h"

namespace razud::core {
namespace {

TEST(FieldLength, CountsUpToAndIncludingTheFirstTerminator) {
  struct Case {
    const char* text;
    uint16_t maximum;
    uint16_t expected;
  };
  // A maximum of 0 means no limit. A blank ends a field just as a semicolon does and is counted:
  // "AB CD" gives 3. With a limit of 4, "LONGNAME;" stops at 4 before its terminator is reached.
  const Case cases[] = {
      {"CUSTOMERS;", 0, 10}, {"CUSTOMERS;xyz", 0, 10}, {"AB CD", 0, 3},
      {"NOEND", 0, 5},       {"", 0, 0},               {"LONGNAME;", 4, 4},
      {";", 0, 1},           {"SECRET;", 8, 7},        {"TENLETTERS", 8, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldLength(c.text, c.maximum), c.expected) << c.text;
}

TEST(CopyStatusArea, CopiesFortyTwoBytesOrRefusesAnUnwritableArea) {
  uint8_t reply[64];
  for (int i = 0; i < 64; ++i) reply[i] = static_cast<uint8_t>(i);
  uint8_t status[44];
  std::memset(status, 0xEE, sizeof status);
  EXPECT_EQ(CopyStatusArea(reply, status), 0u);
  EXPECT_EQ(0, std::memcmp(status, reply, 42));
  // The byte after the 42 copied ones must keep its fill value.
  EXPECT_EQ(status[42], 0xEE);

  razud::testing::ReadOnlyPage ro;
  EXPECT_EQ(CopyStatusArea(reply, ro.get<uint8_t>()), 43u);
  EXPECT_EQ(CopyStatusArea(reply, nullptr), 43u);
}

TEST(CheckLink, OnlyAnEntryInUseIsValid) {
  for (int16_t index : {-1, 10, 11, 0, 9}) {
    RzLink link{index, 0};
    EXPECT_EQ(na_CheckLink(&link), 1u) << index;  // every entry is free after initialisation
    EXPECT_EQ(na_CheckServer(index), 1u);
  }
  EXPECT_EQ(na_CheckLink(nullptr), 1u);
}

}  // namespace
}  // namespace razud::core
