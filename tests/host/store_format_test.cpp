// Schema files and the stored forms of items.
#include <gtest/gtest.h>

#include "host/store/item_format.h"
#include "host/store/schema.h"
#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

// Checks two things the store builds on: the parser that turns schema text into a Schema, and the
// conversion of single item values between text, stored bytes and sort keys. The parser tests look
// at the parsed result or at the message left in error. The item tests describe an Item by hand,
// size a buffer from its byteLength, fill it with textToStored and read it back through itemText
// or orderKey. No test opens a database or leaves state for another, so they can run in any order.
TEST(SchemaParser, BuildsItemsSetsPathsAndIndexes) {
  std::string error;
  std::optional<Schema> s = parseSchema(kShopSchema, &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->name, "SHOP");
  ASSERT_EQ(s->passwords.size(), 3u);
  EXPECT_EQ(s->passwords[2].accessClass, 0);
  const DataSet* orders = s->set("ORDERS");
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->type, SetType::kDetail);
  // The terms are the widths of the fields in record order, 62 bytes in all. The first field takes
  // 4, which is why CUSTNO starts at offset 4 below.
  EXPECT_EQ(orders->recordLength, 4 + 8 + 2 + 4 + 4 + 40);
  const SetField* cust = orders->field(s->item("CUSTNO")->number);
  ASSERT_TRUE(cust);
  EXPECT_EQ(cust->offset, 4);
  EXPECT_EQ(cust->pathSet, s->set("CUSTOMERS")->number);
  EXPECT_EQ(s->set("SMALL")->capacity, 2);
  EXPECT_EQ(s->set("DATES")->type, SetType::kAutomatic);
  EXPECT_EQ(s->indexesOf(s->set("CUSTOMERS")->number).size(), 2u);
  EXPECT_EQ(s->item("PRICE")->byteLength(), 4);
  EXPECT_EQ(s->item("WEIGHT")->byteLength(), 8);
}

TEST(SchemaParser, ReportsTheLineAndTheFault) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"ITEMS: A X2;", "must start with DATABASE"},
      {"DATABASE S;\nITEMS: A Q2;", "line 2: bad item type"},
      {"DATABASE S;\nITEMS: A P3;", "bad item type"},
      {"DATABASE S;\nITEMS: A X2; A X4;", "item declared twice"},
      {"DATABASE S;\nITEMS: A X2;\nSETS: M1 MANUAL ENTRIES B(KEY);",
       "line 3: expected an item declared"},
      {"DATABASE S;\nITEMS: A X2;\nSETS: D1 DETAIL ENTRIES A(PATH NOPE);", "PATH names a set"},
      {"DATABASE S;\nITEMS: A X2; B X2;\nSETS: M1 MANUAL ENTRIES A(KEY);\n D1 DETAIL ENTRIES "
       "B(PATH M1);",
       "is not the key of M1"},
      {"DATABASE S;\nITEMS: A X2;\nSETS: A1 AUTOMATIC ENTRIES A(KEY);",
       "automatic master without a detail"},
      {"DATABASE S;\nITEMS: A X2;\nSETS: M1 MANUAL ENTRIES A(KEY);\nINDEXES: M1 B;",
       "expected an item of set M1"},
      {"DATABASE S;\nPASSWORDS: 1 TOOLONGPASSWORD;", "password of 1-8"},
      {"DATABASE way-too-long-database-name;", "database name"},
      {"DATABASE S;\nITEMS: A X2\nSETS: M1 MANUAL ENTRIES A(KEY);", "expected \";\""},
      {"DATABASE S;", "declares no items"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseSchema(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " -> " << error;
  }
}

// Makes an Item without any schema text. subLength is derived from type and size, so a caller adds
// a count just for compound items, such as 3 sub-items of I1.
Item makeItem(char type, int size, int subCount = 1) {
  Item i;
  i.name = "T";
  i.type = type;
  i.size = size;
  i.subCount = subCount;
  i.subLength = subItemLength(type, size);
  return i;
}

// Numbers are stored high byte first: -2 in 16 bits is FF FE. P8 holds seven digits behind a
// leading nibble, 8 for zero and above, 0 for negative, and a negative value has each digit taken
// from 15: 123 gives 80000123, -123 gives 0FFFFEDC. Z marks a negative number in its last
// character, so the 2 of -12 becomes K.
TEST(ItemFormat, StoredFormsAreTheHostByteFormats) {
  struct Case {
    char type;
    int size;
    const char* text;
    Bytes stored;
  } cases[] = {
      {'I', 1, "-2", {0xFF, 0xFE}},
      {'J', 2, "305419896", {0x12, 0x34, 0x56, 0x78}},
      {'K', 1, "65535", {0xFF, 0xFF}},
      {'I', 4, "-1", Bytes(8, 0xFF)},
      {'P', 8, "123", {0x80, 0x00, 0x01, 0x23}},
      {'P', 8, "-123", {0x0F, 0xFF, 0xFE, 0xDC}},
      {'P', 8, "0", {0x80, 0x00, 0x00, 0x00}},
      {'Z', 4, "-12", {'0', '0', '1', 'K'}},
      {'E', 4, "1", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {'R', 2, "-2", {0xC0, 0x00, 0x00, 0x00}},
      {'U', 4, "ab", {'A', 'B', ' ', ' '}},
  };
  for (const Case& c : cases) {
    Item item = makeItem(c.type, c.size);
    Bytes out(static_cast<size_t>(item.byteLength()));
    ASSERT_TRUE(textToStored(item, c.text, out.data())) << c.type << c.size << " " << c.text;
    EXPECT_EQ(out, c.stored) << c.type << c.size << " " << c.text;
    std::string back = itemText(item, out.data(), false);
    // U is the one type here that does not return its input: "ab" is stored in upper case, and the
    // blanks that filled it to four characters are dropped again.
    EXPECT_EQ(back, c.type == 'U' ? "AB" : c.text) << c.type << c.size;
  }
}

// Each text breaks one limit: 32768 is one past the 16-bit maximum, K takes no sign, P8 has room
// for seven digits and Z2 for two, "12x" ends in a letter, and empty text is no number.
TEST(ItemFormat, RefusesValuesOutOfRange) {
  struct Case {
    char type;
    int size;
    const char* text;
  } cases[] = {{'I', 1, "32768"}, {'K', 1, "-1"},  {'P', 8, "12345678"},
               {'J', 2, "12x"},   {'Z', 2, "123"}, {'E', 4, ""}};
  for (const Case& c : cases) {
    Item item = makeItem(c.type, c.size);
    Bytes out(static_cast<size_t>(item.byteLength()));
    EXPECT_FALSE(textToStored(item, c.text, out.data())) << c.type << c.size << " " << c.text;
  }
}

TEST(ItemFormat, FixedWidthTextRightAlignsNumbers) {
  Item j = makeItem('J', 2);
  Bytes v{0x00, 0x00, 0x00, 0x2A};
  EXPECT_EQ(itemText(j, v.data(), true), "         42");
  Item x = makeItem('X', 6);
  Bytes t = padded("AB", 6);
  EXPECT_EQ(itemText(x, t.data(), true), "AB    ");
  // Three 16-bit values lie side by side, 0001, 0002 and FFFD, and are printed with commas between
  // them.
  Item sub = makeItem('I', 1, 3);
  Bytes three{0, 1, 0, 2, 0xFF, 0xFD};
  EXPECT_EQ(itemText(sub, three.data(), false), "1,2,-3");
}

// Keys are compared as plain bytes, which the stored form alone would not allow: in J2, -3 is
// FFFFFFFD and would sort after 7, stored as 00000007.
TEST(ItemFormat, OrderKeysSortLikeTheValues) {
  for (auto [type, size] :
       {std::pair{'J', 2}, std::pair{'P', 8}, std::pair{'E', 4}, std::pair{'Z', 5}}) {
    Item item = makeItem(type, size);
    std::vector<Bytes> keys;
    for (const char* v : {"-500", "-3", "0", "7", "42", "999"}) {
      Bytes stored(static_cast<size_t>(item.byteLength()));
      ASSERT_TRUE(textToStored(item, v, stored.data()));
      keys.push_back(orderKey(item, stored.data()));
    }
    // Comparing neighbours is enough, since the values are listed in ascending order. The strict
    // test also catches two values that end up with the same key.
    for (size_t i = 1; i < keys.size(); ++i)
      EXPECT_LT(keys[i - 1], keys[i]) << type << size << " " << i;
  }
}

// The hyphen, the comma and the blanks all end a word, and the double blank yields no empty one.
// Digits count as part of a word, so 5PM stays whole.
TEST(ItemFormat, KeywordWordsAreUpperCaseRuns) {
  EXPECT_EQ(keywordWords("Gift-wrap, call  before 5pm"),
            (std::vector<std::string>{"GIFT", "WRAP", "CALL", "BEFORE", "5PM"}));
}

}  // namespace
}  // namespace razud::host::store::testing
