// connect, sets, items and cmd against the sample host.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// One sample host with 300 orders serves the whole suite. gtest calls the static setup once, so
// the pointer is static too. No test here adds or deletes records, so their order does not matter.
class CliCatalogue : public ::testing::Test {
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
HostFixture* CliCatalogue::host_ = nullptr;

TEST_F(CliCatalogue, ConnectShowsTheServerDescription) {
  RunResult r = runRazud({"connect", host_->endpoint()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Labels are aligned; compare with single blanks.
  auto squeezed = [](std::string text) {
    std::string out;
    for (char c : text) {
      // Drops a blank that follows a kept blank, so a padded label and its value end up one blank
      // apart.
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out += c;
    }
    return out;
  };
  std::string out = squeezed(r.out);
  // The texts may stand anywhere in the output; for the connection number just the label is
  // checked, not the value.
  for (const std::string& line :
       {"host: " + host_->endpoint(), std::string("host type: UNIX"),
        std::string("server: razud-host"), std::string("server version: 1.00.00"),
        std::string("index engine: razud-host keyword index"),
        std::string("connection number: "), std::string("protocol: TCPSockets ")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(CliCatalogue, ConnectTakesTheHostFromOptionsToo) {
  RunResult r = runRazud({"connect", "--host", host_->endpoint(), "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"host type\": \"UNIX\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"server\": \"razud-host\""), std::string::npos) << r.out;
  // Numbers are numbers.
  EXPECT_NE(r.out.find("\"link index\": 0"), std::string::npos) << r.out;
}

// Comparing the whole output pins order, padding and rule lengths: a column is as wide as its
// longest entry, 9 for CUSTOMERS and 16 for "automatic master".
TEST_F(CliCatalogue, SetsOfTheSample) {
  RunResult r = host_->run({"sets", "SALES"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "SET        TYPE  KIND              INDEXED\n"
            "---------  ----  ----------------  -------\n"
            "CUSTOMERS  M     manual master     yes\n"
            "PRODUCTS   M     manual master     yes\n"
            "DATES      A     automatic master  no\n"
            "ORDERS     D     detail            yes\n");
}

// Lower-case names find the set as well. The numbers 8, 1, 4, 9 show that rows follow the record
// and not the item number. PRICE is 6 here and in PRODUCTS, so an item keeps its number across
// sets. BYTES follows from the type: J2 is two 2-byte words, X8 eight characters, P8 eight
// half-bytes, thus 4.
TEST_F(CliCatalogue, ItemsOfASetInRecordOrderWithTheirTypes) {
  RunResult r = host_->run({"items", "sales", "orders"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ITEM     TYPE  BYTES  NUMBER  ROLE  INDEXED\n"
            "-------  ----  -----  ------  ----  -------\n"
            "ORDERNO  J2        4       8        no\n"
            "CUSTNO   X8        8       1  path  no\n"
            "PRODNO   X8        8       4  path  no\n"
            "QTY      I1        2       9        no\n"
            "PRICE    P8        4       6        no\n"
            "ODATE    J2        4      10  path  no\n"
            "NOTE     X60      60      11        yes\n");
  // CSV has no padding; an item without a role leaves an empty field between two commas.
  RunResult csv = host_->run({"items", "SALES", "PRODUCTS", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "ITEM,TYPE,BYTES,NUMBER,ROLE,INDEXED\n"
            "PRODNO,X8,8,4,key,no\n"
            "DESCRIPTION,X40,40,5,,yes\n"
            "PRICE,P8,4,6,,no\n"
            "STOCK,J1,2,7,,no\n");
}

TEST_F(CliCatalogue, DatabaseCommandsPrintTheirLines) {
  RunResult count = host_->run({"cmd", "SALES", "COUNT ORDERS;"});
  ASSERT_EQ(count.status, 0) << count.err;
  // The fixture's order count comes back as a bare number.
  EXPECT_EQ(count.out, "300\n");
  // The terminating ";" is added when missing.
  RunResult sets = host_->run({"cmd", "SALES", "SETS"});
  ASSERT_EQ(sets.status, 0) << sets.err;
  std::vector<std::string> l = lines(sets.out);
  // Stops the test before l[3] is read when there are fewer lines.
  ASSERT_EQ(l.size(), 4u) << sets.out;
  EXPECT_EQ(l[0].rfind("CUSTOMERS", 0), 0u);
  EXPECT_EQ(l[3].rfind("ORDERS", 0), 0u);
}

// A host command needs no database name or password, so runRazud gets just the endpoint.
TEST_F(CliCatalogue, HostCommands) {
  RunResult ok = runRazud({"cmd", "--host-command", "NOOP", "--host", host_->endpoint()});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "host command done\n");
  RunResult bad = runRazud({"cmd", "--host-command", "FROB", "--host", host_->endpoint()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("razud: host command 'FROB': "), std::string::npos) << bad.err;
  // The minus is part of the match: the condition must be negative, but its value is left open.
  EXPECT_NE(bad.err.find("host condition -"), std::string::npos) << bad.err;
}

TEST_F(CliCatalogue, AnUnknownDatabaseCommandIsTheHostsRefusal) {
  RunResult r = host_->run({"cmd", "SALES", "FROB;"});
  EXPECT_EQ(r.status, 1);
  // The message repeats the command as given, with its semicolon.
  EXPECT_EQ(r.err.rfind("razud: command FROB;: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(host condition "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace razud::cli::test
