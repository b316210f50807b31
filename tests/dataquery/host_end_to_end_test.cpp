// The data query family against a razud-host serving its sample database on a free loopback
// port, through the sample's own data source file, with the sample in each store. Skipped when
// the host is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "razud32/dataquery.h"
#include "razud32/netaccess.h"
#include "razud32/relational.h"
#include "relational/internal_calls.h"
#include "tests/relational/sample_host.h"
#include "tests/support/connect_helpers.h"

namespace razud::dataquery::test {
namespace {

namespace fx = ::razud::testing;

// Registers the sample's data source file and opens SALES before each test, against a real host
// process. Calls, replies and handles here are not scripted.
class SampleHost : public fx::SampleHostTest {
 protected:
  void SetUp() override {
    fx::SampleHostTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here. Otherwise the test would go on without a host.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(0u, dqRegister(("INI=" + dataSources()).c_str(), &reg_));
    int rc = 0;
    // The host may still be starting, so statuses 1 and 30 are tried again, up to 200 times with
    // 25 ms between, which is about 5 seconds. Any other status ends the loop at once.
    for (int i = 0; i < 200; ++i) {
      rc = static_cast<int>(dqOpenDataSource(reg_, "SALES", nullptr, &source_));
      if (rc != 1 && rc != 30) break;  // not listening yet
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(0, rc) << "open SALES";
  }
  void TearDown() override {
    // All registrations are ended while the host still runs, so the closes can reach it; the base
    // TearDown comes last.
    dqUnregister(0xFFFF, "UNREGALL");
    ::qe_Disconnect();
    fx::SampleHostTest::TearDown();
  }

  // 0xFFFF is never a slot number, so a test can't work by accident with a handle that was not
  // set.
  uint16_t reg_ = 0xFFFF;
  uint16_t source_ = 0xFFFF;
};

// A TEST_P suite runs only when it is instantiated, and this gives the tests below their
// instances.
RAZUD_SAMPLE_STORES(SampleHost);

TEST_P(SampleHost, TheSampleFileListsBothDataSourcesAndStoresItsPasswordScrambled) {
  int32_t count = 0;
  ASSERT_EQ(0u, dqGetDataSourceCount(reg_, nullptr, &count));
  EXPECT_EQ(2, count);
  RzDqSourceInfo info;
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg_, nullptr, 0, &info));
  EXPECT_STREQ("SALES", info.name);
  EXPECT_EQ(RZ_DQ_TURBOIMAGE, info.type);
  // Number 0 again means the next one, so this second call with the same arguments moves on to
  // SALESQ.
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg_, nullptr, 0, &info));
  EXPECT_STREQ("SALESQ", info.name);
  EXPECT_EQ(RZ_DQ_QUENNETICS, info.type);
  // The plain password must not appear anywhere in the file, and the scrambled form is recognised
  // by its leading exclamation mark.
  EXPECT_EQ(std::string::npos, sampleFile_.find("READER")) << sampleFile_;
  EXPECT_NE(std::string::npos, sampleFile_.find("Password=!"));
}

TEST_P(SampleHost, CatalogueOfTheSampleDatabase) {
  int32_t count = 0;
  ASSERT_EQ(0u, dqGetTableCount(reg_, source_, nullptr, &count));
  EXPECT_EQ(4, count);
  std::vector<std::string> names;
  RzDqTableInfo table;
  while (dqGetTableInfo(reg_, source_, "", 0, &table) == 0) names.push_back(table.name);
  // The loop ends at any status other than 0, so comparing the whole list is what proves that it
  // ran to the end and did not stop early.
  EXPECT_EQ((std::vector<std::string>{"CUSTOMERS", "PRODUCTS", "DATES", "ORDERS"}), names);
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "TABLE=CUSTOMERS", 0, &table));
  EXPECT_EQ(3, table.columnCount);
  RzDqColumnInfo column;
  // Columns are counted from 1, so number 2 is NAME, found under a table name in lower case.
  ASSERT_EQ(0u, dqGetColumnInfo(reg_, source_, "customers", nullptr, 2, &column));
  EXPECT_STREQ("NAME", column.name);
  EXPECT_EQ('A', column.kind);
  EXPECT_EQ(30, column.length);
  ASSERT_EQ(0u, dqGetColumnInfo(reg_, source_, "PRODUCTS", nullptr, 4, &column));
  EXPECT_STREQ("STOCK", column.name);
  EXPECT_EQ('N', column.kind);
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source_, "CUSTOMERS", nullptr, &count));
  EXPECT_EQ(2, count);
  RzDqIndexInfo key;
  ASSERT_EQ(0u, dqGetIndexInfo(reg_, source_, "CUSTOMERS", nullptr, 0, &key));
  EXPECT_STREQ("NAME", key.name);
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source_, "DATES", nullptr, &count));
  EXPECT_EQ(0, count);
}

// The steps build on one query: fetch, keys, save and the last hit count all refer to the OSLO
// selection, so a new query between them would change what they check.
TEST_P(SampleHost, IndexQueryFetchesSaveAndRemove) {
  int32_t hits = 0;
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "CITY", "OSLO;", "", &hits));
  // Stops here when nothing was found, because the reads from the buffer below need at least one
  // record.
  ASSERT_GT(hits, 0);
  std::vector<char> buffer(64 * 1024);
  uint32_t numbers[16];
  // The 16 wanted match the size of the numbers array, which receives one number for each record.
  int32_t count = 16;
  ASSERT_EQ(0u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "CUSTNO,CITY;", "", &count,
                                buffer.data(), numbers));
  EXPECT_EQ(std::min(hits, 16), count);
  // CUSTNO is 8 bytes long and comes first in the item list, so CITY of the first record starts at
  // byte 8.
  EXPECT_EQ("OSLO", std::string(buffer.data() + 8, 4));
  int32_t keys = 3;
  ASSERT_EQ(0u, dqFetchKeys(reg_, source_, "CUSTOMERS", nullptr, 0, &keys, buffer.data()));
  EXPECT_EQ(std::min(hits, 3), keys);

  char name[64] = {};
  int32_t saved = -1;
  // SORTED is needed for the count to be written; without it saved would keep its -1.
  ASSERT_EQ(0u, dqSaveIndexQuery(reg_, source_, "SORTED TABLE=CUSTOMERS COLUMN=CITY", sizeof name,
                                 name, &saved));
  EXPECT_EQ(hits, saved);
  EXPECT_NE('\0', name[0]);
  // The name filled in by the save is the input that tells this call which file to remove.
  ASSERT_EQ(0u, dqSaveIndexQuery(reg_, source_, "NOSAVE REMOVE", sizeof name, name, &saved));

  ASSERT_EQ(0u,
            dqQueryViaIndex(reg_, source_, "CUSTOMERS", "CITY", "OSLO;", "LASTHITCOUNT", &count));
  // The fetches and the save in between have not disturbed the kept hit count.
  EXPECT_EQ(hits, count);

  ASSERT_EQ(0u, dqFetchViaKey(reg_, source_, "CUSTOMERS", "CUSTNO", "CUSTNO,NAME;", "", "C0000001",
                              buffer.data()));
  EXPECT_EQ("C0000001", std::string(buffer.data(), 8));
}

TEST_P(SampleHost, ASortedQueryFollowsTheChain) {
  int32_t hits = -1;
  ASSERT_EQ(
      0u, dqQueryViaIndex(reg_, source_, "ORDERS", "CUSTNO", "C0000001", "SORTED ASCIIKEY", &hits));
  // Only a count that is not negative is required, so the test does not depend on how many orders
  // the sample holds for this customer.
  EXPECT_GE(hits, 0);
  ASSERT_EQ(0u,
            dqQueryViaIndex(reg_, source_, "ORDERS", "CUSTNO", "NOSUCH", "SORTED ASCIIKEY", &hits));
  // A key that does not exist is a successful query with 0 hits and overwrites the earlier count.
  EXPECT_EQ(0, hits);
}

TEST_P(SampleHost, AHostRefusalIsExplainedWithTheHostsMessage) {
  int32_t hits = 0;
  // The table exists but the item does not, so it is the host that refuses.
  ASSERT_EQ(2008u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NOSUCHITEM", "X;", "", &hits));
  char text[1024];
  uint32_t composite = 0;
  int32_t n = dqExplainStatus(reg_, source_, 2008, 0, sizeof text, text, &composite);
  const std::string explanation(text, static_cast<size_t>(n));
  const size_t line = explanation.find("\n*DBERR [");
  ASSERT_NE(std::string::npos, line) << explanation;
  // The marker takes three characters, so the message must have at least two of its own to pass.
  EXPECT_GT(explanation.size(), explanation.find("]* ", line) + 4) << "the host's message follows";
  EXPECT_NE(0u, composite >> 16);
  // The same from the last-status memory once the handles are gone.
  ASSERT_EQ(0u, dqCloseDataSource(reg_, source_, ""));
  // The handles no longer name an open data source, so the text has to come from the status
  // remembered for the process.
  n = dqExplainStatus(0xFFFF, 0xFFFF, 2008, 0, sizeof text, text, &composite);
  EXPECT_NE(std::string::npos, std::string(text).find("* Last error was '")) << text;
}

TEST_P(SampleHost, UnregisteringClosesTheDataSources) {
  uint16_t second = 0xFFFF;
  ASSERT_EQ(0u, dqOpenDataSource(reg_, "SALES", nullptr, &second));
  EXPECT_EQ(1, second);
  // The data source opened in SetUp and this one each hold their own link.
  EXPECT_EQ(2, fx::entriesTaken());
  ASSERT_EQ(0u, dqUnregister(reg_, nullptr));
  EXPECT_EQ(0, fx::entriesTaken());
  int32_t count = 0;
  EXPECT_EQ(2002u, dqGetTableCount(reg_, source_, nullptr, &count));
  // UNREGALL ends every registration with its open data sources.
  const std::string options = "INI=" + dataSources();
  uint16_t a = 0xFFFF, b = 0xFFFF, source = 0xFFFF;
  // The same file may be registered twice; each registration has its own handle and its own data
  // sources, as the two link entries below show.
  ASSERT_EQ(0u, dqRegister(options.c_str(), &a));
  ASSERT_EQ(0u, dqRegister(options.c_str(), &b));
  ASSERT_EQ(0u, dqOpenDataSource(a, "SALES", nullptr, &source));
  ASSERT_EQ(0u, dqOpenDataSource(b, "SALES", nullptr, &source));
  EXPECT_EQ(2, fx::entriesTaken());
  ASSERT_EQ(0u, dqUnregister(0xFFFF, "UNREGALL"));
  EXPECT_EQ(0, fx::entriesTaken());
  EXPECT_EQ(2002u, dqGetDataSourceCount(a, nullptr, &count));
  EXPECT_EQ(2002u, dqGetDataSourceCount(b, nullptr, &count));
}

TEST_P(SampleHost, TheRelationalDataSource) {
  uint16_t source = 0xFFFF;
  uint32_t rc = dqOpenDataSource(reg_, "SALESQ", nullptr, &source);
  // A host without a relational layer refuses the open, and that counts as a skip and not as a
  // failure. The status is shown so that another cause can be noticed.
  if (rc != 0) GTEST_SKIP() << "razud-host has no relational layer (open: " << rc << ")";
  int32_t count = 0;
  ASSERT_EQ(0u, dqGetTableCount(reg_, source, nullptr, &count));
  EXPECT_EQ(4, count);
  std::vector<std::string> names;
  RzDqTableInfo table;
  while (dqGetTableInfo(reg_, source, "NOLOAD", 0, &table) == 0) names.push_back(table.name);
  EXPECT_EQ((std::vector<std::string>{"CUSTOMERS", "PRODUCTS", "DATES", "ORDERS"}), names);
  ASSERT_EQ(0u, dqGetColumnCount(reg_, source, "CUSTOMERS", nullptr, &count));
  EXPECT_EQ(3, count);
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source, "customers", nullptr, &count));
  EXPECT_EQ(2, count);

  int32_t hits = 0;
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source, "CUSTOMERS", "CITY", "OSLO", "", &hits));
  EXPECT_GT(hits, 0);
  std::vector<char> buffer(64 * 1024);
  int32_t fetched = 5;
  EXPECT_EQ(0u, dqFetchViaIndex(reg_, source, "CUSTOMERS", "CUSTNO,CITY", "", &fetched, buffer.data(), nullptr));
  // Up to 5 records were asked for, so the result is the smaller of 5 and the hits.
  EXPECT_EQ(std::min(hits, 5), fetched);
  EXPECT_EQ(0u, dqFetchViaKey(reg_, source, "CUSTOMERS", "CUSTNO", "CUSTNO,NAME", "", "C0000001", buffer.data()));
  EXPECT_EQ("C0000001", std::string(buffer.data(), 8));
  int32_t keys = 2;
  EXPECT_EQ(0u, dqFetchKeys(reg_, source, "CUSTOMERS", nullptr, 1, &keys, buffer.data()));
  // One key is skipped first, so at most hits - 1 are left. With 3 hits both wanted keys arrive,
  // with 2 hits only one.
  EXPECT_EQ(std::min(hits - 1, 2), keys);
  char name[64] = {};
  int32_t saved = -1;
  EXPECT_EQ(0u, dqSaveIndexQuery(reg_, source, "", sizeof name, name, &saved));
  // Here the count is written without SORTED, unlike for a TurboIMAGE data source.
  EXPECT_EQ(hits, saved);
  EXPECT_NE('\0', name[0]);
  EXPECT_EQ(0u, dqSaveIndexQuery(reg_, source, "NOSAVE REMOVE", sizeof name, name, &saved));

  // A sorted query: select, then an export of the record identities into a host file.
  int32_t sortedHits = 0;
  EXPECT_EQ(0u, dqQueryViaIndex(reg_, source, "CUSTOMERS", "CITY", "OSLO", "SORTED", &sortedHits));
  // The sorted path runs different requests but must select the same records as the plain query.
  EXPECT_EQ(hits, sortedHits);
  // A quote in the value stays inside the value on either store.
  EXPECT_EQ(0u, dqQueryViaIndex(reg_, source, "CUSTOMERS", "CITY", "OSLO' OR 'A'='A", "SORTED",
                                &sortedHits));
  // If the quote ended the value, the OR part would hold for every record and the count would not
  // be 0.
  EXPECT_EQ(0, sortedHits);

  // Starts as -1 in both fields, so the link check can only succeed with what the call has filled
  // in.
  RzLink link{-1, -1};
  ASSERT_EQ(0u, dqExtractCircuitId(reg_, source, &link));
  EXPECT_EQ(0u, na_CheckLink(&link));

  // A relational failure is explained through qeerror.
  EXPECT_EQ(2008u, dqQueryViaIndex(reg_, source, "NOSUCHTABLE", "CITY", "OSLO", "", &hits));
  char text[1024];
  uint32_t composite = 0;
  dqExplainStatus(reg_, source, 2008, 0, sizeof text, text, &composite);
  // For a relational data source the second line of the explanation starts with QEERR where a
  // TurboIMAGE one has DBERR.
  EXPECT_NE(std::string::npos, std::string(text).find("\n*QEERR [")) << text;
  EXPECT_EQ(0u, dqCloseDataSource(reg_, source, ""));
}

}  // namespace
}  // namespace razud::dataquery::test
