// put, update and delete: what they change, what a refusal leaves, and values that need quoting.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// The tests share one host and change its data, so they remove what they add: the others rely on
// finding 1000 customers and 200 orders.
class CliChange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 200;
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // Gives the command's whole output, so callers compare with the newline included.
  static std::string count(const std::string& set) {
    return host_->run({"cmd", "SALES", "COUNT " + set + ";"}).out;
  }
  static HostFixture* host_;
};
HostFixture* CliChange::host_ = nullptr;

TEST_F(CliChange, PutUpdateDeleteRoundTrip) {
  RunResult put = host_->run({"put", "SALES", "CUSTOMERS", "CUSTNO=T0000001", "NAME=Test Person",
                              "CITY=Oslo"});
  ASSERT_EQ(put.status, 0) << put.err;
  // The sample has 1000 customers, so the new one becomes record 1001.
  EXPECT_EQ(put.out,
            "added record 1001 to CUSTOMERS\n"
            "RECNO  CUSTNO    NAME         CITY\n"
            "-----  --------  -----------  ----\n"
            " 1001  T0000001  Test Person  Oslo\n");
  EXPECT_EQ(count("CUSTOMERS"), "1001\n");

  RunResult update = host_->run({"update", "SALES", "CUSTOMERS", "--key", "T0000001", "CITY=Bergen"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_NE(update.out.find("updated record 1001 of CUSTOMERS"), std::string::npos);
  // A separate run reads the record back, which shows that the update reached the host and left
  // NAME as it was.
  RunResult after = host_->run({"get", "SALES", "CUSTOMERS", "--key", "T0000001", "--format", "csv"});
  EXPECT_EQ(after.out, "RECNO,CUSTNO,NAME,CITY\n1001,T0000001,Test Person,Bergen\n");

  // Deletes by record number, where the update above went by key.
  RunResult del = host_->run({"delete", "SALES", "CUSTOMERS", "--record", "1001"});
  ASSERT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(del.out.rfind("deleted record 1001 of CUSTOMERS\n", 0), 0u) << del.out;
  EXPECT_EQ(count("CUSTOMERS"), "1000\n");
  RunResult gone = host_->run({"get", "SALES", "CUSTOMERS", "--key", "T0000001"});
  EXPECT_EQ(gone.status, 1);
}

// Both numbers are negative, and PRICE is filled completely: P8 has eight half-bytes, seven for
// digits and one for the sign, so -1234567 just fits.
TEST_F(CliChange, NumbersAndPackedValuesAreStoredInTheItemsFormats) {
  RunResult put = host_->run({"put", "SALES", "ORDERS", "ORDERNO=90001", "CUSTNO=C0000001",
                              "PRODNO=P0000001", "QTY=-7", "PRICE=-1234567", "ODATE=20261220",
                              "NOTE=negative values", "--format", "csv"});
  ASSERT_EQ(put.status, 0) << put.err;
  auto rows = csvRows(put.out);
  ASSERT_EQ(rows.size(), 2u) << put.out;
  // rows[1][0] is compared with itself because the record number is not predicted; the other seven
  // fields are checked.
  EXPECT_EQ(rows[1], (std::vector<std::string>{rows[1][0], "90001", "C0000001", "P0000001", "-7",
                                               "-1234567", "20261220", "negative values"}));
  // The host's own reading of the stored values agrees: the new order is in the customer's chain.
  RunResult chain = host_->run({"find", "SALES", "ORDERS", "CUSTNO", "C0000001", "--limit", "0",
                                "--items", "ORDERNO,QTY,PRICE", "--format", "csv"});
  EXPECT_NE(chain.out.find("90001,-7,-1234567"), std::string::npos) << chain.out;
  // Brings the orders back to the 200 that other tests count.
  EXPECT_EQ(host_->run({"delete", "SALES", "ORDERS", "--record", rows[1][0]}).status, 0);
}

TEST_F(CliChange, ValuesOutsideTheItemTypeAreRefusedBeforeSending) {
  // In order: 40000 exceeds the 32767 of a 2-byte integer, a word is no number, 12345678 has eight
  // digits where P8 holds seven, PRICE takes no fraction, nine characters exceed X8, the item is
  // unknown, and the last has no "=".
  const std::vector<std::string> bad[] = {
      {"QTY=40000"}, {"QTY=seven"}, {"PRICE=12345678"}, {"PRICE=1.5"}, {"CUSTNO=ABCDEFGHI"},
      {"SHOESIZE=9"}, {"QTY"},
  };
  for (const auto& assignment : bad) {
    std::vector<std::string> args{"put", "SALES", "ORDERS"};
    args.insert(args.end(), assignment.begin(), assignment.end());
    RunResult r = host_->run(args);
    // Status 2 is the client's own refusal; a refusal by the host gives 1, as in the next test.
    EXPECT_EQ(r.status, 2) << assignment[0] << ": " << r.err;
  }
  EXPECT_EQ(count("ORDERS"), "200\n");
}

TEST_F(CliChange, RefusalsShowTheHostsConditionAndChangeNothing) {
  // C0000001 is already there, so the host refuses a second entry with the same key.
  RunResult duplicate = host_->run({"put", "SALES", "CUSTOMERS", "CUSTNO=C0000001", "NAME=Again"});
  EXPECT_EQ(duplicate.status, 1);
  EXPECT_EQ(duplicate.err.rfind("razud: put CUSTOMERS: ", 0), 0u) << duplicate.err;
  EXPECT_NE(duplicate.err.find("(host condition 43)"), std::string::npos) << duplicate.err;

  // There is no customer C9999999 to attach the order to.
  RunResult orphan = host_->run({"put", "SALES", "ORDERS", "ORDERNO=1", "CUSTNO=C9999999"});
  EXPECT_EQ(orphan.status, 1);
  EXPECT_NE(orphan.err.find("(host condition 107)"), std::string::npos) << orphan.err;
  EXPECT_EQ(count("CUSTOMERS"), "1000\n");
  EXPECT_EQ(count("ORDERS"), "200\n");

  // A customer that has orders cannot go.
  auto order = csvRows(host_->run({"get", "SALES", "ORDERS", "--record", "1", "--items", "CUSTNO",
                                   "--format", "csv"}).out);
  ASSERT_EQ(order.size(), 2u);
  // Taking the customer from order 1 makes sure that it has an order. Column 0 is RECNO, column 1
  // the item asked for.
  const std::string custno = order[1][1];
  RunResult stillUsed = host_->run({"delete", "SALES", "CUSTOMERS", "--key", custno});
  EXPECT_EQ(stillUsed.status, 1);
  EXPECT_NE(stillUsed.err.find("(host condition 44)"), std::string::npos) << stillUsed.err;
  EXPECT_EQ(host_->run({"get", "SALES", "CUSTOMERS", "--key", custno}).status, 0);

  RunResult missing = host_->run({"update", "SALES", "CUSTOMERS", "--key", "NOBODY", "CITY=X"});
  EXPECT_EQ(missing.status, 1);
  // The key is simply not found, so the text carries no host condition.
  EXPECT_EQ(missing.err, "razud: update CUSTOMERS: no entry with key 'NOBODY'\n");
}

TEST_F(CliChange, TextsWithCommasQuotesAndControlCharactersStayIntactInEveryFormat) {
  // The comma and quotes need CSV quoting, and the tab is a control character that the three
  // formats treat differently.
  std::string name = "Smith, \"Jr\"\tand co";
  RunResult put = host_->run({"put", "SALES", "CUSTOMERS", "CUSTNO=Q0000001", "NAME=" + name,
                              "CITY=x"});
  ASSERT_EQ(put.status, 0) << put.err;
  RunResult csv = host_->run({"get", "SALES", "CUSTOMERS", "--key", "Q0000001", "--format", "csv"});
  auto rows = csvRows(csv.out);
  ASSERT_EQ(rows.size(), 2u) << csv.out;
  EXPECT_EQ(rows[1][2], name);
  RunResult json = host_->run({"get", "SALES", "CUSTOMERS", "--key", "Q0000001", "--format", "json"});
  EXPECT_NE(json.out.find("\"NAME\": \"Smith, \\\"Jr\\\"\\tand co\""), std::string::npos) << json.out;
  RunResult table = host_->run({"get", "SALES", "CUSTOMERS", "--key", "Q0000001"});
  // A raw tab would upset the column layout, so the table prints ? in its place; JSON writes an
  // escape and CSV keeps the tab.
  EXPECT_NE(table.out.find("Smith, \"Jr\"?and co"), std::string::npos) << table.out;
  EXPECT_EQ(host_->run({"delete", "SALES", "CUSTOMERS", "--key", "Q0000001"}).status, 0);
}

}  // namespace
}  // namespace razud::cli::test
