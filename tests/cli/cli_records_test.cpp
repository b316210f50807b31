// get, find and search: records decoded by item type, in the three formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// The tests only read, so they can share one host and run in any order.
class CliRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 1500;  // more ORDERS than one reply carries
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static HostFixture* host_;
};
HostFixture* CliRecords::host_ = nullptr;

TEST_F(CliRecords, SerialReadShowsTheFirstRecordsAsATable) {
  RunResult r = host_->run({"get", "SALES", "CUSTOMERS", "--limit", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  // RECNO is right-aligned as a number and the texts are left-aligned. The last line has to tell
  // the user that the limit cut the list short.
  EXPECT_EQ(r.out,
            "RECNO  CUSTNO    NAME          CITY\n"
            "-----  --------  ------------  --------\n"
            "    1  C0000001  FRANK EKLUND  DUBLIN\n"
            "    2  C0000002  SVEN NOVAK    JAKARTA\n"
            "    3  C0000003  TILDA ROSSI   FLORENCE\n"
            "(3 records; more follow (--limit 0 shows all))\n");
}

TEST_F(CliRecords, BackwardReadFromTheEndAsCsv) {
  RunResult r = host_->run({"get", "SALES", "CUSTOMERS", "--serial", "--backward", "--limit", "2",
                            "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // CUSTOMERS holds 1000 entries, so reading backward starts at record 1000 and goes on to 999. In
  // CSV the closing count line is absent from standard output, which leaves only rows for a
  // program to read.
  EXPECT_EQ(r.out,
            "RECNO,CUSTNO,NAME,CITY\n"
            "1000,C0001000,NILS JOHNSON,FLORENCE\n"
            "999,C0000999,FRANK IVERSEN,CHICAGO\n");
}

TEST_F(CliRecords, DirectedReadDecodesEveryItemTypeIntoJson) {
  // ORDERS holds J2, X8, I, P8 and X60 items.
  RunResult r = host_->run({"get", "SALES", "ORDERS", "--record", "7", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Numeric items appear as bare JSON numbers and texts in quotes, whichever way the host stores
  // them.
  EXPECT_EQ(r.out,
            "[\n {\"RECNO\": 7, \"ORDERNO\": 7, \"CUSTNO\": \"C0000557\", \"PRODNO\": \"P0000032\", "
            "\"QTY\": 21, \"PRICE\": 95107, \"ODATE\": 20260519, \"NOTE\": \"GIFT\"}\n]\n");
}

TEST_F(CliRecords, KeyedReadWithItemsInTheOrderAsked) {
  // The item price is given in lower case and still found, and the heading shows the set's own
  // spelling. RECNO stays in front although it was not asked for.
  RunResult r = host_->run({"get", "SALES", "PRODUCTS", "--key", "P0000002", "--items", "price,PRODNO"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "RECNO  PRICE  PRODNO\n"
            "-----  -----  --------\n"
            "    2  90558  P0000002\n");
}

TEST_F(CliRecords, AllRecordsComeBackAcrossSeveralReplies) {
  RunResult r = host_->run({"get", "SALES", "ORDERS", "--limit", "0", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csvRows(r.out);
  // 1500 orders and the heading. Record i holds order number i in this data, so a record lost,
  // repeated or swapped where one reply ends and the next begins shows up at its exact place in
  // the loop.
  ASSERT_EQ(rows.size(), 1501u);
  for (size_t i = 1; i < rows.size(); ++i) {
    // The width is checked first, because the next lines index into the row: RECNO and the seven
    // items make eight.
    ASSERT_EQ(rows[i].size(), 8u) << i;
    ASSERT_EQ(rows[i][0], std::to_string(i)) << "record numbers in set order";
    ASSERT_EQ(rows[i][1], std::to_string(i)) << "ORDERNO";
  }
}

TEST_F(CliRecords, MissingEntriesFailWithStatusOne) {
  RunResult key = host_->run({"get", "SALES", "CUSTOMERS", "--key", "NOBODY"});
  EXPECT_EQ(key.status, 1);
  EXPECT_EQ(key.err, "razud: get CUSTOMERS: no entry with key 'NOBODY'\n");
  // Not even a heading may be printed when the entry is missing.
  EXPECT_EQ(key.out, "");
  // Record 5000 lies beyond the 1000 customers; the message names the number where the keyed read
  // names the key.
  RunResult number = host_->run({"get", "SALES", "CUSTOMERS", "--record", "5000"});
  EXPECT_EQ(number.status, 1);
  EXPECT_EQ(number.err, "razud: get CUSTOMERS: no entry with record 5000\n");
}

TEST_F(CliRecords, UnknownItemInTheListIsAUsageError) {
  RunResult r = host_->run({"get", "SALES", "CUSTOMERS", "--items", "CUSTNO,SHOESIZE"});
  // A wrong item name is a mistake in the command, hence 2 and not the 1 of an entry that does not
  // exist.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the set has no item 'SHOESIZE'"), std::string::npos) << r.err;
}

// The customer with the most orders, and how many it has, from a full read of ORDERS.
std::pair<std::string, size_t> busiestCustomer(HostFixture& host) {
  RunResult all = host.run({"get", "SALES", "ORDERS", "--limit", "0", "--items", "CUSTNO", "--format", "csv"});
  std::map<std::string, size_t> counts;
  auto rows = csvRows(all.out);
  // Row 0 is the heading and column 0 the record number, so the customer number is in column 1.
  for (size_t i = 1; i < rows.size(); ++i) ++counts[rows[i][1]];
  // Among customers with equally many orders the first in the map wins, which is the lowest
  // customer number, so the choice is the same on each run.
  auto best = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return *best;
}

TEST_F(CliRecords, FindReadsTheWholeChainOfAPathValue) {
  auto [custno, expected] = busiestCustomer(*host_);
  // With a single order the test could not tell a chain that is followed from one that stops at
  // its first entry.
  ASSERT_GT(expected, 1u);
  RunResult r = host_->run({"find", "SALES", "ORDERS", "CUSTNO", custno, "--limit", "0",
                            "--items", "CUSTNO,ORDERNO", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = csvRows(r.out);
  ASSERT_EQ(rows.size(), expected + 1);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][1], custno);

  RunResult limited = host_->run({"find", "SALES", "ORDERS", "CUSTNO", custno, "--limit", "1"});
  ASSERT_EQ(limited.status, 0) << limited.err;
  // The count must be that of the whole chain even though only one entry is printed.
  EXPECT_NE(limited.out.find("(" + std::to_string(expected) + " entries found, 1 shown)"),
            std::string::npos)
      << limited.out;
}

// A search value without entries gives an empty result and status 0, while get with an unknown key
// fails with 1.
TEST_F(CliRecords, FindWithoutEntriesIsNotAFailure) {
  RunResult r = host_->run({"find", "SALES", "ORDERS", "CUSTNO", "C9999999"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("(0 entries found)"), std::string::npos) << r.out;
}

// Customers whose NAME holds word, from a full read.
size_t customersNamed(HostFixture& host, const std::string& word, bool prefix) {
  RunResult all = host.run({"get", "SALES", "CUSTOMERS", "--limit", "0", "--items", "NAME", "--format", "csv"});
  size_t n = 0;
  auto rows = csvRows(all.out);
  for (size_t i = 1; i < rows.size(); ++i) {
    // The added spaces let the first and last words match like those in the middle: in " FRANK
    // EKLUND " both " FRANK " and " EKLUND " are found, while FRANKLIN would not count as FRANK.
    // For a prefix only the space in front is required, so FR matches FRANK. A name counts once,
    // however often it holds the word.
    std::string name = " " + rows[i][1] + " ";
    if (prefix ? name.find(" " + word) != std::string::npos
               : name.find(" " + word + " ") != std::string::npos) {
      ++n;
    }
  }
  return n;
}

TEST_F(CliRecords, SearchCountsTheHitsAndShowsTheFirstPage) {
  // The expected count comes from reading the whole set, without the keyword index, so the two
  // ways check each other.
  size_t frank = customersNamed(*host_, "FRANK", false);
  // More hits than the limit of 4 are needed, or the closing line could not speak of a first page.
  ASSERT_GT(frank, 5u);
  RunResult r = host_->run({"search", "SALES", "CUSTOMERS", "NAME", "FRANK", "--limit", "4",
                            "--items", "NAME", "--format", "table"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> l = lines(r.out);
  ASSERT_EQ(l.size(), 2u + 4u + 1u) << r.out;
  for (size_t i = 2; i < 6; ++i) EXPECT_NE(l[i].find("FRANK"), std::string::npos) << l[i];
  EXPECT_EQ(l.back(), "(" + std::to_string(frank) + " hits, first 4 shown)");

  size_t prefixed = customersNamed(*host_, "FR", true);
  // The @ stands for any ending, so this has to count the names that have a word starting with FR.
  RunResult p = host_->run({"search", "SALES", "CUSTOMERS", "NAME", "FR@", "--limit", "1"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(p.out.find("(" + std::to_string(prefixed) + " hits"), std::string::npos) << p.out;
}

TEST_F(CliRecords, SearchWithAnExpression) {
  RunResult both = host_->run({"search", "SALES", "CUSTOMERS", "NAME", "FRANK AND EKLUND",
                               "--limit", "0", "--items", "NAME", "--format", "csv"});
  ASSERT_EQ(both.status, 0) << both.err;
  auto rows = csvRows(both.out);
  // Without a hit the loop below would check nothing and the test would still pass.
  ASSERT_GT(rows.size(), 1u);
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_NE(rows[i][1].find("FRANK"), std::string::npos);
    EXPECT_NE(rows[i][1].find("EKLUND"), std::string::npos);
  }
  RunResult none = host_->run({"search", "SALES", "CUSTOMERS", "NAME", "QQQQQQ"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("(0 hits)"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace razud::cli::test
