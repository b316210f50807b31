// The relational compiler's SQL on each store against a model: for every item type (and items of
// several sub-items) a comparison with each operator selects exactly the records whose values
// compare so by the host's order keys, and LIKE exactly those whose text matches, so that a
// query answers the same on SQLite (the host's functions) and on PostgreSQL (expressions over
// the record's bytes). Values include the edges of each type, negative zeros, zone signs, NULs
// and blanks inside texts.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/relational/query_compiler.h"
#include "host/store/item_format.h"
#include "store_test_support.h"

namespace razud::host::store::testing {
namespace {

constexpr const char kTypesSchema[] =
    "DATABASE TYPES;\n"
    "ITEMS: ID X4; A I1; B I2; C I4; D K1; E K2; F K4; G R2; H E4; P P8; Q P2; Z Z5; X X6; U U4;\n"
    "       M 2I1; N 2X3; W 2P4;\n"
    "SETS: T MANUAL ENTRIES ID(KEY), A, B, C, D, E, F, G, H, P, Q, Z, X, U, M, N, W;\n";

// A value of an item: a text in the item's text form, or stored bytes as they are.
struct Sample {
  std::string text;
  std::string raw;  // stored bytes when not empty
};
Sample t(const char* text) { return {text, {}}; }
Sample raw(std::string bytes) { return {{}, std::move(bytes)}; }

struct ItemCase {
  const char* item;
  std::vector<Sample> values;
  std::vector<std::string> probes;    // values compared with each operator
  std::vector<std::string> patterns;  // LIKE patterns
};

std::vector<ItemCase> cases() {
  using std::string;
  return {
      {"A", {t("0"), t("1"), t("-1"), t("32767"), t("-32768"), t("100")}, {"0", "-1", "100"},
       {"1%", "-%", "%7", "_"}},
      {"B", {t("0"), t("-1"), t("2147483647"), t("-2147483648"), t("12345")}, {"-1", "12345"},
       {"%4%", "-2%"}},
      {"C", {t("0"), t("-1"), t("9223372036854775807"), t("-9223372036854775808"), t("42")},
       {"-9223372036854775808", "42"}, {"9%", "-%8"}},
      {"D", {t("0"), t("1"), t("65535"), t("255")}, {"255"}, {"6%", "_"}},
      {"E", {t("0"), t("4294967295"), t("2147483648"), t("7")}, {"2147483648"}, {"4%", "7"}},
      {"F", {t("0"), t("18446744073709551615"), t("9223372036854775808"), t("5")},
       {"9223372036854775808", "0"}, {"18%", "9%"}},
      {"G", {t("0"), t("-0"), t("1.5"), t("-2.25"), t("1e10"), t("3")}, {"0", "1.5", "-2.25"},
       {"1%", "-%", "3"}},
      {"H", {t("0"), t("-0"), t("1.5"), t("-2.25"), t("1e300"), t("-1e-300"), t("3")},
       {"-0", "1.5", "-1e-300"}, {"1%", "-2%"}},
      {"P", {t("0"), t("1250"), t("-1250"), t("9999999"), t("-9999999"), t("15"),
             raw(string("\x0f\xff\xff\xff", 4))},  // a negative zero
       {"0", "-1250", "15"}, {"%25%", "-%", "0"}},
      {"Q", {t("0"), t("7"), t("-7"), raw(string("\x0f", 1))}, {"0", "-7"}, {"-%", "0"}},
      {"Z", {t("0"), t("123"), t("-123"), t("99999"), t("-99999"), raw("0000}"), raw("00{1J"),
             raw(string("12\0x4", 5)), raw("\xe9\\000")},
       {"0", "-123", "99999", "11"}, {"-%", "%1", "0", "123"}},
      {"X", {t("ABC"), t("abc"), t("A B"), t(""), t("A%B"), t("B"), raw(string("AB\0CD ", 6)),
             raw(string(" \0AB\0\0", 6)), raw("\xe9T    "), raw("a\\bc  ")},
       {"ABC", "", "A B", "B"}, {"a%", "%B", "A_B", "%\\%", "%", "_", "AB", "%C%"}},
      {"U", {t("oslo"), t("A"), t("")}, {"OSLO", "A"}, {"o%", "_"}},
      {"M", {t("1,2"), t("-1,5"), t("1,-3"), t("0")}, {"1,2", "1", "1,-3"}, {"1,%", "%,5", "0,0"}},
      {"N", {t("AB,CD"), t("A,"), t("  X,Y"), t("AB")}, {"AB,CD", "A"}, {"AB,%", "X,Y", "A,", "%,"}},
      {"W", {t("1,2"), t("-1,0"), t("0,-5"), raw(string("\x0f\xff\x80\x00", 4))},
       {"-1", "0,-5", "0"}, {"-1,0", "%-5", "0,0"}},
  };
}

// SQLite's LIKE without an escape: "%" any run, "_" one character, ASCII letters without
// regard to case; a text ends at its first NUL.
bool likeMatches(std::string_view text, std::string_view pattern) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '%') {
    for (size_t i = 0; i <= text.size(); ++i)
      if (likeMatches(text.substr(i), pattern.substr(1))) return true;
    return false;
  }
  if (text.empty()) return false;
  auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  if (pattern[0] != '_' && fold(pattern[0]) != fold(text[0])) return false;
  return likeMatches(text.substr(1), pattern.substr(1));
}

std::string quoted(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class RelationalDialectTest : public StoreSuiteTest {};

TEST_P(RelationalDialectTest, ComparisonsAndLikeSelectWhatTheOrderKeysAndTextsSay) {
  std::string error;
  std::optional<Schema> parsed = parseSchema(kTypesSchema, &error);
  ASSERT_TRUE(parsed) << error;
  Database::create(where("TYPES"), *parsed);
  auto schema = std::make_shared<const Schema>(*parsed);
  Database db(where("TYPES"), schema, 5000);
  relational::Dialect dialect(db.connection().remote() ? relational::Dialect::kPostgres
                                                       : relational::Dialect::kSqlite);
  if (!db.connection().remote()) relational::registerFunctions(db.connection().handle(), schema.get());
  const DataSet& set = *schema->set("T");
  const std::vector<ItemCase> all = cases();

  // Rows: row r gives item k its value (r + k) mod count, so values meet in many combinations.
  constexpr int kRows = 12;
  std::vector<Record> records;
  for (int r = 0; r < kRows; ++r) {
    Record rec(static_cast<size_t>(set.recordLength), 0);
    for (const SetField& f : set.fields) emptyValue(schema->item(f.item), rec.data() + f.offset);
    std::string id = "R" + std::to_string(r);
    id.resize(4, ' ');
    std::memcpy(rec.data(), id.data(), 4);
    for (size_t k = 0; k < all.size(); ++k) {
      const Item& item = *schema->item(all[k].item);
      const Sample& v = all[k].values[(static_cast<size_t>(r) + k) % all[k].values.size()];
      uint8_t* at = rec.data() + set.field(item.number)->offset;
      if (v.raw.empty()) {
        ASSERT_TRUE(textToStored(item, v.text, at)) << all[k].item << " " << v.text;
      } else {
        ASSERT_EQ(v.raw.size(), static_cast<size_t>(item.byteLength())) << all[k].item;
        std::memcpy(at, v.raw.data(), v.raw.size());
      }
    }
    uint32_t recno = 0;
    ASSERT_EQ(db.put(set, rec, &recno), 0);
    ASSERT_EQ(recno, static_cast<uint32_t>(r + 1));
    Record stored;
    ASSERT_TRUE(db.read(set, recno, &stored));
    records.push_back(stored);  // as the store keeps it (U upper case)
  }

  relational::Compiler compiler(*schema, dialect);
  auto selected = [&](const std::string& condition) {
    relational::ParseError perror;
    auto parsedCondition = relational::parseCondition(condition, &perror);
    EXPECT_TRUE(parsedCondition) << condition << ": " << perror.message;
    std::vector<uint32_t> out;
    if (!parsedCondition) return out;
    auto q = compiler.select({relational::ColumnRef{"", "T", 1}}, {}, true, parsedCondition->get(),
                             &perror);
    EXPECT_TRUE(q) << condition << ": " << perror.message;
    if (!q) return out;
    Statement s(db.connection(), q->sql);
    relational::bindParameters(*q, s);
    while (s.step()) out.push_back(static_cast<uint32_t>(s.int64(0)));
    return out;
  };

  struct Op {
    const char* text;
    bool (*holds)(int);
  };
  const Op ops[] = {{"=", [](int c) { return c == 0; }},  {"<>", [](int c) { return c != 0; }},
                    {"<", [](int c) { return c < 0; }},   {"<=", [](int c) { return c <= 0; }},
                    {">", [](int c) { return c > 0; }},   {">=", [](int c) { return c >= 0; }}};
  for (const ItemCase& ic : all) {
    const Item& item = *schema->item(ic.item);
    const SetField& field = *set.field(item.number);
    for (const std::string& probe : ic.probes) {
      std::vector<uint8_t> value(static_cast<size_t>(item.byteLength()));
      relational::Value v;
      v.text = probe;
      ASSERT_TRUE(relational::Compiler::storedValue(item, v, value.data())) << ic.item << " " << probe;
      std::vector<uint8_t> probeKey = orderKey(item, value.data());
      for (const Op& op : ops) {
        std::vector<uint32_t> expected;
        for (size_t r = 0; r < records.size(); ++r) {
          std::vector<uint8_t> key = orderKey(item, records[r].data() + field.offset);
          int c = key < probeKey ? -1 : key == probeKey ? 0 : 1;
          if (op.holds(c)) expected.push_back(static_cast<uint32_t>(r + 1));
        }
        std::string condition = std::string(ic.item) + " " + op.text + " " + quoted(probe);
        EXPECT_EQ(selected(condition), expected) << condition;
      }
    }
    for (const std::string& pattern : ic.patterns) {
      std::vector<uint32_t> expected;
      for (size_t r = 0; r < records.size(); ++r)
        if (likeMatches(itemText(item, records[r].data() + field.offset, false), pattern))
          expected.push_back(static_cast<uint32_t>(r + 1));
      std::string condition = std::string(ic.item) + " LIKE " + quoted(pattern);
      EXPECT_EQ(selected(condition), expected) << condition;
    }
  }
  // Record numbers compare as numbers, bound as values too.
  EXPECT_EQ(selected("$RECNO > 10 OR $RECNO = 2"), (std::vector<uint32_t>{2, 11, 12}));
}

RAZUD_STORE_SUITE(RelationalDialectTest);

}  // namespace
}  // namespace razud::host::store::testing
