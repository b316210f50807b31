/*
 * Fixes the byte layout of the 12-byte message header and the rotation applied to each byte of a
 * block. Both are compared with literal bytes as well as reversed, because a round trip alone
 * would also pass if the two directions shared the same mistake.
 */
#include "wire/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace razud::wire {
namespace {

TEST(MessageHeader, FieldsAreLittleEndianAtTheirOffsets) {
  MessageHeader h;
  h.dataLength = 0x00012345;
  h.messageClass = 2;
  h.flags = 1;
  h.fixed = 1;
  h.wireCode = 1170;  // 0x0492
  uint8_t out[12];
  encodeHeader(h, out);
  const uint8_t expected[12] = {0x45, 0x23, 0x01, 0x00, 2, 0, 1, 0, 1, 0, 0x92, 0x04};
  EXPECT_EQ(0, std::memcmp(out, expected, 12));
  MessageHeader back = decodeHeader(out);
  EXPECT_EQ(back.dataLength, h.dataLength);
  EXPECT_EQ(back.messageClass, 2);
  EXPECT_EQ(back.flags, 1);
  EXPECT_EQ(back.fixed, 1);
  EXPECT_EQ(back.wireCode, 1170);
}

// The rotation depends on the block length as well as the position, so a block must be unscrambled
// with the length it was scrambled with.
TEST(Scrambling, RotatesEachByteByItsDistanceFromTheEnd) {
  // Twelve bytes, all zero but byte 8 = 1: byte 8 is rotated left by (12 - 8) mod 8 = 4.
  uint8_t block[12] = {};
  block[8] = 1;
  scrambleBlock(block, sizeof block);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], i == 8 ? 0x10 : 0) << i;
  unscrambleBlock(block, sizeof block);
  EXPECT_EQ(block[8], 1);

  // First byte rotated by n mod 8, last byte by 1.
  uint8_t three[3] = {0x81, 0x81, 0x81};
  scrambleBlock(three, 3);
  EXPECT_EQ(three[0], 0x0C);  // rotl 3
  EXPECT_EQ(three[1], 0x06);  // rotl 2
  EXPECT_EQ(three[2], 0x03);  // rotl 1
}

TEST(Scrambling, RoundTripsEveryLengthAndValue) {
  // The lengths lie on both sides of 8, where the rotation count wraps to zero.
  for (size_t n : {1, 2, 7, 8, 9, 12, 255, 4096}) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 37 + n);
    std::vector<uint8_t> original = b;
    scrambleBlock(b.data(), n);
    unscrambleBlock(b.data(), n);
    EXPECT_EQ(b, original) << n;
  }
}

}  // namespace
}  // namespace razud::wire
