/*
 * Runs ConvertNumeric on option texts and raw input bytes and checks the status code and the
 * output bytes. Apart from the null-pointer calls and the large sweep, the tests go through
 * convert(), which pads the input and fills a 32-byte output area with a sentinel, so that a write
 * past the result or a write on failure shows up. Expected bytes come from small builders, and
 * expected HP real words from hpFields, which works them out by plain arithmetic so that the
 * library is not checked against itself. The sweep instead runs convertThroughText on the same
 * input and requires identical codes and bytes.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert/numeric_conversion.h"
#include "core/api_error.h"
#include "razud32/convert.h"
#include "tests/support/scratch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pass false for withNul when the field has a fixed length: a terminator in an expected output
// would demand a zero byte where the conversion must leave the sentinel.
Bytes text(const char* s, bool withNul = true) {
  Bytes b(s, s + std::strlen(s));
  if (withNul) b.push_back(0);
  return b;
}
// The memcpy keeps the host's byte order, which is what the PC types use here; HP inputs and
// outputs are written most significant byte first, as literals or with bigEndian.
Bytes pcLong(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
Bytes pcReal(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}
// The shortest text that reads back as exactly v (a PC real input would go through "%g").
Bytes exactText(double v) {
  // Seventeen significant digits are enough for any finite double to read back unchanged. The
  // longest such text, a negative number with a three-digit exponent, takes 24 characters, so 40
  // leaves room.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return text(buffer);
}
Bytes pcInteger(int16_t v) {
  Bytes b(2);
  std::memcpy(b.data(), &v, 2);
  return b;
}

// Filler for output areas before a call. A byte that still holds it afterwards counts as not
// written.
constexpr uint8_t kSentinel = 0xA5;

struct Result {
  RzStatus code;
  Bytes out;  // the whole output area, 32 bytes
};

// Takes the input by value because it grows it before the call; the zero padding also terminates
// inputs built without a NUL. ConvertNumeric is told no buffer size, so a new case must keep its
// output below 32 bytes, with at least one byte left over for the sentinel check.
Result convert(const std::string& options, Bytes input) {
  input.resize(input.size() + 16, 0);  // room for terminated reads past short inputs
  Result r{0, Bytes(32, kSentinel)};
  r.code = ConvertNumeric(options.c_str(), input.data(), r.out.data());
  return r;
}

Bytes head(const Result& r, size_t n) { return Bytes(r.out.begin(), r.out.begin() + n); }
bool untouched(const Result& r) { return r.out == Bytes(32, kSentinel); }

// The fields of an HP real computed from the value alone: sign, exponent excess 256 and the
// fraction of fractionBits bits, for a value exactly representable in the format.
uint64_t hpFields(double value, int fractionBits, int totalBits) {
  // Zero has no leading one bit, so the arithmetic below would give a fraction of -1. Negative
  // zero compares equal to 0 and gives the all-zero word too.
  if (value == 0) return 0;
  uint64_t sign = value < 0 ? 1 : 0;
  int k;
  double m = std::frexp(std::fabs(value), &k);  // value = m * 2^k, 0.5 <= m < 1
  // frexp returns m in [0.5, 1), while the word stores a number in [1, 2), hence k - 1. For 0.5, k
  // is 0, the stored exponent is 255 and the fraction is 0; with 22 fraction bits the word is 255
  // << 22 = 0x3FC00000.
  uint64_t exponent = static_cast<uint64_t>(k - 1 + 256);
  // 2 * m lies in [1, 2); subtracting 1 drops the leading bit, which the format does not store.
  // The cast truncates, so a value with more bits than the fraction holds has to be rounded by the
  // caller first.
  uint64_t fraction = static_cast<uint64_t>(std::ldexp(2 * m - 1, fractionBits));
  return (sign << (totalBits - 1)) | (exponent << fractionBits) | fraction;
}
// The inverse of hpFields. With 54 fraction bits the word has two more than a double can store, so
// the result is exact only while those two are clear, as they are in words made from doubles.
double hpValue(uint64_t word, int fractionBits, int totalBits) {
  uint64_t mask = (uint64_t{1} << (totalBits - 1)) - 1;
  // The mask leaves out the sign bit, so a word with nothing but its sign set is zero as well.
  // This is also why 2^-256 cannot be held: its exponent and fraction fields would both be 0.
  if ((word & mask) == 0) return 0;
  int exponent = static_cast<int>((word >> fractionBits) & 0x1FF);
  double fraction =
      std::ldexp(static_cast<double>(word & ((uint64_t{1} << fractionBits) - 1)), -fractionBits);
  double v = std::ldexp(1 + fraction, exponent - 256);
  return (word >> (totalBits - 1)) != 0 ? -v : v;
}
// Takes the low bytes of the word, the most significant of them first: bigEndian(0x0102, 2) shifts
// by 8 and then by 0 and gives 01 02.
Bytes bigEndian(uint64_t word, int bytes) {
  Bytes b(bytes);
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(word >> (8 * (bytes - 1 - i)));
  return b;
}

TEST(ConvertNumeric, ConvertsBetweenHostAndPcTypes) {
  struct Case {
    const char* options;
    Bytes input;
    Bytes expected;
  };
  // Packed fields hold two digits a byte, with the sign in the last low nibble: -1234567 in four
  // bytes is 12 34 56 7D. A written plus gives C, a minus D and an unsigned number F, so "+5"
  // becomes 00 5C but 12 becomes 00 01 2F. In zoned fields the last character carries both digit
  // and sign: J is 1 with a minus, so "012J" is -121, while { and } are 0 with a plus and a minus.
  const Case cases[] = {
      {"INPUT_TYPE=HPI OUTPUT_TYPE=PCINTEGER", {0x01, 0x02}, pcInteger(258)},
      {"I=hpi,O=pcinteger", {0xFF, 0xFE}, pcInteger(-2)},
      {"I=PCINTEGER O=HPK", pcInteger(-32768), {0x80, 0x00}},
      {"I=HPI2 O=PCLONG", {0x80, 0, 0, 0}, pcLong(INT32_MIN)},
      {"I=PCLONG O=HPJ2", pcLong(0x12345678), {0x12, 0x34, 0x56, 0x78}},
      {"I=PCLONG O=HPP OUTPUT_LENGTH=4", pcLong(-1234567), {0x12, 0x34, 0x56, 0x7D}},
      {"I=PCLONG O=HPP OUTPUT_L=3", pcLong(12), {0x00, 0x01, 0x2F}},
      {"I=ASCII O=HPP OUTPUT_L=2", text("+5"), {0x00, 0x5C}},
      {"I=ASCII O=HPP OUTPUT_L=2", text("  -0 tail"), {0x00, 0x0D}},
      {"I=HPP INPUT_LENGTH=3 O=PCINTEGER", {0x00, 0x00, 0x0C}, pcInteger(0)},
      {"I=HPP INPUT_L=4 O=PCLONG", {0x12, 0x34, 0x56, 0x7D}, pcLong(-1234567)},
      {"I=HPP INPUT_L=2 O=ASCII", {0x00, 0x5F}, text("5")},
      {"I=HPP INPUT_L=2 O=ASCII", {0x00, 0x0D}, text("-0")},
      {"I=HPZ INPUT_LENGTH=4 O=PCLONG", text("012J", false), pcLong(-121)},
      {"I=HPZ INPUT_L=2 O=PCLONG", text("1{", false), pcLong(10)},
      {"I=HPZ INPUT_L=2 O=PCLONG", text("1}", false), pcLong(-10)},
      {"I=HPZ INPUT_L=2 O=PCLONG", text("0I", false), pcLong(9)},
      {"I=HPZ INPUT_L=2 O=PCLONG", text("42", false), pcLong(42)},
      {"I=HPZ O=PCLONG", text("12R"), pcLong(-129)},
      {"I=HPR O=ASCII", {0x40, 0x00, 0x00, 0x00}, text("1.000000")},
      {"I=PCREAL O=HPR", pcReal(0.5), {0x3F, 0xC0, 0x00, 0x00}},
      {"I=PCREAL O=HPR2", pcReal(1.0), {0x40, 0, 0, 0, 0, 0, 0, 0}},
      {"I=HPR2 O=ASCII", {0x40, 0, 0, 0, 0, 0, 0, 0}, text("1")},
      {"I=HPR2 O=PCREAL", bigEndian(hpFields(0.1, 54, 64), 8), pcReal(0.1)},
      {"I=HPR2 O=ASCII", bigEndian(hpFields(0.1, 54, 64), 8), text("0.10000000000000001")},
      {"I=HPR O=PCREAL", {0x64, 0x00, 0x00, 0x00}, pcReal(std::ldexp(1.0, 144))},  // past a single
      {"I=PCREAL O=ASCII", pcReal(1.0 / 3), text("0.333333")},
      {"I=HPIEEE O=PCREAL", {0xC0, 0x06, 0, 0, 0, 0, 0, 0}, pcReal(-2.75)},
      {"I=PCREAL O=HPIEEE", pcReal(1e10), {0x42, 0x02, 0xA0, 0x5F, 0x20, 0, 0, 0}},
      {"I=ASCII O=PCREAL", text(" -1.5e3  "), pcReal(-1500)},
      {"I=ASCII O=PCREAL", text(".25"), pcReal(0.25)},
      {"I=ASCII O=PCLONG", text("  +17   "), pcLong(17)},
      {"I=ASCII O=PCLONG", text("2147483647"), pcLong(INT32_MAX)},
      {"I=ASCII O=ASCII OUTPUT_LENGTH=5", text("42"), text("42   ", false)},
      {"I=ASCII O=ASCII OUTPUT_LENGTH=2", text("12345"), text("12", false)},
      {"I=ASCII INPUT_LENGTH=3 O=ASCII", text("12345"), text("123")},
      {"I=HPX O=HPU", text("x y"), text("x y")},
      {"I=PCLONG O=ASCII INPUT_FORMAT=X OUTPUT_FORMAT=Y", pcLong(-5), text("-5")},
      {"I=PCLONG O=ASCII;anything after the semicolon", pcLong(7), text("7")},
  };
  for (const Case& c : cases) {
    Result r = convert(c.options, c.input);
    ASSERT_EQ(r.code, 0u) << c.options;
    EXPECT_EQ(head(r, c.expected.size()), c.expected) << c.options;
    // The byte right after the expected ones must be untouched. For ASCII output with a given
    // length the expected text has no NUL, so this also proves that none is added: "42   " fills
    // five bytes and the sixth stays as it was.
    EXPECT_EQ(r.out[c.expected.size()], kSentinel) << c.options << ": wrote past its output";
  }
}

TEST(ConvertNumeric, RefusesWithoutTouchingTheOutput) {
  struct Case {
    const char* options;
    Bytes input;
    RzStatus code;
  };
  // 318 characters whose keywords are all valid, so only the length can be the reason for code 11.
  // The string has to outlive the table, which keeps a pointer to its characters.
  const std::string longOptions = "I=PCLONG O=PCLONG " + std::string(300, ' ');
  // The rows are grouped by code: 11 for the option text, 1003 and 1004 for the input and output
  // type, 1007 and 1008 for their lengths, 1005 for a value that cannot be read or does not fit,
  // 1006 for empty text, 1009 and 1010 for packed output with too many digits or a text that is no
  // integer. Many sit right at a limit: 2147483648 is one past INT32_MAX, and two packed bytes
  // hold three digits, so "1234" is refused. The one row with code 0 shows that a stated length is
  // accepted when it matches the type.
  const Case cases[] = {
      {"INPUT_TYPE=HPI", {0, 1}, 11},
      {"O=PCLONG", {0, 1}, 11},
      {"I=HPI O=PCLONG BOGUS", {0, 1}, 11},
      {"I O=PCLONG", {0, 1}, 11},
      {longOptions.c_str(), pcLong(1), 11},
      {"I=HPQ O=PCLONG", {0, 1}, 1003},
      {"I=HPI4 O=PCLONG", Bytes(8, 0), 1003},
      {"I=HPJ4 O=PCLONG", Bytes(8, 0), 1003},
      {"I=HPI O=HPZ OUTPUT_LENGTH=4", {0, 1}, 1004},
      {"I=HPI O=HPI4", {0, 1}, 1004},
      {"I=HPI O=NONE", {0, 1}, 1004},
      {"I=HPI INPUT_LENGTH=4 O=PCLONG", {0, 1}, 1007},
      {"I=HPI INPUT_LENGTH=2 O=PCLONG", {0, 1}, 0},
      {"I=HPZ INPUT_LENGTH=3 O=PCLONG", text("012"), 1007},
      {"I=HPP INPUT_LENGTH=0 O=PCLONG", {0x1C}, 1007},
      {"I=ASCII INPUT_LENGTH=-1 O=PCLONG", text("1"), 1007},
      {"I=ASCII INPUT_LENGTH=1x O=PCLONG", text("1"), 1007},
      {"I=ASCII INPUT_LENGTH=300 O=PCLONG", text("1"), 1007},
      {"I=PCLONG O=PCINTEGER OUTPUT_LENGTH=4", pcLong(1), 1008},
      {"I=PCLONG O=HPP", pcLong(1), 1008},
      {"I=PCLONG O=PCINTEGER", pcLong(40000), 1005},
      {"I=PCLONG O=HPI", pcLong(-32769), 1005},
      {"I=ASCII O=PCLONG", text("12X"), 1005},
      {"I=ASCII O=PCINTEGER", text("12X"), 1005},
      {"I=ASCII O=PCLONG", text("2147483648"), 1005},
      {"I=ASCII O=PCLONG", text("99999999999999999999999"), 1005},
      {"I=ASCII O=PCLONG", text("1.5"), 1005},
      {"I=ASCII O=PCLONG", text("12 34"), 1005},
      {"I=ASCII O=PCLONG", text("   "), 1005},
      {"I=ASCII O=PCLONG", text("-"), 1005},
      {"I=ASCII O=PCREAL", text("1e400"), 1005},
      {"I=ASCII O=PCREAL", text("inf"), 1005},
      {"I=ASCII O=PCREAL", text("nan"), 1005},
      {"I=ASCII O=PCREAL", text("1.5x"), 1005},
      {"I=ASCII O=HPR", text("1e80"), 1005},
      {"I=ASCII O=HPR", text("-1e-80"), 1005},
      {"I=ASCII O=HPR2", text("1e300"), 1005},
      {"I=ASCII O=HPR2", text("1e-300"), 1005},
      {"I=ASCII O=HPR", exactText(std::ldexp(1.0, -256)), 1005},  // would be the zero word
      {"I=ASCII O=HPR", exactText(std::ldexp(2.0, 255)), 1005},
      {"I=ASCII O=HPR2", exactText(std::ldexp(1.0, -256)), 1005},
      {"I=ASCII O=HPR2", exactText(std::ldexp(2.0, 255)), 1005},
      {"I=ASCII O=HPR", exactText(std::ldexp(2 - std::ldexp(1.0, -30), 255)),
       1005},  // rounds up past the top
      {"I=HPP INPUT_L=2 O=PCLONG", {0x1A, 0x2C}, 1005},
      {"I=ASCII O=PCLONG", text(""), 1006},
      {"I=ASCII O=ASCII", text(""), 1006},
      {"I=ASCII O=HPP OUTPUT_L=2", text("1234"), 1009},
      {"I=ASCII O=HPP OUTPUT_L=2", text("1.5"), 1010},
      {"I=ASCII O=HPP OUTPUT_L=2", text("x1"), 1010},
      {"I=ASCII O=HPP OUTPUT_L=2", text("+"), 1010},
      {"I=HPR O=HPP OUTPUT_L=4", {0x40, 0, 0, 0}, 1010},  // "1.000000"
  };
  for (const Case& c : cases) {
    Result r = convert(c.options, c.input);
    EXPECT_EQ(r.code, c.code) << c.options;
    // The accepted row writes its result, so only refusals are held to an unchanged output area.
    if (c.code != 0) {
      EXPECT_TRUE(untouched(r)) << c.options;
    }
  }
  // Null pointers need direct calls, because convert() always supplies real buffers.
  uint8_t in[8] = {}, out[8];
  EXPECT_EQ(ConvertNumeric(nullptr, in, out), 57u);
  EXPECT_EQ(ConvertNumeric("I=HPI O=HPI", nullptr, out), 57u);
  EXPECT_EQ(ConvertNumeric("I=HPI O=HPI", in, nullptr), 57u);
}

TEST(ConvertNumeric, EachCallFollowsItsOwnOptionText) {
  // Texts of one length in turn, and a refused text after an accepted one that it starts with.
  for (int round = 0; round < 3; ++round) {
    // This text and the next are both 15 characters long but convert in opposite directions, so a
    // lookup that compared lengths alone would give the wrong conversion.
    Result a = convert("I=HPI2 O=PCLONG", {0x00, 0x00, 0x01, 0x02});
    EXPECT_EQ(head(a, 4), pcLong(258));
    Result b = convert("I=PCLONG O=HPI2", pcLong(258));
    EXPECT_EQ(head(b, 4), (Bytes{0x00, 0x00, 0x01, 0x02}));
    // The text just accepted, plus an unknown word. Matching it by its beginning would wrongly
    // succeed; it must be parsed as a whole and refused.
    Result c = convert("I=PCLONG O=HPI2 X", pcLong(258));
    EXPECT_EQ(c.code, 11u);
    // The same letter after a semicolon is accepted, because the options end there.
    Result d = convert("I=PCLONG O=HPI2;X", pcLong(258));
    EXPECT_EQ(d.code, 0u);
  }
  // More texts in turn than a thread remembers: each call still converts as its own text says.
  const char* texts[] = {"I=HPI2 O=PCLONG", "I=HPI O=PCLONG", "INPUT_TYPE=HPI2 O=PCLONG",
                         "I=HPI2 OUTPUT_TYPE=PCLONG", "I=HPI2  O=PCLONG", "I=HPI O=PCLONG "};
  auto check = [](const char* t) {
    // The blank in "HPI " tells the two-byte type from HPI2. From the same input the first reads
    // 01 02 as 258 and the second reads all four bytes as 0x01020304, so a conversion chosen for
    // the wrong text cannot pass.
    bool word = std::string(t).find("HPI ") != std::string::npos;
    Result r = convert(t, {0x01, 0x02, 0x03, 0x04});
    // A failed ASSERT returns from the lambda only, so the loops go on with the remaining texts.
    ASSERT_EQ(r.code, 0u) << t;
    EXPECT_EQ(head(r, 4), pcLong(word ? 0x0102 : 0x01020304)) << t;
  };
  for (int round = 0; round < 4; ++round) {
    for (const char* t : texts) check(t);
  }
  // And in an order that finds remembered texts at every place and replaces each in turn.
  uint32_t state = 1;
  for (int i = 0; i < 300; ++i) {
    // A fixed linear congruential sequence, so the order is the same on every run. Its low bits
    // repeat with short periods, hence the shift by 16 before the remainder. Two draws in three
    // pick among the first four texts and the third among all six, which mixes repeated hits with
    // newcomers.
    state = state * 1103515245u + 12345u;
    check(texts[(state >> 16) % (i % 3 == 0 ? 6 : 4)]);
  }
}

TEST(ConvertNumeric, ErrorsGoThroughTheKernelErrorDisplay) {
  razud::testing::KernelSettings settings("[General]\nDisplayErrors=1\n");
  // Static, because a lambda without captures cannot reach a local variable. It therefore survives
  // a repeated run of the test and has to be cleared first.
  static std::vector<uint32_t> shown;
  shown.clear();
  razud::core::setErrorPresenter([](uint32_t code, uint16_t) { shown.push_back(code); });
  Result bad = convert("I=ASCII O=PCLONG", text("x"));
  Result good = convert("I=ASCII O=PCLONG", text("1"));
  // The presenter is replaced before the checks, so refusals in later tests are not recorded here.
  razud::core::setErrorPresenter(nullptr);
  EXPECT_EQ(bad.code, 1005u);
  EXPECT_EQ(good.code, 0u);
  // One entry in all: the refusal is shown once, and the successful call shows nothing.
  EXPECT_EQ(shown, std::vector<uint32_t>{1005});
}

TEST(ConvertNumeric, HpRealsMatchTheFormatComputedIndependently) {
  // One fraction step above 2^-256, since 2^-256 itself would be the zero word. The largest value
  // has all 22 fraction bits set and the stored exponent 255 + 256 = 511, the highest that nine
  // bits hold.
  const double smallest32 = std::ldexp(1 + std::ldexp(1.0, -22), -256);
  const double largest32 = std::ldexp(2 - std::ldexp(1.0, -22), 255);
  // The 64-bit format has 54 fraction bits, but a double can only supply 52, so these are the
  // extremes reachable from a double.
  const double smallest64 = std::ldexp(1 + std::ldexp(1.0, -52), -256);
  const double largest64 = std::ldexp(2 - std::ldexp(1.0, -52), 255);
  struct Case {
    double value;
    // True when 22 fraction bits hold the value exactly, so the 32-bit word can be predicted.
    // smallest64 and largest64 are not tried in 32 bits at all: they would round to 2^-256 and
    // 2^256, which are refused.
    bool inSingleWord;
  };
  const Case cases[] = {{1.0, true},        {0.5, true},        {-2.75, true},
                        {0.0, true},        {1e-40, false},     {smallest32, true},
                        {largest32, true},  {-largest32, true}, {smallest64, false},
                        {largest64, false}, {123456.75, true},  {-std::ldexp(1.0, 200), true}};
  for (const Case& c : cases) {
    // 1e-40 is within the 32-bit range but not exact there, so it is converted and checked only
    // for closeness.
    if (c.inSingleWord || c.value == 1e-40) {
      Result r = convert("I=ASCII O=HPR", exactText(c.value));
      ASSERT_EQ(r.code, 0u) << c.value;
      uint64_t word = 0;
      for (int i = 0; i < 4; ++i) word = (word << 8) | r.out[i];
      if (c.inSingleWord) {
        EXPECT_EQ(word, hpFields(c.value, 22, 32)) << c.value;
      }
      // The tolerance is about one step of the last fraction bit, 2^-22 or 2.4e-7 of the value.
      // For 0.0 it is zero, so the match must be exact.
      EXPECT_NEAR(hpValue(word, 22, 32), c.value, std::fabs(c.value) * 2.5e-7) << c.value;
    }
    Result r2 = convert("I=ASCII O=HPR2", exactText(c.value));
    ASSERT_EQ(r2.code, 0u) << c.value;
    uint64_t word2 = 0;
    for (int i = 0; i < 8; ++i) word2 = (word2 << 8) | r2.out[i];
    EXPECT_EQ(word2, hpFields(c.value, 54, 64)) << c.value;
    EXPECT_EQ(hpValue(word2, 54, 64), c.value);

    // Back to a PC real: the 64-bit form is exact, and so is the 32-bit form where its
    // six-decimal text holds the value.
    Result back2 = convert("I=HPR2 O=PCREAL", bigEndian(word2, 8));
    ASSERT_EQ(back2.code, 0u) << c.value;
    EXPECT_EQ(head(back2, 8), pcReal(c.value)) << c.value;
  }
  // The 32-bit form goes back through text with six decimals. The largest value is a whole number,
  // so its digits lose nothing, while the smallest one vanishes.
  Result big = convert("I=HPR O=PCREAL", bigEndian(hpFields(largest32, 22, 32), 4));
  ASSERT_EQ(big.code, 0u);
  EXPECT_EQ(head(big, 8), pcReal(largest32));
  Result tiny = convert("I=HPR O=PCREAL", bigEndian(hpFields(smallest32, 22, 32), 4));
  ASSERT_EQ(tiny.code, 0u);
  EXPECT_EQ(head(tiny, 8), pcReal(0.0));  // "%f" has six decimals
  // A word with only the sign bit set prints without a minus. Nine bytes are the eight characters
  // and the NUL.
  Result signOnly = convert("I=HPR O=ASCII", {0x80, 0, 0, 0});
  EXPECT_EQ(head(signOnly, 9), text("0.000000"));

  // Rounding to the 32-bit form: to nearest on the 23rd fraction bit, then that bit dropped.
  double justBelowTwo = 2 - std::ldexp(1.0, -30);
  // 2 - 2^-30 is much nearer to 2 than to the next lower multiple of 2^-23, so the carry runs out
  // of the fraction and raises the stored exponent from 256 to 257: 257 << 22 is 0x40400000.
  Result up = convert("I=ASCII O=HPR", exactText(justBelowTwo));
  EXPECT_EQ(head(up, 4), (Bytes{0x40, 0x40, 0x00, 0x00}));  // rounds up to 2.0
}

// Integer and real results are computed from the input's value where that gives exactly what
// reading the input's decimal text gives; the text itself stays the reference. Every case runs
// both ways and must give the same code and the same bytes (and, on failure, an untouched
// output).
TEST(ConvertNumeric, NumbersAreThoseOfTheDecimalText) {
  // Must not be zero: shifts and exclusive ors would then give zero for ever.
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed] {  // xorshift64*: the same sweep on every run
    seed ^= seed >> 12;
    seed ^= seed << 25;
    seed ^= seed >> 27;
    return seed * 0x2545F4914F6CDD1Du;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The next representable double up or down, the smallest step that can move a value across a
  // rounding tie.
  auto after = [](double v) { return std::nextafter(v, inf); };
  auto before = [](double v) { return std::nextafter(v, -inf); };

  // Doubles: the decimal roundings' hard spots, each with its neighbours and its negative.
  std::vector<double> doubles;
  auto withNeighbours = [&](double v) {
    for (double w : {v, after(v), before(v)}) {
      doubles.push_back(w);
      doubles.push_back(-w);
    }
  };
  const double hpSmallest = std::ldexp(1.0, -256), hpLargest = std::ldexp(2 - 0x1p-52, 255);
  for (double v : {0.0, 1.0, 0.5, 0.1, 2.75, 123456.789, 1e-3,
                   // ties at the sixth digit, exact in binary
                   100000.5, 123456.5, 999999.5, 1000005.0, 1234565.0, 9999995.0, 1.5, 0.125,
                   // ties that are not exact, and digits rounding into the next decade
                   1.234565, 9.999995, 99999.95, 99999.949999999, 0.0000999995,
                   // the HP range, the exact powers of ten, denormals, the double range
                   hpSmallest, hpLargest, std::ldexp(1.0, 256), std::ldexp(1.0, -257),
                   std::ldexp(1 + 0x1p-22, -256), std::ldexp(2 - 0x1p-22, 255),
                   std::ldexp(2 - 0x1p-30, 255), 1e-17, 1e22, 1e27, 1e28, 9.99999e27, 9.999995e27,
                   1e-18, DBL_MIN, DBL_MIN / 2, 5e-324, DBL_MAX})
    withNeighbours(v);
  for (int e = -40; e <= 40; ++e) withNeighbours(std::pow(10.0, e));
  for (double v : {inf, -inf, nan, -nan, std::numeric_limits<double>::signaling_NaN()})
    doubles.push_back(v);
  for (int i = 0; i < 4000; ++i) {
    uint64_t bits = next();
    doubles.push_back(std::bit_cast<double>(bits));  // any exponent
    // and the range where the power-of-ten arithmetic applies, 2^-70 to 2^100
    int exponent = static_cast<int>(next() % 171) - 70;
    // The mask keeps the random sign and the 52 fraction bits; the exponent, drawn from -70 to
    // 100, goes in with the double's bias of 1023.
    uint64_t inRange =
        (bits & 0x800FFFFFFFFFFFFFu) | (static_cast<uint64_t>(exponent + 1023) << 52);
    doubles.push_back(std::bit_cast<double>(inRange));
    // and six-digit decimals with a tail of a few units in the last place, near a tie or not
    double digits = static_cast<double>(100000 + next() % 900000) + (next() % 2 ? 0.5 : 0.0);
    // Six digits, half the time with .5 added to make a tie at the sixth digit, scaled by a power
    // from 10^-20 to 10^19. The loop below then moves the result up by at most three representable
    // steps.
    double decimal = digits * std::pow(10.0, static_cast<int>(next() % 40) - 20);
    for (int k = static_cast<int>(next() % 4); k > 0; --k) decimal = after(decimal);
    doubles.push_back(decimal);
  }

  // HP 32-bit reals: every exponent, the six-decimal ties and neighbours, both zeros.
  std::vector<uint32_t> hpWords = {0x00000000, 0x80000000, 0x00000001, 0x7FFFFFFF,
                                   0xFFFFFFFF, 0x40000000, 0x3FC00000};
  // Ties at the sixth decimal need a seventh decimal of exactly 5: 2^-7 is 0.0078125 and 3 * 2^-7
  // is 0.0234375.
  for (double v : {0x1p-7, 3 * 0x1p-7, 0x1p-20, 0x1p-21, 0x1p-22, 0.5e-6, 1.5e-6, 123456.75,
                   std::ldexp(1.0, 17), std::ldexp(1.0, 18), std::ldexp(1.0, 22), 1e-6, 1e6}) {
    int e = std::ilogb(v);
    // Rounds to the leading bit plus 22 fraction bits, because hpFields needs an exactly
    // representable value. For 1e-6, e is -20; scaled by 2^42 it is about 4398046.51, which rounds
    // to 4398047 and is scaled back.
    double held = std::ldexp(std::round(std::ldexp(v, 22 - e)), e - 22);  // 23 bits
    uint32_t w = static_cast<uint32_t>(hpFields(held, 22, 32));
    for (uint32_t x : {w, w + 1, w - 1}) {
      hpWords.push_back(x);
      hpWords.push_back(x | 0x80000000u);
    }
  }
  for (int i = 0; i < 6000; ++i) {
    uint64_t bits = next();
    hpWords.push_back(static_cast<uint32_t>(bits));
    // exponents around 2^-30 to 2^40, where six decimals round
    uint32_t exponent = 226 + static_cast<uint32_t>((bits >> 32) % 71);
    // Keeps the random sign and 22 fraction bits and replaces the nine exponent bits; 226 stands
    // for 2^-30 and 296 for 2^40.
    hpWords.push_back((static_cast<uint32_t>(bits) & 0x803FFFFFu) | (exponent << 22));
  }

  std::vector<uint64_t> longWords = {0, UINT64_C(1) << 63, 1, UINT64_MAX, UINT64_MAX >> 1};
  for (int i = 0; i < 2000; ++i) longWords.push_back(next());
  std::vector<int32_t> integers = {0, 1, -1, INT16_MIN, INT16_MAX, INT32_MIN, INT32_MAX};
  for (int i = 0; i < 200; ++i) integers.push_back(static_cast<int32_t>(next()));

  // Packed fields of every short length and some longer: any digits, any sign nibble, now and
  // then a nibble that is no digit.
  std::vector<Bytes> packed[12];
  for (int n = 1; n <= 11; ++n) {
    for (int i = 0; i < 120; ++i) {
      Bytes field(n);
      for (uint8_t& byte : field) byte = static_cast<uint8_t>(next() % 10 * 16 + next() % 10);
      // Keeps the last digit and draws the sign nibble from all 16 values, so plain digits turn up
      // in the sign's place too.
      field[n - 1] = static_cast<uint8_t>((field[n - 1] & 0xF0) | (next() % 16));
      // Or-ing in A makes the high nibble at least 10 whatever digit was there. That nibble is a
      // digit in every byte, the last one included.
      if (i % 8 == 7) field[next() % n] |= 0xA0;
      // Spoils a low nibble, but never that of the last byte, which is the sign. A one-byte field
      // has no other byte, and the remainder by n - 1 would divide by zero.
      if (i % 8 == 5 && n > 1) field[next() % (n - 1)] |= 0x0A;
      if (i % 8 == 6) {  // the largest value of the length, either sign
        field.assign(n, 0x99);
        // i = 6 gives 0x9C and i = 14 gives 0x9D, so the plus and minus signs alternate.
        field[n - 1] = static_cast<uint8_t>(0x9C + i % 16 / 8);
      }
      if (i % 8 == 4) {  // zero, with each sign in turn
        field.assign(n, 0);
        field[n - 1] = static_cast<uint8_t>(i / 8 % 16);
      }
      packed[n].push_back(field);
    }
  }

  struct Input {
    std::string options;  // input type and length
    std::vector<Bytes> values;
  };
  // The order matters: the loops below fill these entries by position. The packed inputs are
  // appended afterwards, one entry for each length.
  std::vector<Input> inputs = {{"I=PCREAL", {}},    {"I=HPIEEE", {}}, {"I=HPR", {}},
                               {"I=HPR2", {}},      {"I=PCLONG", {}}, {"I=HPI2", {}},
                               {"I=PCINTEGER", {}}, {"I=HPI", {}}};
  for (double d : doubles) {
    inputs[0].values.push_back(pcReal(d));
    inputs[1].values.push_back(bigEndian(std::bit_cast<uint64_t>(d), 8));
  }
  for (uint32_t w : hpWords) inputs[2].values.push_back(bigEndian(w, 4));
  for (uint64_t w : longWords) inputs[3].values.push_back(bigEndian(w, 8));
  for (int32_t v : integers) {
    inputs[4].values.push_back(pcLong(v));
    inputs[5].values.push_back(bigEndian(static_cast<uint32_t>(v), 4));
    // Keeps the low 16 bits only, so INT32_MAX becomes -1 and INT32_MIN becomes 0; the 16-bit HP
    // input gets the same bits.
    inputs[6].values.push_back(pcInteger(static_cast<int16_t>(v)));
    inputs[7].values.push_back(bigEndian(static_cast<uint16_t>(v), 2));
  }
  for (int n = 1; n <= 11; ++n)
    inputs.push_back({"I=HPP INPUT_LENGTH=" + std::to_string(n), packed[n]});

  for (const Input& input : inputs) {
    for (const char* output :
         {"PCREAL", "HPIEEE", "HPR", "HPR2", "PCLONG", "HPI2", "PCINTEGER", "HPI"}) {
      std::string options = input.options + " O=" + output;
      for (const Bytes& value : input.values) {
        // Sixteen bytes are enough, as none of these output types takes more than eight. The
        // inputs need no padding either, because their length is fixed by the type or the option.
        uint8_t direct[16], text[16];
        std::memset(direct, kSentinel, sizeof direct);
        std::memset(text, kSentinel, sizeof text);
        uint32_t directCode = ConvertNumeric(options.c_str(), value.data(), direct);
        uint32_t textCode = razud::convert::convertThroughText(options.c_str(), value.data(), text);
        // Comparing the whole areas, not just the result, also catches a write past the end by one
        // of the two ways.
        if (directCode != textCode || std::memcmp(direct, text, sizeof text) != 0) {
          // FAIL leaves the test at the first difference, so one fault does not print thousands of
          // lines.
          FAIL() << options << " " << ::testing::PrintToString(value) << ": " << directCode << " "
                 << ::testing::PrintToString(Bytes(direct, direct + 16)) << " instead of "
                 << textCode << " " << ::testing::PrintToString(Bytes(text, text + 16));
        }
      }
    }
  }
}

TEST(ConvertNumeric, PackedFieldsOfEveryLengthRoundTrip) {
  // Magnitudes from one to ten digits, plus zero. All stay within 32 bits when negated.
  const int64_t spread[] = {0, 7, 42, 999, 12345, 9999999, 123456789, 2147483647};
  for (int n = 1; n <= 10; ++n) {
    std::string toPacked = "I=PCLONG O=HPP OUTPUT_LENGTH=" + std::to_string(n);
    std::string fromPacked = "I=HPP INPUT_LENGTH=" + std::to_string(n) + " O=PCLONG";
    for (int64_t magnitude : spread) {
      for (int64_t v : {magnitude, -magnitude}) {
        Result packed = convert(toPacked, pcLong(static_cast<int32_t>(v)));
        std::string digits = std::to_string(magnitude);
        // n bytes have 2n nibbles and one of them is the sign. Two bytes therefore hold 999 but
        // not 12345, which must be refused with 1009.
        if (static_cast<int>(digits.size()) > 2 * n - 1) {
          EXPECT_EQ(packed.code, 1009u) << v << " in " << n;
          continue;
        }
        ASSERT_EQ(packed.code, 0u) << v << " in " << n;
        // A positive PC integer has no written plus, so its sign nibble is F and not C.
        EXPECT_EQ(packed.out[n - 1] & 0x0F, v < 0 ? 0x0D : 0x0F) << v;
        Result back = convert(fromPacked, head(packed, n));
        ASSERT_EQ(back.code, 0u) << v << " in " << n;
        EXPECT_EQ(head(back, 4), pcLong(static_cast<int32_t>(v))) << v << " in " << n;
      }
    }
  }
}

}  // namespace
