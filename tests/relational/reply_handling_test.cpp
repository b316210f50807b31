// What the calls take from replies: rows, answers, ids and table entries, bounded by what
// came and by the caller's buffers; and replies that lie about their own length.
#include <functional>

#include "tests/relational/relational_fixture.h"

namespace razud::relational::test {
namespace {

// A copy that runs past a caller's area lands in these bytes and is seen. A 50-byte answer copied
// whole into a 10-byte area would overrun by 40 and still stay inside the vector.
constexpr size_t kGuard = 64;

// A caller buffer with guard bytes after it.
struct Guarded {
  std::vector<uint8_t> bytes;
  size_t size;
  // The caller's area and the guard get the same fill, so one scan can cover both. The scripted
  // payloads are ASCII letters, which differ from 0xEE, so a copied byte shows.
  explicit Guarded(size_t n) : bytes(n + kGuard, 0xEE), size(n) {}
  void* data() { return bytes.data(); }
  // The length is not checked against size; it must stay within the area plus its guard.
  std::string used(size_t n) const { return std::string(bytes.begin(), bytes.begin() + static_cast<long>(n)); }
  // From 0 this covers the caller's area and the guard, which proves that nothing was copied; from
  // the copied length it proves that the copy stopped there.
  bool untouchedFrom(size_t from) const {
    for (size_t i = from; i < bytes.size(); ++i)
      if (bytes[i] != 0xEE) return false;
    return true;
  }
};

// One lying reply and the call that receives it. The call returns its code as unsigned so that the
// test can compare all cases with the same value.
struct HostileCase {
  const char* name;
  // With 0 the test makes no select first, so the cursor has no announced row length.
  uint32_t rowLength;  // announced by a select before the call
  fx::Reply reply;
  // The buffer is the test's 16-byte guarded area. A call that needs a larger area brings its own
  // and reports a change to it by writing into this one.
  std::function<uint32_t(int32_t connection, int32_t cursor, RzQeStatus*, void* buffer)> call;
};

// Cuts a reply without data, 92 bytes long, to its first n bytes, so an n below 92 leaves the
// status block itself incomplete.
fx::Reply truncated(size_t n) {
  fx::Reply r = QeReply().count(1).reply();
  r.data.resize(n);
  return r;
}

std::vector<HostileCase> hostileCases() {
  // Asks for two rows. With a row length of 8 the caller has room for 16 bytes: five announced
  // rows need 40 where 16 came, and three rows bring all their 24 bytes but are one row more than
  // was asked for.
  auto fetch2 = [](int32_t, int32_t k, RzQeStatus* s, void* b) { return qefetch(k, "", s, 2, b); };
  return {
      {"DataLengthPastTheReply", 0, QeReply().count(1).length(200).data(std::string(8, 'r')).reply(), fetch2},
      {"RowCountTimesRowLengthPastTheReply", 8, QeReply().count(5).data(std::string(16, 'r')).reply(), fetch2},
      {"MoreRowsThanTheCallerAskedFor", 8, QeReply().count(3).data(std::string(24, 'r')).reply(), fetch2},
      {"TruncatedStatusBlock", 0, truncated(50), fetch2},
      {"KeysPastTheReply", 0, QeReply().count(4).length(16).data(std::string(12, 'k')).reply(),
       [](int32_t, int32_t k, RzQeStatus* s, void* b) { return qefetchkeys(k, "N", s, 4, b); }},
      {"CommandAnswerPastTheReply", 0, QeReply().length(50).data(std::string(10, 'a')).reply(),
       [](int32_t c, int32_t, RzQeStatus* s, void* b) { return qecommand(c, "", s, nullptr, "X", 1, b, 16); }},
      {"BindAnswerLongerThanTheDescriptors", 0, QeReply().data(std::string(221, 'b')).reply(),
       [](int32_t, int32_t k, RzQeStatus* s, void* b) {
         // One descriptor takes 220 bytes, more than the shared buffer holds, so the case keeps
         // its own area and refills it before the call. The scripted answer is 221 bytes, one too
         // many.
         static std::string descriptors;
         descriptors.assign(220, 'a');
         uint32_t rc = qebind(k, "", s, 1, descriptors.data());
         if (descriptors != std::string(220, 'a')) std::memset(b, 0, 1);  // shows as a write
         return rc;
       }},
      {"VersionLongerThanItsRecord", 0, QeReply().data(std::string(105, 'v')).reply(),
       [](int32_t c, int32_t, RzQeStatus* s, void* b) {
         // The version record is 104 bytes and the answer 105. An answer of exactly 104 is taken,
         // as the test of successful copies below shows.
         static std::string record;
         record.assign(104, 'r');
         uint32_t rc = qeversion(c, "", s, "HOST", 0, record.data());
         // A changed record is passed on by clearing the first 0xEE of the shared buffer, which
         // makes the test's check for an untouched buffer fail.
         if (record != std::string(104, 'r')) std::memset(b, 0, 1);
         return rc;
       }},
      {"RecordPastTheReply", 0, QeReply().length(40).data(std::string(20, 'd')).reply(),
       [](int32_t, int32_t k, RzQeStatus* s, void* b) {
         return static_cast<uint32_t>(qe_GetDBRec(k, "T", "K", s, "@", "1", b));
       }},
  };
}

class HostileReply : public RelationalTest, public ::testing::WithParamInterface<HostileCase> {};

// The hostile reply has to end in the local code 17023, both returned and in the status block,
// with the caller's area unchanged and the same connection still able to carry a request.
TEST_P(HostileReply, IsRefusedWithNothingWrittenAndTheLinkStaysUsable) {
  const HostileCase& c = GetParam();
  int32_t connection = connect();
  int32_t cursor = openCursor(connection);
  if (c.rowLength != 0) {
    // The select leaves its row length with the cursor, where the later fetch finds it. Scripted
    // replies are handed out in order, so this one has to be queued before the hostile one.
    script(QeReply().rowLength(c.rowLength));
    ASSERT_EQ(0u, qeselect(cursor, "", &status_, "T", "*", ""));
  }
  script(c.reply);
  Guarded buffer(16);
  // Clears what the select left in the block, so the code checked below must come from the call
  // under test.
  std::memset(&status_, 0x55, sizeof status_);
  EXPECT_EQ(17023u, c.call(connection, cursor, &status_, buffer.data()));
  EXPECT_EQ(17023, status_.code);
  EXPECT_TRUE(buffer.untouchedFrom(0));
  // No reply is scripted here, so the fixture answers with a block of zeros. Success means the
  // refused reply left the exchange in step.
  EXPECT_EQ(0u, qeselect(cursor, "", &status_, "T", "*", ""));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Relational, HostileReply, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelationalTest, TruncatedStatusBlockLeavesTheCallersBlockAsItWasApartFromTheCode) {
  int32_t k = openCursor(connect());
  // One byte short of the 92-byte status block, the closest a truncated reply can come to a
  // complete one.
  script(truncated(91));
  std::memset(&status_, 0x55, sizeof status_);
  EXPECT_EQ(17023u, qeclosecursor(k, "", &status_));
  EXPECT_EQ(0x55555555, status_.detail);
  EXPECT_EQ(0x55555555, status_.connection);
  // The cursor is kept: the close did not get its answer.
  EXPECT_NE(nullptr, findCursor(k));
}

TEST_F(RelationalTest, FetchCopiesRowsWheneverTheRowCountIsNotZero) {
  int32_t k = openCursor(connect());
  script(QeReply().rowLength(4));
  qeselect(k, "", &status_, "T", "*", "");
  Guarded buffer(8);
  // A partial fetch: rows and a nonzero status code together.
  script(QeReply().code(4100).count(2).data("AAAABBBB"));
  // The server's code is passed on unchanged although both rows were copied, so a caller has to
  // look at the count as well as the code.
  EXPECT_EQ(4100u, qefetch(k, "", &status_, 2, buffer.data()));
  EXPECT_EQ("AAAABBBB", buffer.used(8));
  EXPECT_EQ(8, status_.dataLength);
  // The scripted block holds zero in this field, so the 1 is filled in on the client's side: it is
  // the caller's handle, not the host's id 77.
  EXPECT_EQ(1, status_.connection);
  // Row count 0: nothing, whatever the data length says.
  Guarded empty(8);
  script(QeReply().count(0).data("CCCC"));
  EXPECT_EQ(0u, qefetch(k, "", &status_, 2, empty.data()));
  EXPECT_TRUE(empty.untouchedFrom(0));
}

TEST_F(RelationalTest, AnswerCopiesAreCutToTheCallersBufferSize) {
  int32_t c = connect();
  Guarded command(10);
  // The reply's own length is honest here; it is just longer than the caller's area. That is cut
  // to 10 bytes and counts as success, unlike a length that runs past the reply.
  script(QeReply().data(std::string(50, 'a')));
  EXPECT_EQ(0u, qecommand(c, "NULL", &status_, nullptr, "SELECT", 0, command.data(), 10));
  EXPECT_EQ(std::string(10, 'a'), command.used(10));
  EXPECT_TRUE(command.untouchedFrom(10));

  Guarded external(16);
  script(QeReply().data(std::string(40, 'e')));
  EXPECT_EQ(0u, qeexternal(c, "", &status_, nullptr, "E", "", "d", 1, external.data(), 16));
  EXPECT_EQ(std::string(16, 'e'), external.used(16));
  EXPECT_TRUE(external.untouchedFrom(16));

  // A refusal copies nothing.
  Guarded refused(10);
  script(QeReply().code(12).data(std::string(5, 'x')));
  EXPECT_EQ(12u, qecommand(c, "NULL", &status_, nullptr, "SELECT", 0, refused.data(), 10));
  EXPECT_TRUE(refused.untouchedFrom(0));
}

TEST_F(RelationalTest, DescribeBindAndVersionCopyTheirDataOnSuccessOnly) {
  int32_t c = connect();
  int32_t k = openCursor(c);
  Guarded describe(8);
  // The refusal carries data too, so an untouched area shows that the code decides and not the
  // presence of data.
  script(QeReply().code(9).data("DDDD"));
  EXPECT_EQ(9u, qedescribe(k, "", &status_, 1, describe.data()));
  EXPECT_TRUE(describe.untouchedFrom(0));
  script(QeReply().data("DDDD"));
  EXPECT_EQ(0u, qedescribe(k, "", &status_, 1, describe.data()));
  EXPECT_EQ("DDDD", describe.used(4));

  std::string descriptors(220, 'a');
  script(QeReply().data(std::string(220, 'b')));
  EXPECT_EQ(0u, qebind(k, "", &status_, 1, descriptors.data()));
  EXPECT_EQ(std::string(220, 'b'), descriptors);

  Guarded version(104);
  script(QeReply().data(std::string(104, 'v')));
  EXPECT_EQ(0u, qeversion(c, "", &status_, "HOST", 0, version.data()));
  EXPECT_EQ(std::string(104, 'v'), version.used(104));
}

TEST_F(RelationalTest, VersionOfTheClientIsBuiltLocally) {
  // The blank in front matters: "HOST" without it is answered by the host in the test above, while
  // these three are answered by the client.
  for (const char* component : {static_cast<const char*>(nullptr), "", " HOST"}) {
    uint8_t record[104];
    // Filled with a nonzero byte, so the zeros checked below must have been written by the call.
    std::memset(record, 0x77, sizeof record);
    std::memset(&status_, 0x55, sizeof status_);
    // No connection was opened, so handle 99 names none; the client's own version does not need
    // one.
    EXPECT_EQ(0u, qeversion(99, "", &status_, component, 3, record));
    EXPECT_EQ(0, std::memcmp(record, "CS\0\0\0\0\0\0", 8));
    EXPECT_EQ(zeros(4), std::string(reinterpret_cast<char*>(record) + 68, 4));
    EXPECT_EQ(0, record[103]);  // the version text is at most 31 characters
    EXPECT_EQ(1, status_.count);
    EXPECT_EQ(104, status_.dataLength);
    EXPECT_EQ(0, status_.detail);
  }
  EXPECT_EQ(0u, requestCount());
}

TEST_F(RelationalTest, SelectKeepsTheRowLengthWhateverTheStatusCode) {
  int32_t k = openCursor(connect());
  // A refused select still replaces the row length, here with 12.
  script(QeReply().code(5).rowLength(12));
  EXPECT_EQ(5u, qeselect(k, "", &status_, "T", "*", ""));
  EXPECT_EQ(12u, findCursor(k)->rowLength);
}

TEST_F(RelationalTest, OpenCursorKeepsACursorTheServerRefusedAndFreesOneThatFailedLocally) {
  int32_t c = connect();
  int32_t k = -1;
  // Refused and without a cursor id in the data. The caller still gets handle 1, and the entry
  // stays taken until it is closed or its connection ends.
  script(QeReply().code(8));
  EXPECT_EQ(8u, qeopencursor(c, "", &status_, &k));
  EXPECT_EQ(1, k);
  EXPECT_NE(nullptr, findCursor(1));

  // Without a complete status block there is no answer from the server, so the entry is given back
  // and the caller's handle is set to 0.
  script(truncated(20));
  EXPECT_EQ(17023u, qeopencursor(c, "", &status_, &k));
  EXPECT_EQ(0, k);
  EXPECT_EQ(nullptr, findCursor(2));

  // The base id comes back in the status block.
  script(QeReply().field(52, 0x10003).data(le32(41)));
  EXPECT_EQ(0u, qeopencursor(c, "IABASEID", &status_, &k));
  // The value needs more than 16 bits, so a copy of the low half alone would show as 3.
  EXPECT_EQ(0x10003, status_.baseId);
  EXPECT_EQ(41u, findCursor(k)->serverId);
}

TEST_F(RelationalTest, AllCursorsInUseGives17309AndCursorZero) {
  int32_t c = connect();
  // Handles count from 1 and are given out in order while the table fills.
  for (int i = 0; i < kCursorCount; ++i) ASSERT_EQ(i + 1, openCursor(c));
  int32_t k = -1;
  EXPECT_EQ(17309u, qeopencursor(c, "", &status_, &k));
  EXPECT_EQ(0, k);
  // Disconnecting frees them all.
  EXPECT_EQ(0u, qedisconnect(c, "", &status_));
  for (int i = 1; i <= kCursorCount; ++i) EXPECT_EQ(nullptr, findCursor(i));
}

TEST_F(RelationalTest, CloseCursorFreesTheCursorOnAnyAnswerAndKeepsItWhenTheExchangeFails) {
  int32_t c = connect();
  int32_t k = openCursor(c);
  script(QeReply().code(3));
  EXPECT_EQ(3u, qeclosecursor(k, "", &status_));
  EXPECT_EQ(nullptr, findCursor(k));
  // An unscripted request would be answered with 0, so 17303 shows that the client itself turns
  // down a freed handle.
  EXPECT_EQ(17303u, qeclosecursor(k, "", &status_));

  k = openCursor(c);
  fx::Reply drop;
  drop.fault = fx::Fault::kCloseInsteadOfReply;
  script(drop);
  uint32_t rc = qeclosecursor(k, "", &status_);
  // The host closes the stream instead of answering. The test accepts a range of local codes here
  // and not one exact value.
  EXPECT_GT(rc, 17000u);
  EXPECT_LT(rc, 17100u);
  EXPECT_NE(nullptr, findCursor(k));
}

TEST_F(RelationalTest, CopiesIntoABufferThatCannotBeWrittenGive17043) {
  int32_t c = connect();
  int32_t k = openCursor(c);
  ReadOnlyPage page;
  script(QeReply().count(1).data("row"));
  EXPECT_EQ(17043u, qefetch(k, "", &status_, 1, page.get()));
  script(QeReply().data("x"));
  EXPECT_EQ(17043u, qecommand(c, "NULL", &status_, nullptr, "C", 0, page.get(), 10));
  // The client builds this record itself, so no reply is scripted; one queued here would be left
  // for a later request.
  EXPECT_EQ(17043u, qeversion(c, "", &status_, "", 0, page.get()));
  // A status block that cannot be written is never touched: the call reports 17043.
  EXPECT_EQ(17043u, qeselect(k, "", static_cast<RzQeStatus*>(page.get()), "T", "*", ""));
  // A missing status block has its own code, distinct from one that is present but cannot be
  // written.
  EXPECT_EQ(17057u, qeselect(k, "", nullptr, "T", "*", ""));
}

TEST_F(RelationalTest, CatalogueEntriesAndTheirCount) {
  int32_t c = connect();
  std::string tables = std::string(36, 'A') + std::string(36, 'B');
  // The data starts with a 16-bit entry count. The announced length of 72 covers the two 36-byte
  // entries and leaves those two bytes out.
  script(QeReply().length(72).data(le16(2) + tables));
  // Goes in as the room in entries and comes back as the number of entries in the reply.
  uint16_t count = 256;
  std::vector<uint8_t> list(256 * 36, 0);
  EXPECT_EQ(0, qe_GetTables(c, 1, &status_, 0, &count, list.data()));
  EXPECT_EQ(2, count);
  EXPECT_EQ(tables, std::string(list.begin(), list.begin() + 72));

  // Count 0: the entries are not copied.
  script(QeReply().length(4).data(le16(0) + "zzzz"));
  count = 256;
  list.assign(list.size(), 0);
  EXPECT_EQ(0, qe_GetTableColumns(c, 1, &status_, tables.data(), 0, &count, list.data()));
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, list[0]);

  // A refusal with the status block alone leaves the count as it was.
  script(QeReply().code(20));
  count = 256;
  EXPECT_EQ(20, qe_GetDomainKeys(c, 1, &status_, tables.data(), &count, list.data()));
  EXPECT_EQ(256, count);
}

// The catalogue requests take the caller's count as the room in its area, in entries of the
// catalogue's sizes: more entries, or more bytes, than that room is refused with 43 and the
// area is left as it was; exactly the room is taken.
TEST_F(RelationalTest, CatalogueRepliesAreBoundedByTheCallersCount) {
  using Call = std::function<int32_t(int32_t, RzQeStatus*, uint16_t*, void*)>;
  // Serves as the name argument of the column and key calls. Their lambdas hold it by reference,
  // so it has to outlive the loop below.
  const std::string entry(32, 'N');
  const struct {
    const char* name;
    size_t entrySize;
    Call call;
  } calls[] = {
      {"tables", 36, [](int32_t c, RzQeStatus* s, uint16_t* n, void* b) { return qe_GetTables(c, 1, s, 0, n, b); }},
      {"columns", 44,
       [&](int32_t c, RzQeStatus* s, uint16_t* n, void* b) { return qe_GetTableColumns(c, 1, s, entry.data(), 0, n, b); }},
      {"keys", 80,
       [&](int32_t c, RzQeStatus* s, uint16_t* n, void* b) { return qe_GetDomainKeys(c, 1, s, entry.data(), n, b); }},
  };
  const struct {
    const char* name;
    uint16_t entries;
    size_t extra;  // bytes beyond entries x the entry size
    bool taken;
  } cases[] = {{"exactly the room", 2, 0, true}, {"one entry more", 3, 0, false}, {"more bytes", 2, 1, false}};
  int32_t c = connect();
  for (const auto& call : calls) {
    for (const auto& k : cases) {
      SCOPED_TRACE(std::string(call.name) + ": " + k.name);
      // For columns the room is 2 x 44 = 88 bytes. The three cases announce 88, 3 x 44 = 132 and
      // 88 + 1 = 89; the last has an acceptable entry count and fails on its bytes alone.
      const size_t length = k.entries * call.entrySize + k.extra;
      script(QeReply().length(static_cast<uint32_t>(length)).data(le16(k.entries) + std::string(length, 'e')));
      Guarded area(2 * call.entrySize);
      uint16_t count = 2;
      EXPECT_EQ(call.call(c, &status_, &count, area.data()), k.taken ? 0 : 17043);
      // The count is updated even on a refusal: with one entry too many the caller reads 3 beside
      // the code 17043.
      EXPECT_EQ(count, k.entries);
      if (k.taken) {
        EXPECT_EQ(area.used(area.size), std::string(area.size, 'e'));
        EXPECT_TRUE(area.untouchedFrom(area.size));
      } else {
        EXPECT_TRUE(area.untouchedFrom(0));
      }
    }
  }
}

TEST_F(RelationalTest, PagedFetchReturnsTheLow16BitsOfTheCountAndRejectsForeignOptions) {
  int32_t k = openCursor(connect());
  // The low half of 0x10002 is 2, the count the caller gets; the high half is dropped.
  script(QeReply().count(0x10002).data("recsrecs"));
  int32_t count = 10;
  char buffer[16] = {};
  EXPECT_EQ(0, qe_GetDBSetTVN(k, "T", "ASCII", 0, &count, &status_, "@", buffer));
  EXPECT_EQ(2, count);
  EXPECT_EQ("recsrecs", std::string(buffer, 8));

  // The count of requests stays the same across both calls, so the options are turned down before
  // anything is sent.
  size_t before = requestCount();
  EXPECT_EQ(17011, qe_GetDBSetTVN(k, "T", "NORECNUMS", 0, &count, &status_, "@", buffer));
  EXPECT_EQ(17011, qe_GetDBSetTVN(k, "T", "RA", 0, &count, &status_, "@", buffer));
  EXPECT_EQ(before, requestCount());
}

TEST_F(RelationalTest, RecordSendingCallsStopWhenTheLengthRequestFails) {
  int32_t c = connect();
  int32_t k = openCursor(c);
  // Refused by the server: its code, and no insert.
  script(QeReply().code(4711));
  EXPECT_EQ(4711u, qeinsert(c, "", &status_, "T", "@", "rec"));
  EXPECT_EQ(4280, lastWireCode());
  EXPECT_EQ(4711, status_.code);
  // A length of 0 would send the record as a text: refused.
  script(QeReply().data(le16(0) + le16(0)));
  EXPECT_EQ(17023u, qeinsert(c, "", &status_, "T", "@", "rec"));
  EXPECT_EQ(4280, lastWireCode());
  // The length request's exchange fails: the update fails with the same code and is not sent.
  fx::Reply drop;
  drop.fault = fx::Fault::kCloseInsteadOfReply;
  script(drop);
  uint32_t rc = qeupdate(k, "", &status_, "T", "@", "rec");
  EXPECT_GT(rc, 17000u);
  EXPECT_EQ(4280, lastWireCode());
  // The link's use count went back to 0 through both calls.
  EXPECT_EQ(0, core::linkEntry(connectionTable()[0].link.index)->useCount);
}

TEST_F(RelationalTest, RecordLengthsAreWrittenOnlyOnSuccess) {
  int32_t c = connect();
  uint16_t stored = 1, character = 2;
  // The refusal carries both lengths, so the stored length staying at 1 shows that the code is
  // looked at before the data.
  script(QeReply().code(3).data(le16(8) + le16(9)));
  EXPECT_EQ(3, qe_CalcByteLengths(c, &status_, "T", "@", &stored, &character));
  EXPECT_EQ(1, stored);
  // The first 16-bit value is the stored length and the second the character length; different
  // numbers would reveal a swap.
  script(QeReply().data(le16(8) + le16(9)));
  EXPECT_EQ(0, qe_CalcByteLengths(c, &status_, "T", "@", &stored, &character));
  EXPECT_EQ(8, stored);
  EXPECT_EQ(9, character);
}

}  // namespace
}  // namespace razud::relational::test
