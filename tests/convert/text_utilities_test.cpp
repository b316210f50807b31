/*
 * Checks the results of byte translation, comparison, copying, trimming and bounded string
 * copying. The translation tests load a table from a scratch settings text or build one by hand
 * and pass it to Translate, which takes its direction and length through pointers. The text tests
 * work on local buffers and leave known bytes past the expected end, so that a write that goes too
 * far shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "razud32/convert.h"
#include "tests/support/scratch.h"

namespace {

TEST(TranslationTable, ComesFromTheLanguageSectionWithIdentityForMissingKeys) {
  razud::testing::KernelSettings settings(
      "[Language Test]\n65=97\n200=65737\n7=\n[Language Other]\n66=1\n");
  uint8_t table[256];
  LoadTranslationTable("Test", table);
  for (int i = 0; i < 256; ++i) {
    // 65737 is 65536 + 201, so the table byte keeps 201. Key 7 has an empty value and stays 7, and
    // 66=1 belongs to another section.
    int expected = i == 65 ? 97 : i == 200 ? (65737 & 0xFF) : i;
    EXPECT_EQ(table[i], expected) << i;
  }
  // The array still holds the values of the first load, so this also shows that a missing section
  // overwrites them with the identity.
  LoadTranslationTable("Missing", table);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i);
}

TEST(TranslationTable, TranslatesForwardAndInReverse) {
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  // Entry 97 keeps its own value, so 97 now occurs twice in the table and 65 does not occur at
  // all.
  table[65] = 97;
  int16_t forward = 0, reverse = 1, three = 3;

  uint8_t data[3] = {'A', 'B', 'A'};
  EXPECT_EQ(Translate(&forward, table, data, &three, nullptr), 0u);
  EXPECT_EQ(std::string(data, data + 3), "aBa");

  uint8_t out[3] = {0, 0, 0};
  // With an output pointer the result goes there and the input stays as it was; the null pointer
  // above means translation in place.
  EXPECT_EQ(Translate(&reverse, table, data, &three, out), 0u);
  EXPECT_EQ(std::string(out, out + 3), "ABA");  // entries 65 and 97 both hold 'a': 65 wins
  EXPECT_EQ(std::string(data, data + 3), "aBa");

  // Nothing produces 'A' any more: the reverse translation stops there with 37.
  uint8_t stuck[4] = {'a', 'B', 'A', 'a'};
  int16_t four = 4;
  // The first two bytes are already translated when the third fails, and the rest is left alone:
  // aBAa becomes ABAa.
  EXPECT_EQ(Translate(&reverse, table, stuck, &four, nullptr), 37u);
  EXPECT_EQ(std::string(stuck, stuck + 4), "ABAa");
}

TEST(TranslationTable, ReverseFailureGoesThroughTheKernelErrorDisplay) {
  razud::testing::KernelSettings settings("[General]\nDisplayErrors=1\n");
  static std::vector<uint32_t> shown;
  shown.clear();
  // The list is static so that the lambda can reach it without a capture.
  razud::core::setErrorPresenter([](uint32_t code, uint16_t) { shown.push_back(code); });
  uint8_t table[256] = {};  // every byte becomes 0
  uint8_t data[1] = {1};
  int16_t reverse = 1, one = 1;
  EXPECT_EQ(Translate(&reverse, table, data, &one, nullptr), 37u);
  razud::core::setErrorPresenter(nullptr);
  EXPECT_EQ(shown, std::vector<uint32_t>{37});
}

TEST(TextUtilities, CompareAndCopyData) {
  const uint8_t a[] = {1, 2, 0x80, 4}, b[] = {1, 2, 0x10, 9};
  EXPECT_GT(CompareData(a, b, 4, 0), 0);  // unsigned bytes: 0x80 is above 0x10
  EXPECT_LT(CompareData(b, a, 4, 0), 0);
  EXPECT_EQ(CompareData(a, b, 2, 0), 0);
  EXPECT_EQ(CompareData(a, b, 0x10000 + 2, 0), 0);  // only the low 16 bits count
  EXPECT_EQ(CompareData(a, b, 0, 0), 0);
  uint8_t dest[4] = {9, 9, 9, 9};
  EXPECT_EQ(CopyData(dest, a, 3, 0), dest);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{1, 2, 0x80, 9}));
  EXPECT_EQ(CopyData(dest, b, 0x10000, 0), dest);  // low 16 bits: nothing
  EXPECT_EQ(dest[0], 1);
}

TEST(TextUtilities, TrimSpaces) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  a b \t", "a b"}, {"", ""}, {" \t\r\n\v\f ", ""}, {"abc", "abc"}, {"\tx", "x"}};
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.in);
    EXPECT_EQ(TrimSpaces(text), static_cast<int32_t>(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(text, c.out);
  }
  // A text past the documented 255 characters is cut, and nothing past that is written.
  std::string longText = "   " + std::string(300, 'x');
  std::vector<char> buffer(longText.begin(), longText.end());
  buffer.push_back('\0');
  // The three leading blanks do not count towards the limit: 300 letters remain and 255 are kept.
  // The terminator lands at index 255, so the untouched part starts at 256.
  EXPECT_EQ(TrimSpaces(buffer.data()), 255);
  EXPECT_EQ(std::strlen(buffer.data()), 255u);
  for (size_t i = 256; i < longText.size(); ++i) ASSERT_EQ(buffer[i], 'x') << i;
}

TEST(TextUtilities, MyStrcmpComparesLengthsFirst) {
  // For unequal lengths the result is the second length minus the first, 2 - 3 = -1, whatever the
  // letters are.
  EXPECT_EQ(MyStrcmp(0, "abc", "ab"), -1);
  EXPECT_EQ(MyStrcmp(0, "ab", "abcd"), 2);
  EXPECT_LT(MyStrcmp(0, "zzzz", "a"), 0);
  // A nonzero first argument ignores case.
  EXPECT_EQ(MyStrcmp(1, "ABC", "abc"), 0);
  EXPECT_LT(MyStrcmp(0, "ABC", "abc"), 0);
  EXPECT_GT(MyStrcmp(1, "abd", "ABC"), 0);
  EXPECT_EQ(MyStrcmp(0, "", ""), 0);
}

TEST(TextUtilities, MyStrncpyIsBoundedAndTerminated) {
  char d[6];
  std::memset(d, '#', sizeof d);
  // The size counts the terminator, so 4 leaves room for three letters.
  EXPECT_EQ(MyStrncpy(d, "abcd", 4), d);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(d[4], '#');
  std::memset(d, '#', sizeof d);
  MyStrncpy(d, "ab", 4);
  // A shorter source is padded with zeros up to the size, and the byte after it stays.
  EXPECT_EQ(std::string(d, 4), std::string("ab\0\0", 4));
  EXPECT_EQ(d[4], '#');
  std::memset(d, '#', sizeof d);
  MyStrncpy(d, "abc", 0);
  EXPECT_EQ(d[0], '#');
}

}  // namespace
