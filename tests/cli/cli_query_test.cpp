// razud query: statements of the host's relational query language through the kernel's
// relational calls, in the three formats, and the host's refusals with their positions.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// The host is shared by both tests, and the changing test deletes the customer it inserts, so
// neither depends on running first. The 300 orders have to include number 140, which the CSV query
// expects.
class CliQuery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 300;
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static HostFixture* host_;
};
HostFixture* CliQuery::host_ = nullptr;

TEST_F(CliQuery, SelectsInTheThreeFormats) {
  RunResult r = host_->run({"query", "SALES",
                            "SELECT CUSTNO, NAME FROM CUSTOMERS WHERE CUSTNO <= 'C0000002'"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A column is as wide as its longest heading or value: CUSTNO has 6 characters but C0000001 has
  // 8, hence eight dashes.
  EXPECT_EQ(r.out,
            "CUSTNO    NAME\n"
            "--------  ------------\n"
            "C0000001  FRANK EKLUND\n"
            "C0000002  SVEN NOVAK\n"
            "(2 rows)\n");
  // The statement gives no join condition, yet each order must come with its own customer. A plain
  // product of the two sets would give more than two rows. The qualified CUSTOMERS.NAME is
  // labelled NAME in the output.
  r = host_->run({"query", "SALES", "SELECT ORDERNO, QTY, CUSTOMERS.NAME FROM ORDERS, CUSTOMERS "
                                    "WHERE ORDERNO <= 2", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[\n {\"ORDERNO\": 1, \"QTY\": 39, \"NAME\": \"MARIA DIAZ\"},\n"
            " {\"ORDERNO\": 2, \"QTY\": 38, \"NAME\": \"RUTH GARCIA\"}\n]\n");
  r = host_->run({"query", "SALES", "SELECT ORDERNO FROM ORDERS WHERE QTY = 50 AND ORDERNO < 150",
                  "-f", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ORDERNO\n140\n");
}

TEST_F(CliQuery, ChangesAndRefusals) {
  // The doubled quote stands for one quote, and the semicolon inside the literal must not end the
  // statement. The SELECT that follows finds the row by the same text, so the value was stored
  // whole.
  RunResult r = host_->run({"query", "SALES",
                            "INSERT INTO CUSTOMERS (CUSTNO, NAME, CITY) VALUES ('Q1', 'O''NEIL; X', 'KIEL')"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A change is reported as a table of one row; the 1 is right-aligned under the four letters of
  // the heading rows, which gives the three leading spaces.
  EXPECT_EQ(lines(r.out).back(), "   1  inserted");
  r = host_->run({"query", "SALES", "SELECT CITY FROM CUSTOMERS WHERE NAME = 'O''NEIL; X'", "-f", "csv"});
  EXPECT_EQ(r.out, "CITY\nKIEL\n");
  r = host_->run({"query", "SALES", "DELETE FROM CUSTOMERS WHERE CUSTNO = 'Q1'", "-f", "csv"});
  EXPECT_EQ(r.out, "rows,change\n1,deleted\n");
  // Malformed statements: exit status 1 and the host's text naming the position.
  r = host_->run({"query", "SALES", "SELECT NAME FROM CUSTOMERS WHERE (CITY = 'KIEL'"});
  EXPECT_EQ(r.status, 1);
  // Positions count from 1: the text up to and including "WHERE " is 33 characters long, so 34 is
  // the parenthesis that was never closed, not the end of the statement.
  EXPECT_NE(r.err.find("at position 34"), std::string::npos) << r.err;
  r = host_->run({"query", "SALES", "SELECT SHOE FROM CUSTOMERS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no column SHOE"), std::string::npos) << r.err;
  // One call takes one statement, so text after the semicolon is refused.
  r = host_->run({"query", "SALES", "DELETE FROM CUSTOMERS; DELETE FROM ORDERS"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unexpected text after the end"), std::string::npos) << r.err;
  // Leaving out the statement is a usage error with status 2, unlike the refusals above, which
  // give 1.
  EXPECT_EQ(host_->run({"query", "SALES"}).status, 2);
}

}  // namespace
}  // namespace razud::cli::test
