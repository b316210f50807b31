/*
 * Checks the conversions between this machine's numbers and the host's forms: integers and reals
 * with the most significant byte first, and packed decimals. Host values are compared as raw
 * bytes, because a number holding swapped bytes has no useful value of its own. Fixed byte
 * patterns pin down each layout, and round trips over many values then show that the two
 * directions agree. The byte reversal, bit extraction and complement helpers are tested apart, and
 * the packed tests borrow the complement to build a negative field.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "razud32/convert.h"

namespace {

// Copies an object's memory so that a failed comparison prints the bytes.
std::vector<uint8_t> bytesOf(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

TEST(HpIntegers, SwapTheBytesOfOneAndTwoWordIntegers) {
  const uint8_t hpI[2] = {0x12, 0x34};
  int16_t in, out = 0;
  std::memcpy(&in, hpI, 2);
  int16_t r = HPItoSHORT(in, &out);
  // The result is delivered twice, as the return value and through the pointer, and both must
  // agree.
  EXPECT_EQ(r, out);
  EXPECT_EQ(bytesOf(&out, 2), (std::vector<uint8_t>{0x34, 0x12}));

  const uint8_t hpI2[4] = {0x12, 0x34, 0x56, 0x78};
  int32_t in2, out2 = 0;
  std::memcpy(&in2, hpI2, 4);
  EXPECT_EQ(HPI2toLONG(in2, &out2), out2);
  EXPECT_EQ(bytesOf(&out2, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST(HpIntegers, EveryShortRoundTripsThroughTheHostForm) {
  // The counter is an int because an int16_t could never exceed INT16_MAX, and the loop would not
  // end.
  for (int v = INT16_MIN; v <= INT16_MAX; ++v) {
    int16_t value = static_cast<int16_t>(v), host, back, back2;
    SHORTtoHPI(value, &host);
    const uint8_t expected[2] = {static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8),
                                 static_cast<uint8_t>(v)};
    ASSERT_EQ(std::memcmp(&host, expected, 2), 0) << v;  // most significant byte first
    ASSERT_EQ(HPItoSHORT(host, &back), value);
    ASSERT_EQ(back, value);
    // itoi has to give the same result as HPItoSHORT, just as ltol has to match HPI2toLONG in the
    // next test.
    ASSERT_EQ(itoi(host, &back2), value);
  }
}

TEST(HpIntegers, LongsRoundTripThroughTheHostForm) {
  std::vector<int64_t> values = {
      INT32_MIN, INT32_MIN + 1, -65536, -65535, -256,          -1,       0, 1,
      255,       256,           65535,  65536,  INT32_MAX - 1, INT32_MAX};
  // The 64-bit counter can step past INT32_MAX without overflow, which ends the loop. The odd step
  // changes the low byte each time, so the samples do not share one byte pattern.
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 65521) values.push_back(v);
  for (int64_t v64 : values) {
    int32_t v = static_cast<int32_t>(v64), host, back, back2;
    LONGtoHPI2(v, &host);
    uint32_t u = static_cast<uint32_t>(v);
    const uint8_t expected[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                                 static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    ASSERT_EQ(std::memcmp(&host, expected, 4), 0) << v;
    ASSERT_EQ(HPI2toLONG(host, &back), v);
    ASSERT_EQ(back, v);
    ASSERT_EQ(ltol(host, &back2), v);
  }
}

TEST(HpIntegers, FourWordIntegersBecomeTheNearestDouble) {
  struct Case {
    uint8_t bytes[8];
    double expected;
  };
  // The eight bytes are a signed integer, highest byte first. Above 2^53 doubles lie 2 apart, so
  // 2^53 + 3 falls halfway between ...994 and ...996 and goes to ...996; cutting off the remainder
  // would give ...994. The first case shows that the top bit of the lower half is not a sign.
  const Case cases[] = {
      {{0, 0, 0, 0, 0x80, 0, 0, 0}, 2147483648.0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, -4294967296.0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1.0},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, -9223372036854775808.0},
      {{0x00, 0x20, 0, 0, 0, 0, 0, 0x01}, 9007199254740992.0},  // 2^53 + 1: tie to even
      {{0x00, 0x20, 0, 0, 0, 0, 0, 0x03}, 9007199254740996.0},  // 2^53 + 3: tie to even
  };
  for (const Case& c : cases) {
    // The start value is none of the expected results, so a call that writes nothing fails even in
    // the zero case.
    double out = 1234.5;
    EXPECT_EQ(HPI4toIEEE(c.bytes, &out), 0);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(HpReals, IeeeDoublesAndR2SinglesAreByteReversals) {
  double value = -2.75, host = 0, back = 0;
  // IEEEtoHPE returns 0.0 and delivers its result only through the pointer, while HPEtoIEEE also
  // returns the value.
  EXPECT_EQ(IEEEtoHPE(value, &host), 0.0);
  EXPECT_EQ(bytesOf(&host, 8), (std::vector<uint8_t>{0xC0, 0x06, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(HPEtoIEEE(host, &back), value);
  EXPECT_EQ(back, value);

  uint8_t r2[4];
  EXPECT_EQ(SINGLEtoHPR2(1.5f, r2), 0);
  EXPECT_EQ(bytesOf(r2, 4), (std::vector<uint8_t>{0x3F, 0xC0, 0, 0}));
  uint32_t word;
  std::memcpy(&word, r2, 4);
  float single = 0;
  EXPECT_EQ(HPR2toSINGLE(word, &single), 0);
  EXPECT_EQ(single, 1.5f);
  for (float f : {0.0f, -0.0f, 1e-40f, 3.4e38f, -123.456f}) {
    SINGLEtoHPR2(f, r2);
    std::memcpy(&word, r2, 4);
    HPR2toSINGLE(word, &single);
    // Compared as bytes because -0.0f == 0.0f holds, and a lost sign would pass unnoticed.
    EXPECT_EQ(std::memcmp(&single, &f, 4), 0) << f;
  }
}

TEST(ReverseMemory, TakesTheByteCountFromTheTypeLetter) {
  struct Case {
    char type;
    int32_t length;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {'c', 3, {3, 2, 1, 4, 5, 6, 7, 8, 9, 0}},
      {'C', 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      {'I', 9, {4, 3, 2, 1, 5, 6, 7, 8, 9, 0}},
      {'f', 1, {4, 3, 2, 1, 5, 6, 7, 8, 9, 0}},
      {'S', 9, {2, 1, 3, 4, 5, 6, 7, 8, 9, 0}},
      {'d', 0, {8, 7, 6, 5, 4, 3, 2, 1, 9, 0}},
      {'E', 0, {8, 7, 6, 5, 4, 3, 2, 1, 9, 0}},
      {'x', 2, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},  // the length of the terminated text
  };
  for (const Case& c : cases) {
    uint8_t buffer[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    ReverseMemory(c.type, buffer, c.length);
    EXPECT_EQ(bytesOf(buffer, 10), c.expected) << c.type;
  }
}

TEST(BitExtract, TakesFieldsFromTheTopOfTheValue) {
  struct Case {
    int16_t width;
    uint32_t value;
    int16_t start, count;
    uint32_t expected;
  };
  // Bit 0 is the highest bit of the given width. In 0xABCD with width 16, start 4 skips the digit
  // A and count 4 takes B. Start 12 with count 8 takes D and then four zeros, giving 0xD0, whereas
  // a count above the width, such as 40, is cut to the width.
  const Case cases[] = {
      {16, 0xABCD, 4, 4, 0xB},
      {8, 255, 2, 3, 7},
      {32, 0x80000000u, 0, 1, 1},
      {32, 0xDEADBEEFu, 0, 32, 0xDEADBEEFu},
      {32, 0xDEADBEEFu, 8, 16, 0xADBE},
      {16, 0x12345678u, 0, 16, 0x5678},  // only the low 16 bits take part
      {8, 0x1FFu, 0, 8, 0xFF},
      {16, 0xABCD, 0, 0, 0},   // no bits
      {16, 0xABCD, 16, 1, 0},  // start past the end
      {16, 0xABCD, -1, 4, 0},
      {16, 0xABCD, 12, 8, 0xD0},  // bits past the end read as 0
      {16, 0xABCD, 0, 40, 0xABCD},
      {12, 0xABCD, 1, 1, 0xABCD},  // other widths give the value
  };
  for (const Case& c : cases)
    EXPECT_EQ(BitExtract(c.width, c.value, c.start, c.count), c.expected)
        << c.width << " " << c.value << " " << c.start << " " << c.count;
}

TEST(Encode, ComplementsAndRestores) {
  uint8_t data[5] = {0x00, 0xFF, 0x5A, 0x12, 0x77};
  // Only the first four bytes are complemented; the 0x77 behind them shows that the length is
  // respected. A second call restores the data.
  Encode(data, 4);
  EXPECT_EQ(bytesOf(data, 5), (std::vector<uint8_t>{0xFF, 0x00, 0xA5, 0xED, 0x77}));
  Encode(data, 4);
  EXPECT_EQ(bytesOf(data, 5), (std::vector<uint8_t>{0x00, 0xFF, 0x5A, 0x12, 0x77}));
}

TEST(HostPacked, LaysOutSignAndDigitsFromTheFirstByte) {
  struct Case {
    int32_t value;
    int16_t length;
    std::vector<uint8_t> bytes;
  };
  // A field of n bytes holds a sign nibble and 2n - 1 digits. A positive field starts with 8: 123
  // is 81 23. For a negative one all bits are complemented and the first nibble is cleared: 81 23
  // becomes 7E DC and then 0E DC.
  const Case cases[] = {
      {123, 2, {0x81, 0x23}},
      {-123, 2, {0x0E, 0xDC}},
      {0, 2, {0x80, 0x00}},
      {7, 1, {0x87}},
      {-7, 1, {0x08}},
      {42, 3, {0x80, 0x00, 0x42}},
      {12345, 2, {0x83, 0x45}},  // only the lowest three digits fit
      {-2147483647 - 1, 6, {0x0F, 0xDE, 0xB8, 0xB7, 0xC9, 0xB7}},
  };
  for (const Case& c : cases) {
    // The filler is no expected byte, so any position left unwritten shows.
    std::vector<uint8_t> field(c.length, 0xEE);
    LONGtoHPP(c.value, c.length, field.data());
    EXPECT_EQ(field, c.bytes) << c.value;
  }
  uint8_t neg[2] = {0x0E, 0xDC};
  int32_t result = 0;
  EXPECT_EQ(HPPtoLONG(2, neg, &result), -123);
  EXPECT_EQ(result, -123);
  // The result pointer may be null; the return value is then the only answer.
  EXPECT_EQ(HPPtoLONG(2, neg, nullptr), -123);
}

TEST(HostPacked, EveryLengthRoundTripsASpreadOfValues) {
  const int64_t spread[] = {0,         1,          5,          9,           10,       42,
                            99,        100,        123,        999,         1000,     12345,
                            99999,     100000,     1234567,    9999999,     10000000, 123456789,
                            999999999, 1000000000, 2147483647, 2147483648LL};
  for (int16_t length = 1; length <= 10; ++length) {
    int digits = 2 * length - 1;
    int64_t limit = 1;
    // Stops early because ten bytes hold 19 digits and 10^19 does not fit in an int64_t. Nothing
    // is lost, as the largest magnitude tried is below 10^10.
    for (int i = 0; i < digits && limit <= INT64_C(100000000000); ++i) limit *= 10;
    for (int64_t magnitude : spread) {
      if (magnitude >= limit) continue;
      for (int sign : {1, -1}) {
        int64_t v = sign * magnitude;
        // Drops 2147483648 but keeps its negative, so INT32_MIN is covered.
        if (v > INT32_MAX || v < INT32_MIN) continue;
        uint8_t field[10];
        LONGtoHPP(static_cast<int32_t>(v), length, field);
        // The top bit is set for zero as well, so there is no negative zero to expect.
        EXPECT_EQ((field[0] & 0x80) != 0, v >= 0) << v << " in " << length;
        int32_t back = -1;
        ASSERT_EQ(HPPtoLONG(length, field, &back), v) << v << " in " << length;
        ASSERT_EQ(back, v);
      }
    }
  }
}

TEST(HostPacked, RefusesNonDigitNibblesAndSaturatesLongFields) {
  uint8_t bad[2] = {0x81, 0x2A};  // a positive field with the nibble A
  // Starts at 99 to prove that a refusal stores 0. A packed zero also gives 0, so the number alone
  // does not tell the two apart.
  int32_t result = 99;
  EXPECT_EQ(HPPtoLONG(2, bad, &result), 0);
  EXPECT_EQ(result, 0);
  uint8_t badNegative[2] = {0x0E, 0xD5};  // the nibble 5 stands for 10 in a negative field
  EXPECT_EQ(HPPtoLONG(2, badNegative, nullptr), 0);
  EXPECT_EQ(HPPtoLONG(0, bad, nullptr), 0);
  EXPECT_EQ(HPPtoLONG(-3, bad, nullptr), 0);

  uint8_t nines[10];
  nines[0] = 0x89;
  std::memset(nines + 1, 0x99, 9);
  EXPECT_EQ(HPPtoLONG(10, nines, nullptr), INT32_MAX);
  // Turns the nineteen nines into the same magnitude with a minus sign: complementing makes 89 99
  // into 76 66, and clearing the first nibble gives 06 66. Out of range values stop at the nearest
  // int32_t limit.
  Encode(nines, 10);
  nines[0] &= 0x0F;
  EXPECT_EQ(HPPtoLONG(10, nines, nullptr), INT32_MIN);

  uint8_t untouched[2] = {0xAB, 0xCD};
  // A length of 0 writes nothing, not even the sign.
  LONGtoHPP(5, 0, untouched);
  EXPECT_EQ(untouched[0], 0xAB);
}

}  // namespace
