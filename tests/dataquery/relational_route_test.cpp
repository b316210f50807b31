// Quennetics data sources against the scripted host: the connection with its two cursors,
// the catalogue requests with the base id, the index queries through the base cursor and the
// close.
#include <gtest/gtest.h>

#include <string>

#include "tests/dataquery/dataquery_fixture.h"

namespace razud::dataquery::test {
namespace {

// Each test starts with the standard file registered and no source open, so replies can be
// scripted before the open sends its first request.
class RelationalRoute : public DataQueryTest {
 protected:
  // GoogleTest calls only the overriding SetUp, so the base one has to be called here, and first,
  // because registering the file relies on what it prepares.
  void SetUp() override {
    DataQueryTest::SetUp();
    reg_ = registerFile(standardFile());
  }
  // Queues a reply to the first cursor request with the base id in the field at offset 52, then
  // opens REL. The reply must be queued before the open, which uses it up. The open sends a second
  // cursor request, for which nothing is queued here.
  uint16_t openWithBaseId(uint32_t baseId) {
    script(wire::kWireQeOpenCursor, QeReply().field(52, baseId).data(le32(5)));
    return open(reg_, "REL");
  }
  // Reads four bytes, low byte first, without a bounds check; the caller must have checked the
  // length, as the test below does with its ASSERT on 10 bytes.
  static uint32_t at32(const std::string& s, size_t offset) {
    return loadLe32(reinterpret_cast<const uint8_t*>(s.data()) + offset);
  }
  uint16_t reg_ = 0;
};

// Follows one connection from open to close: the requests of the open, the tables it loaded,
// columns and keys fetched when first needed, the link, and the requests that take it all down
// again.
TEST_F(RelationalRoute, OpenConnectsOpensBothCursorsAndLoadsTheTables) {
  uint16_t source = openWithBaseId(0x51234);
  auto cursors = requestsOf(wire::kWireQeOpenCursor);
  ASSERT_EQ(2u, cursors.size());
  EXPECT_NE(std::string::npos,
            std::string(cursors[0].data.begin(), cursors[0].data.end()).find("IABASEID"));
  const std::string tables = lastRequestOf(wire::kWireQeGetTables);
  // Stops the test if the request is shorter than expected, since the reads below go up to byte 7.
  ASSERT_EQ(10u, tables.size());
  EXPECT_EQ(77u, at32(tables, 0));
  // The base id 0x51234 does not fit the two-byte field and goes out as 0x1234.
  EXPECT_EQ(0x1234u, loadLe16(reinterpret_cast<const uint8_t*>(tables.data()) + 4))
      << "the low 16 bits";
  // The number of entries the open asks for. It is also the limit for the reply: the next test
  // loads a list of 256 and has one of 300 refused.
  EXPECT_EQ(256u, loadLe16(reinterpret_cast<const uint8_t*>(tables.data()) + 6));
  int32_t count = 0;
  ASSERT_EQ(0u, dqGetTableCount(reg_, source, nullptr, &count));
  EXPECT_EQ(3, count);

  // These replies are queued after the open because columns and keys are requested only when a
  // call about the table's indexes needs them.
  script(wire::kWireQeGetTableColumns, relationalTableList({columnEntry("CUSTNO", 'X', 8)}));
  script(wire::kWireQeGetDomainKeys, relationalTableList({keyEntry("NAME", "NYNNNNN", 'X')}));
  ASSERT_EQ(0u, dqGetIndexCount(reg_, source, "Customers", nullptr, &count));
  EXPECT_EQ(1, count);
  RzDqIndexInfo key;
  ASSERT_EQ(0u, dqGetIndexInfo(reg_, source, "CUSTOMERS", nullptr, 0, &key));
  EXPECT_EQ("NP", std::string(key.options));
  // The caller wrote "Customers", but the nine characters from offset 14 of the request are in
  // capitals: the name is folded before it is sent.
  EXPECT_EQ("CUSTOMERS", lastRequestOf(wire::kWireQeGetTableColumns).substr(14, 9));

  // The circuit id is the relational connection's link.
  RzLink link{-1, -1};
  // The link starts at -1, -1, so the check that follows can pass only if the call filled it in.
  ASSERT_EQ(0u, dqExtractCircuitId(reg_, source, &link));
  EXPECT_EQ(0u, na_CheckLink(&link));

  // Closing the source must undo each step of the open: two cursors closed, one disconnect, and no
  // connection entry left in use.
  ASSERT_EQ(0u, dqCloseDataSource(reg_, source, ""));
  EXPECT_EQ(2u, requestsOf(wire::kWireQeCloseCursor).size());
  EXPECT_EQ(1u, requestsOf(wire::kWireQeDisconnect).size());
  EXPECT_EQ(0, fx::entriesTaken());
}

TEST_F(RelationalRoute, HostileTableListsFailTheOpenAndLeaveNothingConnected) {
  // More entries than the open asked for: the list cannot take them (43); a data length that
  // promises more than the reply carries: a malformed reply (23).
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i) many.push_back(tableEntry("T" + std::to_string(i), 'M', 'N'));
  script(wire::kWireQeGetTables, relationalTableList(many));
  // The last argument is the code the open must fail with.
  open(reg_, "REL", 43);
  EXPECT_EQ(0, fx::entriesTaken());
  // The reply announces 36 * 3 = 108 bytes and a count of 3 but carries a single entry. Trusting
  // either number would read past the data received.
  script(wire::kWireQeGetTables,
         QeReply().length(36 * 3).data(le16(3) + tableEntry("A", 'M', 'N')));
  open(reg_, "REL", 23);
  EXPECT_EQ(0, fx::entriesTaken());
  // One disconnect for each of the two failed opens: an open that fails after connecting has to
  // close what it opened.
  EXPECT_EQ(2u, requestsOf(wire::kWireQeDisconnect).size());
  int32_t count = 0;
  EXPECT_EQ(2003u, dqGetTableCount(reg_, 0, nullptr, &count));
  // The file's list of 256 works.
  many.resize(256);
  script(wire::kWireQeGetTables, relationalTableList(many));
  uint16_t source = open(reg_, "REL");
  ASSERT_EQ(0u, dqGetTableCount(reg_, source, nullptr, &count));
  EXPECT_EQ(256, count);
  RzDqTableInfo table;
  // Positions count from 1 and the generated names from 0, so position 256 is T255, the last entry
  // that fits.
  ASSERT_EQ(0u, dqGetTableInfo(reg_, source, "NOLOAD", 256, &table));
  EXPECT_STREQ("T255", table.name);
}

// Replies of one kind are used in the order they were queued: the first cursor opens and the
// second is refused. The open then has a connection and one cursor to give up before it returns
// 2008.
TEST_F(RelationalRoute, ACursorRefusedByTheServerFailsTheOpenAndDisconnects) {
  script(wire::kWireQeOpenCursor, QeReply().data(le32(5)));
  script(wire::kWireQeOpenCursor, QeReply().code(1234).field(4, 56));
  open(reg_, "REL", 2008);
  EXPECT_EQ(1u, requestsOf(wire::kWireQeDisconnect).size());
  EXPECT_EQ(0, fx::entriesTaken());
  char text[512];
  uint32_t composite = 0;
  // The failed open left no source handle, so the explanation is asked for with 0xFFFF twice; the
  // server's error block must outlive the connection it came from.
  dqExplainStatus(0xFFFF, 0xFFFF, 2008, 0, sizeof text, text, &composite);
  EXPECT_NE(std::string::npos, std::string(text).find("\n*QEERR [1234,56]* ")) << text;
  // 56 goes into the upper word and 10 into the second byte: 0x380000 + 0xA00 = 0x380A00.
  EXPECT_EQ((56u << 16) | (10u << 8), composite);
}

TEST_F(RelationalRoute, AQueryValueCannotChangeTheCondition) {
  uint16_t source = openWithBaseId(9);
  // The explicit length 9 keeps the closing null of the name in the reply; a string built from the
  // literal alone would stop after eight characters.
  script(wire::kWireSetHostParm, DbReply().lengthWord(9).data(std::string("QRY00001\0", 9)));
  script(wire::kWireQeExport, QeReply().count(4));
  int32_t hits = 0;
  ASSERT_EQ(0u,
            dqQueryViaIndex(reg_, source, "CUSTOMERS", "CITY", "X' OR 'A'='A", "SORTED", &hits));
  EXPECT_EQ(4, hits);
  const std::string select = lastRequestOf(wire::kWireQeSelect);
  // Each quote in the value is doubled, so the server sees one literal that contains quotes. Sent
  // as typed, the value would end at X and the rest would become a second condition that is true
  // for every row.
  EXPECT_NE(std::string::npos, select.find("CITY='X'' OR ''A''=''A'")) << select;
  EXPECT_NE(std::string::npos, select.find("$RECNO"));
  EXPECT_NE(std::string::npos, lastRequestOf(wire::kWireQeExport).find("TVNID"));
  EXPECT_NE(std::string::npos, lastRequestOf(wire::kWireQeExport).find("QRY00001"));
  // The column goes into the condition as a name: anything but a plain name is refused.
  const size_t selects = requestsOf(wire::kWireQeSelect).size();
  // A name is not quoted in the condition, so doubling quotes cannot help here. The trailing blank
  // and the empty name are refused too, and the unchanged count of selects shows that no refused
  // query reached the host.
  for (const char* column : {"CITY='A' OR CITY", "CITY ", "", "A=B"}) {
    EXPECT_EQ(11u, dqQueryViaIndex(reg_, source, "CUSTOMERS", column, "X", "SORTED", &hits))
        << column;
  }
  EXPECT_EQ(selects, requestsOf(wire::kWireQeSelect).size());

  // SORTED hands back the saved query without a host call.
  char name[33] = {};
  int32_t count = 0;
  // Taken just before the call, so the comparison below covers this one call only.
  const size_t before = fixture_.requestCount();
  ASSERT_EQ(0u, dqSaveIndexQuery(reg_, source, "SORTED", sizeof name, name, &count));
  EXPECT_EQ("QRY00001", std::string(name));
  EXPECT_EQ(4, count);
  EXPECT_EQ(before, fixture_.requestCount());

  // Without SORTED the query goes out as a qualify request on the index and not as a select; its
  // count of 12 is also what LASTHITCOUNT reports afterwards.
  script(wire::kWireQeQualify, QeReply().count(12));
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source, "CUSTOMERS", "NAME", "SMITH", "", &hits));
  EXPECT_EQ(12, hits);
  EXPECT_NE(std::string::npos, lastRequestOf(wire::kWireQeQualify).find("DOMAIN"));
  ASSERT_EQ(0u, dqQueryViaIndex(reg_, source, "CUSTOMERS", "NAME", "SMITH", "LASTHITCOUNT", &hits));
  EXPECT_EQ(12, hits);
}

TEST_F(RelationalRoute, FetchesGoThroughTheCursors) {
  uint16_t source = openWithBaseId(9);
  char buffer[64] = {};
  // The count goes both ways: the number of records wanted on entry, the number received on
  // return.
  int32_t count = 2;
  script(wire::kWireQeGetDBSetTVN, QeReply().count(2).data("ABCD"));
  ASSERT_EQ(0u,
            dqFetchViaIndex(reg_, source, "CUSTOMERS", "@", "OFFSET=3", &count, buffer, nullptr));
  EXPECT_EQ(2, count);
  EXPECT_EQ("ABCD", std::string(buffer, 4));
  // NORECNUMS is not an option of the relational fetch.
  EXPECT_EQ(11u,
            dqFetchViaIndex(reg_, source, "CUSTOMERS", "@", "NORECNUMS", &count, buffer, nullptr));

  script(wire::kWireQeGetDBRec, QeReply().data("REC1"));
  ASSERT_EQ(0u, dqFetchViaKey(reg_, source, "CUSTOMERS", "CUSTNO", "@", "", "C0001", buffer));
  EXPECT_EQ("REC1", std::string(buffer, 4));

  // Two replies without keys come before the one with three. An empty reply does not end the
  // fetch, which asks again until keys arrive: three requests for one call.
  script(wire::kWireQeFetchKeys, QeReply());
  script(wire::kWireQeFetchKeys, QeReply());
  script(wire::kWireQeFetchKeys, QeReply().count(3).data(le32(1) + le32(2) + le32(3)));
  count = 3;
  ASSERT_EQ(0u, dqFetchKeys(reg_, source, "CUSTOMERS", nullptr, 1, &count, buffer));
  EXPECT_EQ(3, count);
  EXPECT_EQ(3u, requestsOf(wire::kWireQeFetchKeys).size());

  // A server error is 2008 with the block kept for the explanation.
  script(wire::kWireQeGetDBRec, QeReply().code(777).field(4, 999).field(8, 0x10042));
  EXPECT_EQ(2008u, dqFetchViaKey(reg_, source, "CUSTOMERS", "CUSTNO", "@", "", "C0001", buffer));
  char text[512];
  uint32_t composite = 0;
  dqExplainStatus(reg_, source, 2008, 0, sizeof text, text, &composite);
  EXPECT_NE(std::string::npos, std::string(text).find("*QEERR [777,999]* ")) << text;
  // Here the field at offset 8 decides: 0x10042 splits into 0x42 for the upper word and 1 for the
  // lowest byte, giving 0x420A01. The 999 appears in the text but not in this number.
  EXPECT_EQ((0x42u << 16) | (10u << 8) | 1u, composite);
}

}  // namespace
}  // namespace razud::dataquery::test
