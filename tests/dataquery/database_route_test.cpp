// TurboIMAGE data sources against the scripted host: the open and close, the catalogue, the
// index queries, saves and fetches, byte for byte where the request shows the behaviour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/lifecycle.h"
#include "relational/internal_calls.h"
#include "tests/dataquery/dataquery_fixture.h"

namespace razud::dataquery::test {
namespace {

using DatabaseRoute = DataQueryTest;

// Reads two bytes, low byte first, and makes them signed so that they compare with int16_t
// expectations. The offset is not checked: the request must hold at least offset + 2 bytes, and
// lastRequestOf gives an empty string when no such request was made.
int16_t requestWord(const std::string& request, size_t offset) {
  return static_cast<int16_t>(loadLe16(reinterpret_cast<const uint8_t*>(request.data()) + offset));
}
// The four-byte counterpart of requestWord, with the same precondition: offset + 4 bytes must be
// there.
int32_t requestLong(const std::string& request, size_t offset) {
  return static_cast<int32_t>(loadLe32(reinterpret_cast<const uint8_t*>(request.data()) + offset));
}

// The mode in the request is the number found in AccessOptions, wherever it stands, and 1 when
// there is none.
TEST_F(DatabaseRoute, OpenSendsTheBaseThePasswordAndTheModeOfAccessOptions) {
  char scrambled[64] = "READER";
  // The buffer is scrambled in place, so the text that goes into the file below is no longer
  // READER. That makes the later check of the request meaningful.
  ASSERT_TRUE(relational::scramblePassword(relational::ScrambleDirection::kScramble, scrambled,
                                           sizeof scrambled));
  // "ANY 5" and "MODE 3" show that leading words are skipped, "12abc" that the number ends at the
  // first letter, and "READ" that a text without digits falls back to 1. "0" must stay 0 and not
  // be taken for a missing value.
  const struct {
    std::string access;
    int16_t mode;
  } cases[] = {{"", 1},       {"5", 5},    {"ANY 5", 5}, {"0", 0},
               {"MODE 3", 3}, {"READ", 1}, {"12abc", 12}};
  for (const auto& c : cases) {
    // Each case needs its own registration, because the access options come from the registered
    // file and not from the open call.
    uint16_t reg =
        registerFile(standardFile("FileSpec=SALESDB\nPassword=" + std::string(scrambled) +
                                  "\nAccessOptions=" + c.access + "\n"));
    uint16_t source = open(reg, "IMG");
    const std::string request = lastRequestOf(wire::kWireOpenDB);
    // The mode word is at 136 and two bytes long, so 138 bytes are the least that the reads below
    // need. A missing request would be an empty string and stop here.
    ASSERT_GE(request.size(), 138u);
    // The base name starts after a two-byte word, and the eighth character expected is a blank
    // that follows the seven letters.
    EXPECT_EQ("SALESDB ", request.substr(2, 8)) << c.access;
    EXPECT_EQ("READER", request.substr(128, 6)) << "the stored form is unscrambled";
    EXPECT_EQ(c.mode, requestWord(request, 136)) << c.access;
    EXPECT_EQ(0u, dqCloseDataSource(reg, source, ""));
    EXPECT_EQ(0u, dqUnregister(reg, ""));
  }
  // Each close must have given back its link entry; one left behind by any of the seven cases
  // would show here.
  EXPECT_EQ(0, fx::entriesTaken());
}

TEST_F(DatabaseRoute, TheProtocolMatchesWithoutRegardToCase) {
  std::string file = standardFile();
  // Both spellings have 10 characters, so only the case changes in the file. The open helper
  // itself expects status 0, which is the whole check.
  file.replace(file.find("TCPSockets"), 10, "tcpsockets");
  uint16_t reg = registerFile(file);
  open(reg, "IMG");
}

// Handles are given out from 0 upwards, ten to a registration. The eleventh open is refused, and a
// closed slot in the middle is the next one used.
TEST_F(DatabaseRoute, ElevenOpensAndTheLowestFreeSlotIsReused) {
  uint16_t reg = registerFile(standardFile());
  for (uint16_t i = 0; i < 10; ++i) EXPECT_EQ(i, open(reg, "IMG"));
  uint16_t source = 0;
  // The handle starts as 0, a valid value, so finding 0xFFFF afterwards proves that the refused
  // open wrote it.
  EXPECT_EQ(2009u, dqOpenDataSource(reg, "IMG", nullptr, &source));
  EXPECT_EQ(0xFFFF, source);
  ASSERT_EQ(0u, dqCloseDataSource(reg, 3, nullptr));
  // Slot 3 was freed by the call before, so a second close finds no open data source there and
  // changes nothing.
  EXPECT_EQ(2003u, dqCloseDataSource(reg, 3, nullptr));
  EXPECT_EQ(3, open(reg, "IMG"));
  // Unregistering closes every open data source and its link.
  EXPECT_EQ(0u, dqUnregister(reg, nullptr));
  // Ten data sources were open at the unregister, slots 0 to 9 with 3 taken again, and none may
  // keep a link entry.
  EXPECT_EQ(0, fx::entriesTaken());
}

TEST_F(DatabaseRoute, TheKernelsUnloadStepUnregistersEverything) {
  uint16_t reg = registerFile(standardFile());
  open(reg, "IMG");
  open(reg, "IMG");
  EXPECT_EQ(2, fx::entriesTaken());
  // Runs the data query stage of the kernel cleanup directly, with two data sources still open and
  // no close call before it.
  core::runKernelCleanupStage(core::CleanupStage::kDataQuery);
  EXPECT_EQ(0, fx::entriesTaken());
  int32_t count = 0;
  // The handle was valid until the cleanup; 2002 shows that the registration itself is gone and
  // not only its data sources.
  EXPECT_EQ(2002u, dqGetDataSourceCount(reg, nullptr, &count));
}

// A refusal in the status area must not leave a half-open data source. The host's message has to
// be fetched during the open, because afterwards the link is gone and dqExplainStatus has only the
// remembered text.
TEST_F(DatabaseRoute, AnOpenRefusedInTheStatusClosesTheLinkAndIsExplained) {
  uint16_t reg = registerFile(standardFile());
  script(wire::kWireOpenDB, DbReply().condition(-1));
  // The message reply starts with its length: "BAD PASSWORD X" has 14 characters. It is queued
  // before the open, since the open is what asks for it.
  script(wire::kWireGetDBMsg, DbReply().data(le16(14) + "BAD PASSWORD X"));
  open(reg, "IMG", 2008);
  EXPECT_EQ(0, fx::entriesTaken());
  EXPECT_EQ(2003u, dqCloseDataSource(reg, 0, ""));
  char text[512];
  uint32_t composite = 1;
  // 0xFFFF for both handles asks for the last status of the process instead of that of one data
  // source.
  int32_t n = dqExplainStatus(0xFFFF, 0xFFFF, 2008, 0, sizeof text, text, &composite);
  const std::string explanation(text, static_cast<size_t>(n));
  EXPECT_NE(std::string::npos, explanation.find("*DQERR [2008]* ")) << explanation;
  EXPECT_NE(std::string::npos,
            explanation.find("\n*DBERR [65535,0]* Last error was 'BAD PASSWORD X'\n"))
      << explanation;
  // Condition -1 is 0xFFFF as 16 bits and fills the upper half; the text shows the same value as
  // 65535. The lower half is operation code 10 shifted by 8, which is 0x0A00.
  EXPECT_EQ(0xFFFF0A00u, composite);
  // The registration is valid but slot 4 was never opened. The text then says that the handles are
  // invalid and still quotes the last error.
  n = dqExplainStatus(reg, 4, 2008, 0, sizeof text, text, &composite);
  EXPECT_NE(std::string::npos,
            std::string(text).find("Invalid handles, last error was 'BAD PASSWORD X'"));
}

// The close has two results to keep apart: the data source and its link go away in every case
// here, while the returned status depends on the host's reply and on the options.
TEST_F(DatabaseRoute, CloseReportsTheStatusOfTheDatabaseCloseUnlessIgnoringErrors) {
  uint16_t reg = registerFile(standardFile());
  uint16_t source = open(reg, "IMG");
  script(wire::kWireCloseDB, DbReply().condition(-21));
  EXPECT_EQ(2008u, dqCloseDataSource(reg, source, ""));
  EXPECT_EQ(0, fx::entriesTaken()) << "the link is closed all the same";
  source = open(reg, "IMG");
  // A scripted reply serves one request only, so the refusal has to be queued again for the second
  // close.
  script(wire::kWireCloseDB, DbReply().condition(-21));
  EXPECT_EQ(0u, dqCloseDataSource(reg, source, "IGNERR"));
  source = open(reg, "IMG");
  // IGNORE is not an option and gives 11, yet the data source is closed all the same: the next
  // close of the same handle reports 2003.
  EXPECT_EQ(11u, dqCloseDataSource(reg, source, "IGNORE"));
  EXPECT_EQ(2003u, dqCloseDataSource(reg, source, ""));
}

// Starts each test with one registration and an open IMG data source. The base class's TearDown
// unregisters it, so the tests don't close it themselves.
class Catalogue : public DataQueryTest {
 protected:
  // The base SetUp must come first: it installs the responder that answers the requests of the
  // open.
  void SetUp() override {
    DataQueryTest::SetUp();
    reg_ = registerFile(standardFile());
    source_ = open(reg_, "IMG");
  }
  // Queues what one load of CUSTOMERS takes, a column reply and then a key reply. The length words
  // are the entry sizes, 44 and 80 bytes, and each list starts with its count. Call it again
  // before a step that may load the table anew.
  void scriptCustomers() {
    script(
        wire::kWireGetTableColumns,
        DbReply().lengthWord(44).data(le16(3) + columnEntry("CUSTNO", 'X', 8, 7, 0x0102) +
                                      columnEntry("NAME", 'X', 30) + columnEntry("STOCK", 'J', 4)));
    script(wire::kWireGetDomainKeys,
           DbReply().lengthWord(80).data(le16(2) + keyEntry("NAME", "YNYNNNY", 'X', 0x0304) +
                                         keyEntry("STOCK", "NNNNNNN", 'J')));
  }
  uint16_t reg_ = 0;
  uint16_t source_ = 0;
};

// Number 0 asks for the next table and other numbers count from 1. The calls below share one
// position in the data source, so their order matters: each expected name depends on the calls
// before it.
TEST_F(Catalogue, TablesEnumerateWithTheirKindAndColumnCount) {
  int32_t count = 0;
  ASSERT_EQ(0u, dqGetTableCount(reg_, source_, nullptr, &count));
  EXPECT_EQ(3, count);
  RzDqTableInfo table;
  scriptCustomers();
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "", 0, &table));
  EXPECT_EQ("CUSTOMERS", std::string(table.name));
  // The name ends with a zero byte at 9, and the blanks of the host's 32-character field stay
  // behind it. They fill bytes 10 to 32, which is 23 characters.
  EXPECT_EQ(std::string(23, ' '), std::string(table.name + 10, 23));
  // The set type M of the host's entry is reported as P; ORDERS below has type D and is reported
  // as C.
  EXPECT_EQ('P', table.kind);
  EXPECT_EQ(3, table.columnCount);
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "NOLOAD", 0, &table));
  EXPECT_EQ("ORDERS", std::string(table.name));
  EXPECT_EQ('C', table.kind);
  // With NOLOAD the columns are not fetched, so the count stays 0 although ORDERS may have
  // columns.
  EXPECT_EQ(0, table.columnCount);
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "N", 0, &table));
  // DATES was the third and last table. The end is reported once with 2014, and the call after it
  // starts again at CUSTOMERS.
  EXPECT_EQ(2014u, dqGetTableInfo(reg_, source_, "N", 0, &table));
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "N", 0, &table));
  EXPECT_EQ("CUSTOMERS", std::string(table.name));
  // A number beyond the three tables gives 2013 and leaves the position at the end. That is why
  // the next call gives 2014 and not ORDERS.
  EXPECT_EQ(2013u, dqGetTableInfo(reg_, source_, "N", 4, &table));
  EXPECT_EQ(2014u, dqGetTableInfo(reg_, source_, "N", 0, &table));
  // TABLE compares exactly: a name in lower case is not found and resets the enumeration.
  EXPECT_EQ(2012u, dqGetTableInfo(reg_, source_, "N TABLE=customers", 0, &table));
  // A table found by name also becomes the current position. Without the reset by the failed
  // search that follows, the next table after DATES would be 2014 and not CUSTOMERS.
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "N TABLE=DATES", 0, &table));
  EXPECT_EQ("DATES", std::string(table.name));
  EXPECT_EQ(2012u, dqGetTableInfo(reg_, source_, "N TABLE=customers", 0, &table));
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "N", 0, &table));
  EXPECT_EQ("CUSTOMERS", std::string(table.name));
  // TABLE without a value is refused as an option error, 11, and not treated as a name that was
  // not found.
  EXPECT_EQ(11u, dqGetTableInfo(reg_, source_, "TABLE", 0, &table));
}

TEST_F(Catalogue, ColumnsAndKeysOfATableNamedInAnyCase) {
  scriptCustomers();
  int32_t count = 0;
  // The semicolon ends the name and the case is ignored. The request checked below carries the
  // name as the catalogue spells it.
  ASSERT_EQ(0u, dqGetColumnCount(reg_, source_, "customers;", nullptr, &count));
  EXPECT_EQ(3, count);
  EXPECT_EQ("CUSTOMERS", lastRequestOf(wire::kWireGetTableColumns).substr(128, 9));
  RzDqColumnInfo column;
  // Fills the structure with a marker so that a field the call leaves alone can be told from one
  // it sets to 0. The unused byte must keep 0x5A.
  std::memset(&column, 0x5A, sizeof column);
  // No new reply is queued for this call: it is answered from the columns that the count has
  // already loaded.
  ASSERT_EQ(0u, dqGetColumnInfo(reg_, source_, "CUSTOMERS", nullptr, 0, &column));
  EXPECT_EQ("CUSTNO", std::string(column.name));
  EXPECT_EQ('A', column.kind);
  EXPECT_EQ(7, column.hostByte);
  EXPECT_EQ(0x5A, column.unused);
  EXPECT_EQ(0x0102, column.hostWord);
  EXPECT_EQ(8, column.length);
  // Another table's keys in between do not move this table's column enumeration.
  script(wire::kWireGetTableColumns,
         DbReply().lengthWord(44).data(le16(1) + columnEntry("ORDERNO", 'J', 4)));
  script(wire::kWireGetDomainKeys, DbReply().lengthWord(80).data(le16(0)));
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source_, "ORDERS", nullptr, &count));
  EXPECT_EQ(0, count);
  // ORDERS was loaded in between, so replies for CUSTOMERS are ready again in case it is fetched
  // anew. The enumeration must go on with NAME, the second column, and not start over.
  scriptCustomers();
  ASSERT_EQ(0u, dqGetColumnInfo(reg_, source_, "CUSTOMERS", nullptr, 0, &column));
  EXPECT_EQ("NAME", std::string(column.name));
  ASSERT_EQ(0u, dqGetColumnInfo(reg_, source_, "CUSTOMERS", nullptr, 0, &column));
  EXPECT_EQ("STOCK", std::string(column.name));
  EXPECT_EQ('N', column.kind);
  // A column of type J is numeric and its length is given times eight: 4 in the host's entry
  // becomes 32. The X columns keep their length, as the 8 of CUSTNO did.
  EXPECT_EQ(32, column.length);
  EXPECT_EQ(2014u, dqGetColumnInfo(reg_, source_, "CUSTOMERS", nullptr, 0, &column));
  EXPECT_EQ(2013u, dqGetColumnInfo(reg_, source_, "CUSTOMERS", nullptr, 4, &column));

  RzDqIndexInfo key;
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source_, "CUSTOMERS", nullptr, &count));
  EXPECT_EQ(2, count);
  ASSERT_EQ(0u, dqGetIndexInfo(reg_, source_, "CUSTOMERS", nullptr, 1, &key));
  EXPECT_EQ("NAME", std::string(key.name));
  EXPECT_EQ("NAME", std::string(key.secondName));
  // The options come from the seven flags of the key entry. In YNYNNNY the first, third and
  // seventh are set, which gives NE, RC and BI in that order; STOCK has none set and gives an
  // empty text.
  EXPECT_EQ("NE,RC,BI", std::string(key.options));
  EXPECT_EQ('A', key.kind);
  EXPECT_EQ(0x0304, key.hostWord);
  // Asking for key 1 by number moved the position, so 0 now means the second key, STOCK.
  ASSERT_EQ(0u, dqGetIndexInfo(reg_, source_, "CUSTOMERS", nullptr, 0, &key));
  EXPECT_EQ("", std::string(key.options));
  EXPECT_EQ('N', key.kind);
  EXPECT_EQ(2012u, dqGetColumnCount(reg_, source_, "NOSUCH", nullptr, &count));
}

// The table list marks DATES with N for keys, and that alone decides that the key request is left
// out. A count of 0 must still be written over the -1.
TEST_F(Catalogue, ATableWithoutKeysMakesNoKeyRequest) {
  script(wire::kWireGetTableColumns,
         DbReply().lengthWord(44).data(le16(1) + columnEntry("ODATE", 'J', 4)));
  int32_t count = -1;
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source_, "DATES", nullptr, &count));
  EXPECT_EQ(0, count);
  EXPECT_TRUE(requestsOf(wire::kWireGetDomainKeys).empty());
  // NOLOAD leaves nothing loaded: the next count fetches again.
  RzDqTableInfo table;
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source_, "NOLOAD TABLE=DATES", 0, &table));
  script(wire::kWireGetTableColumns,
         DbReply().lengthWord(44).data(le16(1) + columnEntry("ODATE", 'J', 4)));
  ASSERT_EQ(0u, dqGetColumnCount(reg_, source_, "DATES", nullptr, &count));
  // One request comes from the index count and one from the last column count, so the NOLOAD call
  // between them made none.
  EXPECT_EQ(2u, requestsOf(wire::kWireGetTableColumns).size());
}

TEST_F(Catalogue, ListsLongerThanTheBlocksCapacityAreRefused) {
  // 300 column entries in one reply, for a request that asked for 256: the column call refuses
  // them (43) and the table loads nothing.
  std::string columns = le16(300);
  for (int i = 0; i < 300; ++i) columns += columnEntry("C" + std::to_string(i), 'X', 2);
  script(wire::kWireGetTableColumns, DbReply().lengthWord(44).data(columns));
  int32_t count = -1;
  EXPECT_EQ(43u, dqGetColumnCount(reg_, source_, "ORDERS", nullptr, &count));
  EXPECT_TRUE(requestsOf(wire::kWireGetDomainKeys).empty());
  // 256 fill the block.
  columns = le16(256);
  for (int i = 0; i < 256; ++i) columns += columnEntry("C" + std::to_string(i), 'X', 2);
  script(wire::kWireGetTableColumns, DbReply().lengthWord(44).data(columns));
  script(wire::kWireGetDomainKeys, DbReply().lengthWord(80).data(le16(0)));
  ASSERT_EQ(0u, dqGetColumnCount(reg_, source_, "ORDERS", nullptr, &count));
  EXPECT_EQ(256, count);
  RzDqColumnInfo column;
  // Names are numbered from C0 and columns from 1, so column 256 is C255, the last entry of the
  // full block.
  ASSERT_EQ(0u, dqGetColumnInfo(reg_, source_, "ORDERS", nullptr, 256, &column));
  EXPECT_EQ("C255", std::string(column.name));
  // A column request the host refuses in its status: no key request follows it (whose clean
  // status would have hidden the refusal).
  script(wire::kWireGetTableColumns, DbReply().condition(-11));
  EXPECT_EQ(2008u, dqGetColumnCount(reg_, source_, "CUSTOMERS", nullptr, &count));
  // The single key request is the one from the load of 256 columns; neither the oversized list nor
  // this refusal added another.
  EXPECT_EQ(1u, requestsOf(wire::kWireGetDomainKeys).size());
}

TEST_F(DatabaseRoute, ATruncatedTableListFailsTheOpen) {
  uint16_t reg = registerFile(standardFile());
  // A valid table list is broken off by the connection and not by its content. Queued under its
  // wire code, it takes the place of the fixture's default list.
  fx::Reply cut = tableList(sampleTables());
  cut.fault = fx::Fault::kCloseMidReply;
  script(wire::kWireGetTables, cut);
  uint16_t source = 0;
  // The exact code is left open, as it belongs to the transport. What counts is that the open
  // fails, writes 0xFFFF and gives the link back.
  EXPECT_NE(0u, dqOpenDataSource(reg, "IMG", nullptr, &source));
  EXPECT_EQ(0xFFFF, source);
  EXPECT_EQ(0, fx::entriesTaken());
}

// Adds nothing to Catalogue; it gives the index tests their own suite name with the same open data
// source.
class IndexCalls : public Catalogue {};

// The count of the last index query is kept with the data source, and LASTHITCOUNT reads it
// without asking the host.
TEST_F(IndexCalls, QueriesKeepTheirHitCount) {
  script(wire::kWireFindTVNSet, DbReply().indexCount(12));
  int32_t hits = -1;
  // No query has run yet, so the kept count is 0. The reply with 12 stays in the queue, because
  // this call sends no find.
  ASSERT_EQ(0u,
            dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "LASTHITCOUNT", &hits));
  EXPECT_EQ(0, hits);
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "", &hits));
  EXPECT_EQ(12, hits);
  const std::string find = lastRequestOf(wire::kWireFindTVNSet);
  // Without a MODE option the mode word at 160 is 3; the query with MODE=5 further down puts 5
  // there.
  EXPECT_EQ(3, requestWord(find, 160));
  const size_t before = fixture_.requestCount();
  hits = -1;
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "LA", &hits));
  EXPECT_EQ(12, hits);
  // LA is enough to mean LASTHITCOUNT, and the unchanged number of requests proves that the 12
  // came from memory.
  EXPECT_EQ(before, fixture_.requestCount());
  // A condition other than 0 makes the query fail with 2008 even though the same reply carries a
  // count of 3.
  script(wire::kWireFindTVNSet, DbReply().condition(-52).indexCount(3));
  EXPECT_EQ(2008u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "MODE=5", &hits));
  EXPECT_EQ(5, requestWord(lastRequestOf(wire::kWireFindTVNSet), 160));
  // LENGTH and LASTHITCOUNT both need two letters.
  EXPECT_EQ(11u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "L", &hits));
}

TEST_F(IndexCalls, ASortedQueryUsesTheChainedFind) {
  // The chained find reports its count in the field at 8, set by entries, whereas the plain index
  // find uses the one at 22.
  script(wire::kWireFindDBSet, DbReply().entries(7));
  int32_t hits = -1;
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "CITY", "AB;CD", "SORTED", &hits));
  EXPECT_EQ(7, hits);
  auto finds = requestsOf(wire::kWireFindDBSet);
  ASSERT_EQ(1u, finds.size());
  // No entries (condition 17) is a hit count of 0 and a clean status.
  script(wire::kWireFindDBSet, DbReply().condition(17));
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "CITY", "NOWHERE", "S", &hits));
  EXPECT_EQ(0, hits);
  char text[512];
  uint32_t composite = 1;
  // The explanation shows [0,0] and not 17, so an empty result leaves no trace as an error in the
  // remembered status.
  dqExplainStatus(0xFFFF, 0xFFFF, 2008, 0, sizeof text, text, &composite);
  EXPECT_NE(std::string::npos, std::string(text).find("*DBERR [0,0]* Last error was ''"));
  EXPECT_EQ(0x0A00u, composite);
}

// The count is both input and output: records wanted before the call, records delivered after it.
// It has to be set again before each call that relies on it.
TEST_F(IndexCalls, FetchOptionsReachTheRequest) {
  char buffer[256];
  uint32_t numbers[8];
  int32_t count = 0x10005;  // the low 16 bits are the records wanted
  script(wire::kWireGetDBSetTVN, DbReply().data(le16(0)));
  EXPECT_EQ(0u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "@", "RESET OFFSET=10", &count, buffer,
                                numbers));
  EXPECT_EQ(0, count);
  count = 5;
  std::string request = lastRequestOf(wire::kWireGetDBSetTVN);
  // The offset takes four bytes at 160, followed by the reset word at 164 and the number of
  // records at 166. The 5 is what is left of 0x10005 in 16 bits.
  EXPECT_EQ(10, requestLong(request, 160));
  EXPECT_EQ(1, requestWord(request, 164));
  EXPECT_EQ(5, requestWord(request, 166));
  count = 5;
  script(wire::kWireGetDBSetTVN, DbReply().data(le16(0)));
  // RA is long enough for RAW and leaves the reset word at 0. The array for record numbers may be
  // null, but the data buffer may not, as the 57 below shows.
  EXPECT_EQ(0u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "@", "RA SORTEDFILE=KEYS01", &count,
                                buffer, nullptr));
  request = lastRequestOf(wire::kWireGetDBSetTVN);
  EXPECT_EQ(0, requestWord(request, 164));
  EXPECT_EQ("KEYS01", request.substr(170, 6));
  // R alone could be RESET or RAW, so it is refused with 11.
  EXPECT_EQ(11u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "@", "R", &count, buffer, nullptr));
  EXPECT_EQ(57u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "@", "", &count, nullptr, nullptr));
  script(wire::kWireGetDBSetTVN, DbReply().condition(-15));
  EXPECT_EQ(2008u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "@", "", &count, buffer, nullptr));
}

// The walk takes up to three requests: start at the front, skip, then read. The skip of 6 and the
// wanted 4 travel in separate requests, each with its own mode word.
TEST_F(IndexCalls, FetchKeysSkipsThenReads) {
  char buffer[256];
  int32_t count = 4;
  script(wire::kWireGetTVNDBKey, DbReply());
  script(wire::kWireGetTVNDBKey, DbReply());
  script(wire::kWireGetTVNDBKey,
         DbReply().entries(3).indexCount(9).lengthWord(12).data(le32(1) + le32(2) + le32(3)));
  ASSERT_EQ(0u, dqFetchKeys(reg_, source_, "CUSTOMERS", nullptr, 6, &count, buffer));
  EXPECT_EQ(3, count);
  auto walks = requestsOf(wire::kWireGetTVNDBKey);
  ASSERT_EQ(3u, walks.size());
  // Each pair is the mode word at 128 and the count at 130: mode 0 starts, mode 3 skips 6 and mode
  // 1 reads 4.
  const int16_t expected[3][2] = {{0, 0}, {3, 6}, {1, 4}};
  for (size_t i = 0; i < 3; ++i) {
    std::string r(walks[i].data.begin(), walks[i].data.end());
    EXPECT_EQ(expected[i][0], requestWord(r, 128));
    EXPECT_EQ(expected[i][1], requestWord(r, 130));
  }
  // A refusal in the first step ends the walk.
  script(wire::kWireGetTVNDBKey, DbReply().condition(-1));
  EXPECT_EQ(2008u, dqFetchKeys(reg_, source_, "CUSTOMERS", nullptr, 6, &count, buffer));
  // Three requests came from the first fetch, so 4 means that the refused walk stopped after one.
  EXPECT_EQ(4u, requestsOf(wire::kWireGetTVNDBKey).size());
}

TEST_F(IndexCalls, SaveAndRemove) {
  char name[40] = "OLDKEYS";
  int32_t count = -7;
  // With NOSAVE REMOVE the name is an input: the file it names is removed and nothing is saved.
  // The -7 must stay, since no count was produced.
  ASSERT_EQ(0u, dqSaveIndexQuery(reg_, source_, "NOSAVE REMOVE", sizeof name, name, &count));
  EXPECT_EQ(-7, count);
  EXPECT_TRUE(requestsOf(wire::kWireOutputTVNKey).empty());
  const std::string remove = lastRequestOf(wire::kWireSetHostParm);
  // The length 8 takes in the zero byte after the seven letters, so the search also proves that
  // the name ends there in the request.
  EXPECT_NE(std::string::npos, remove.find(std::string("OLDKEYS\0", 8)));

  script(wire::kWireOutputTVNKey, DbReply().entries(12).lengthWord(8).data("KEYS0001"));
  ASSERT_EQ(0u, dqSaveIndexQuery(reg_, source_, "TABLE=CUSTOMERS COLUMN=NAME", sizeof name, name,
                                 &count));
  EXPECT_EQ(-7, count) << "without SORTED the count is not written";
  std::string request = lastRequestOf(wire::kWireOutputTVNKey);
  // The word at 288 is 201 when a table and a column are named, and 0 in the next save, which
  // names neither.
  EXPECT_EQ(201, requestWord(request, 288));
  // The name buffer now holds the name the host chose, with a semicolon added: 8 characters become
  // 9, plus the terminator.
  EXPECT_EQ("KEYS0001;", std::string(name));
  script(wire::kWireOutputTVNKey, DbReply().entries(12).lengthWord(8).data("KEYS0002"));
  ASSERT_EQ(0u, dqSaveIndexQuery(reg_, source_, "SORTED", sizeof name, name, &count));
  EXPECT_EQ(12, count);
  EXPECT_EQ(0, requestWord(lastRequestOf(wire::kWireOutputTVNKey), 288));
  script(wire::kWireOutputTVNKey, DbReply().condition(-3));
  EXPECT_EQ(2008u, dqSaveIndexQuery(reg_, source_, "", sizeof name, name, &count));
}

// Several conversion options may be given at once, and rank decides, not order: RAW wins after
// ASCIIC, while ASCII wins before it.
TEST_F(IndexCalls, FetchViaKeySendsOneConversionWordAndATextKey) {
  const struct {
    const char* options;
    int16_t conversion;  // 1 raw, 2 ASCII, 3 ASCIIC
  } cases[] = {{"", 1}, {"ASCIIC", 3}, {"ASCIIC RAW", 1}, {"ASCII ASCIIC", 2}, {"RA", 1}};
  char buffer[256];
  for (const auto& c : cases) {
    script(wire::kWireGetDBRec, DbReply().lengthWord(4).data("ABCD"));
    EXPECT_EQ(
        0u, dqFetchViaKey(reg_, source_, "CUSTOMERS", "CUSTNO", "@", c.options, "C0000001", buffer))
        << c.options;
    const std::string request = lastRequestOf(wire::kWireGetDBRec);
    // The last word read is at 200, so 202 bytes are needed.
    ASSERT_GE(request.size(), 202u);
    EXPECT_EQ(7, requestWord(request, 192));
    // C0000001 has 8 characters; the ninth byte is the terminator.
    EXPECT_EQ(9, requestWord(request, 196)) << "the key and its terminator";
    EXPECT_EQ(c.conversion, requestWord(request, 198)) << c.options;
    EXPECT_EQ(1, requestWord(request, 200)) << "the key is always text";
  }
  EXPECT_EQ(11u, dqFetchViaKey(reg_, source_, "CUSTOMERS", "CUSTNO", "@", "R", "C0000001", buffer));
  // Condition 17 is a failure here, unlike in a sorted query, where it means a hit count of 0.
  script(wire::kWireGetDBRec, DbReply().condition(17));
  EXPECT_EQ(2008u,
            dqFetchViaKey(reg_, source_, "CUSTOMERS", "CUSTNO", "@", "", "C0000001", buffer));
}

TEST_F(IndexCalls, TheCircuitIdIsTheDataSourcesLink) {
  // Both fields start with values that no open link has, so the checks can pass only if the call
  // filled them. The single open data source holds link number 0.
  RzLink link{-5, -5};
  ASSERT_EQ(0u, dqExtractCircuitId(reg_, source_, &link));
  EXPECT_EQ(0u, na_CheckLink(&link));
  EXPECT_EQ(0, link.number);
}

}  // namespace
}  // namespace razud::dataquery::test
