// sources, tables, columns and indexes: the sample's data source file against the sample host.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// These commands only describe the databases, so the tests can share a host with few orders, and
// none of them changes it.
class CliSources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 50;
    host_ = new HostFixture(options);
    // The copy names the port of the running host, so it can only be made once the host is up. It
    // lies in the host's folder and is of no use after the host is deleted.
    ini_ = host_->dataSourceFile();
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // Calls runRazud directly instead of the fixture's run, which would add --host and the password
  // file: here razud has to take the connection from the data source file alone.
  static RunResult run(std::vector<std::string> arguments) {
    arguments.push_back("--ini");
    arguments.push_back(ini_);
    return runRazud(arguments);
  }
  static HostFixture* host_;
  static std::string ini_;
};
HostFixture* CliSources::host_ = nullptr;
std::string CliSources::ini_;

TEST_F(CliSources, SourcesListsBothTypes) {
  RunResult r = run({"sources"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "SOURCE  TYPE        DESCRIPTION\n"
            "------  ----------  ----------------------------------\n"
            "SALES   TurboIMAGE  SALES sample database (TurboIMAGE)\n"
            "SALESQ  Quennetics  SALES sample database (relational)\n");
}

// The lower-case products has to find the table PRODUCTS. The column counts are those of the items
// alone, without the record number that get puts in front, so ORDERS has 7.
TEST_F(CliSources, TablesColumnsAndIndexesOfADataSource) {
  RunResult r = run({"tables", "SALES", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "TABLE,KIND,COLUMNS\nCUSTOMERS,P,3\nPRODUCTS,P,4\nDATES,C,1\nORDERS,C,7\n");
  r = run({"columns", "SALES", "products", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "COLUMN,KIND,LENGTH\nPRODNO,text,8\nDESCRIPTION,text,40\nPRICE,numeric,32\nSTOCK,"
            "numeric,32\n");
  r = run({"indexes", "SALES", "CUSTOMERS", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The comma at the end of each row is an empty OPTIONS field.
  EXPECT_EQ(r.out, "INDEX,COLUMN,KIND,OPTIONS\nNAME,NAME,text,\nCITY,CITY,text,\n");
}

TEST_F(CliSources, TheRelationalDataSourceListsTheSameTables) {
  RunResult r = run({"tables", "SALESQ", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected texts equal those for SALES letter by letter: a user must not notice from the
  // listing which type of source answered.
  EXPECT_EQ(r.out, "TABLE,KIND,COLUMNS\nCUSTOMERS,P,3\nPRODUCTS,P,4\nDATES,C,1\nORDERS,C,7\n");
  r = run({"indexes", "SALESQ", "CUSTOMERS", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "INDEX,COLUMN,KIND,OPTIONS\nNAME,NAME,text,\nCITY,CITY,text,\n");
}

// An unknown source fails while it is opened, an unknown table only after that, and each has its
// own error number. Both give status 1; the missing argument gives 2.
TEST_F(CliSources, FailuresAreExplained) {
  RunResult r = run({"tables", "NOSUCH"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("open NOSUCH: *DQERR [2018]*"), std::string::npos) << r.err;
  r = run({"columns", "SALES", "NOSUCH"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("*DQERR [2012]*"), std::string::npos) << r.err;
  r = run({"tables"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace razud::cli::test
