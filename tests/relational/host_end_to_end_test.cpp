// The relational calls against a razud-host serving its sample database on a free loopback
// port, with the sample in each store. Skipped when the host is not built or does not answer
// relational requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "tests/relational/sample_host.h"
#include "tests/support/connect_helpers.h"
#include "wire/byte_codec.h"

namespace razud::relational::test {
namespace {

namespace fx = ::razud::testing;

class RelationalHost : public fx::SampleHostTest {
 protected:
  void SetUp() override {
    fx::SampleHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    int rc = 0;
    for (int i = 0; i < 200; ++i) {
      connection_ = 0;
      rc = static_cast<int>(
          qeconnect(dataSources().c_str(), "REMOTEENV=SALESQ", &status_, "", "", &connection_));
      if (rc != 17000 + 1 && rc != 17000 + 30) break;  // not listening yet
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (rc == -2) GTEST_SKIP() << "razud-host has no relational layer";
    ASSERT_EQ(0, rc) << "qeconnect";
  }
  void TearDown() override {
    if (connection_ > 0) qedisconnect(connection_, "", &status_);
    fx::SampleHostTest::TearDown();
  }

  int32_t connection_ = 0;
  RzQeStatus status_{};
};

RAZUD_SAMPLE_STORES(RelationalHost);

TEST_P(RelationalHost, BaseCursorAndTableList) {
  int32_t base = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "IABASEID", &status_, &base));
  const uint16_t baseId = static_cast<uint16_t>(status_.baseId);
  std::vector<uint8_t> tables(256 * 36);
  uint16_t count = 256;
  ASSERT_EQ(0, qe_GetTables(connection_, baseId, &status_, 0, &count, tables.data()));
  std::vector<std::string> names;
  for (uint16_t i = 0; i < count; ++i) {
    std::string name(reinterpret_cast<char*>(tables.data()) + 36 * i, 32);
    names.push_back(name.substr(0, name.find(' ')));
  }
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "CUSTOMERS"));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "ORDERS"));
  EXPECT_EQ(0u, qeclosecursor(base, "", &status_));
}

TEST_P(RelationalHost, SelectThenFetchRowsOfTheRowLength) {
  int32_t cursor = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "", &status_, &cursor));
  ASSERT_EQ(0u, qeselect(cursor, "", &status_, "ORDERS", "*", ""));
  const int32_t rowLength = status_.rowLength;
  ASSERT_GT(rowLength, 0);
  std::vector<uint8_t> rows(static_cast<size_t>(rowLength) * 5);
  ASSERT_EQ(0u, qefetch(cursor, "NEXT", &status_, 5, rows.data()));
  EXPECT_EQ(5, status_.count);
  EXPECT_EQ(5 * rowLength, status_.dataLength);
}

// Conditions the store compiles from the item's type and place in the record: each must pick
// rows that hold what it says, in record number order, and its negation exactly the others.
// The sample's texts are ASCII, where LIKE reads them alike on both stores (ignoring the case of
// letters); beyond ASCII the stores differ (the next test).
TEST_P(RelationalHost, ConditionsSelectTheRowsTheyNameInRecordOrder) {
  // ORDERS rows: $RECNO (4, little-endian), QTY I (2), PRICE P8 (4: sign nibble, 7 digits),
  // ODATE J2 (4); CUSTOMERS rows: $RECNO, NAME X30, CITY X20.
  struct Row {
    uint32_t recno;
    const uint8_t* p;
  };
  auto qty = [](const Row& r) { return static_cast<int16_t>(loadBe16(r.p + 4)); };
  auto price = [](const Row& r) {
    uint32_t v = 0;
    for (int nibble = 1; nibble < 8; ++nibble)
      v = 10 * v + ((nibble % 2) ? (r.p[6 + nibble / 2] & 0x0f) : (r.p[6 + nibble / 2] >> 4));
    return (r.p[6] & 0xf0) == 0x80 ? static_cast<int64_t>(v) : -1;
  };
  auto odate = [](const Row& r) { return loadBe32(r.p + 10); };
  auto name = [](const Row& r) { return std::string(reinterpret_cast<const char*>(r.p + 4), 30); };
  auto city = [](const Row& r) { return std::string(reinterpret_cast<const char*>(r.p + 34), 20); };
  const std::string orders = "$RECNO, QTY, PRICE, ODATE", customers = "$RECNO, NAME, CITY";
  struct Case {
    const char* table;
    const std::string& columns;
    const char* condition;
    std::function<bool(const Row&)> holds;
  };
  const Case cases[] = {
      {"ORDERS", orders, "QTY >= 25", [&](const Row& r) { return qty(r) >= 25; }},
      {"ORDERS", orders, "PRICE < 50000", [&](const Row& r) { return price(r) >= 0 && price(r) < 50000; }},
      {"ORDERS", orders, "PRICE >= 301 AND PRICE <= 70000",
       [&](const Row& r) { return price(r) >= 301 && price(r) <= 70000; }},
      {"ORDERS", orders, "ODATE > 20260600 OR QTY = 1",
       [&](const Row& r) { return odate(r) > 20260600 || qty(r) == 1; }},
      {"CUSTOMERS", customers, "city like 'o%'",
       [&](const Row& r) { return city(r).rfind("OSLO ", 0) == 0; }},
      {"CUSTOMERS", customers, "NAME LIKE '%son%' AND NOT CITY = 'BERGEN'",
       [&](const Row& r) {
         return name(r).find("SON") != std::string::npos && city(r).rfind("BERGEN ", 0) != 0;
       }},
      {"CUSTOMERS", customers, "NAME LIKE '_nna%'", [&](const Row& r) { return name(r).rfind("ANNA ", 0) == 0; }},
      {"CUSTOMERS", customers, "$RECNO > 100 AND $RECNO <= 150",
       [&](const Row& r) { return r.recno > 100 && r.recno <= 150; }},
  };
  int32_t cursor = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "", &status_, &cursor));
  // The rows of a select, each checked against the case; how many there were.
  auto rows = [&](const Case& c, const std::string& condition, bool holds) {
    EXPECT_EQ(0u, qeselect(cursor, "", &status_, c.table, c.columns.c_str(), condition.c_str()))
        << condition;
    const int32_t selected = status_.count;
    const int32_t length = status_.rowLength;
    std::vector<uint8_t> buffer(static_cast<size_t>(length) * 100);
    int32_t fetched = 0;
    uint32_t last = 0;
    while (length > 0 && qefetch(cursor, "NEXT", &status_, 100, buffer.data()) == 0) {
      for (int32_t i = 0; i < status_.count; ++i) {
        const Row row{loadLe32(buffer.data() + i * length), buffer.data() + i * length};
        EXPECT_EQ(holds, c.holds(row)) << condition << ": record " << row.recno;
        EXPECT_GT(row.recno, last) << condition;
        last = row.recno;
      }
      fetched += status_.count;
    }
    EXPECT_EQ(selected, fetched) << condition;
    return fetched;
  };
  for (const Case& c : cases) {
    const int32_t total = std::string(c.table) == "ORDERS" ? 200 : 1000;
    const int32_t matching = rows(c, c.condition, true);
    EXPECT_GT(matching, 0) << c.condition;
    EXPECT_LT(matching, total) << c.condition;
    EXPECT_EQ(total, matching + rows(c, std::string("NOT (") + c.condition + ")", false))
        << c.condition;
  }
  EXPECT_EQ(0u, qeclosecursor(cursor, "", &status_));
}

// LIKE beyond ASCII is where the stores part: SQLite reads a text as UTF-8, so "_" matches the
// two bytes of an A with ring as one character, while PostgreSQL takes every byte as a
// character. What both stores agree on stays the same.
TEST_P(RelationalHost, LikeBeyondAsciiCountsCharactersOnSqliteAndBytesOnPostgres) {
  RzQeStatus st{};
  int32_t writing = 0;
  ASSERT_EQ(0u, qeconnect(dataSources().c_str(), "REMOTEENV=SALESQ REMOTEENVOPTIONS=WRITE", &st,
                          "", "CLERK", &writing));
  char record[8 + 30 + 20 + 1];
  std::snprintf(record, sizeof record, "%-8s%-30s%-20s", "Q0000001", "\xC3\x85SA LUND", "OSLO");
  ASSERT_EQ(0u, qeinsert(writing, "", &st, "CUSTOMERS", "CUSTNO, NAME, CITY", record)) << st.code;
  int32_t cursor = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "", &status_, &cursor));
  const bool bytes = GetParam() == fx::SampleStore::kPostgres;
  const struct {
    const char* condition;
    int32_t rows;
  } cases[] = {
      {"NAME LIKE '_SA LUND%'", bytes ? 0 : 1},
      {"NAME LIKE '__SA LUND%'", bytes ? 1 : 0},
      {"NAME LIKE '%SA LUND%'", 1},
      {"NAME LIKE '\xC3\x85sa lund%'", 1},
      {"NAME LIKE '\xC3\xA5SA LUND%'", 0},  // the case of a letter beyond ASCII counts on both
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0u, qeselect(cursor, "", &status_, "CUSTOMERS", "CUSTNO", c.condition)) << c.condition;
    EXPECT_EQ(c.rows, status_.count) << c.condition;
  }
  int32_t changing = 0;
  ASSERT_EQ(0u, qeopencursor(writing, "", &st, &changing));
  ASSERT_EQ(0u, qedeletewhere(changing, "", &st, "CUSTOMERS", "CUSTNO = 'Q0000001'"));
  EXPECT_EQ(1, st.count);
  EXPECT_EQ(0u, qedisconnect(writing, "", &st));
}

TEST_P(RelationalHost, AServerErrorIsExplained) {
  int32_t cursor = 0;
  ASSERT_EQ(0u, qeopencursor(connection_, "", &status_, &cursor));
  uint32_t rc = qeselect(cursor, "", &status_, "NOSUCHTABLE", "*", "");
  EXPECT_NE(0u, rc);
  char text[256] = {};
  qeerror(&status_, "", text);
  EXPECT_NE('\0', text[0]);
}

TEST_P(RelationalHost, DisconnectClosesTheLink) {
  ASSERT_EQ(1, fx::entriesTaken());
  EXPECT_EQ(0u, qedisconnect(connection_, "", &status_));
  connection_ = 0;
  EXPECT_EQ(0, fx::entriesTaken());
}

}  // namespace
}  // namespace razud::relational::test
