// How each call unpacks its reply into the caller's arguments: host conditions, counts taken
// whatever the condition, bounds from the reply received, and unwritable caller buffers.
#include "tests/database/database_fixture.h"
#include "platform/testing/test_memory.h"


#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace razud::database::test {
namespace {

char base[] = "  SALES;";
int16_t one = 1, four = 4;
const uint16_t zeroLength = 0;

std::string text(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

TEST_F(DatabaseTest, OpenStoresTheBaseIdentifierWhateverTheCondition) {
  for (int16_t condition : {0, -21}) {
    char b[] = "  SALES;";
    fixture_.queue(ReplyBuilder().condition(condition).data("\x07\x00"_b).reply());
    EXPECT_EQ(ra_OpenDB(&link_, b, "PW;", &one, status_), 0u);
    EXPECT_EQ(status_[0], condition);
    EXPECT_EQ(text(b, 8), "\x07\x00SALES;"_b);
  }
}

TEST_F(DatabaseTest, FindWritesTheArgumentOnlyForKeyModesWithConditionZero) {
  struct Case { int16_t mode; int16_t condition; bool written; };
  for (Case c : {Case{1, 0, false}, Case{1001, 0, true}, Case{1001, 17, false}, Case{-1, 0, true}}) {
    SCOPED_TRACE(c.mode);
    char argument[16] = "ABC";
    uint16_t length = sizeof argument;
    fixture_.queue(ReplyBuilder().condition(c.condition).lengthWord(12).data("KEY-00000012").reply());
    EXPECT_EQ(ra_FindDBSet(&link_, base, "CUSTOMERS;", &c.mode, status_, "NAME;", &length, argument), 0u);
    EXPECT_EQ(text(argument, c.written ? 12 : 3), c.written ? "KEY-00000012" : "ABC");
  }
}

// The key found goes back into the caller's argument, which holds *argumentLength bytes: a key
// the host sends longer than that (an 8-byte key for a 2-byte "C0", or 65 KB from a hostile
// host) fills the argument and no more, and the call reports 43.
TEST_F(DatabaseTest, FindCopiesNoMoreOfTheKeyThanTheArgumentHolds) {
  for (size_t keyLength : {size_t{8}, size_t{65000}}) {
    SCOPED_TRACE(keyLength);
    auto argument = std::make_unique<char[]>(2);  // exactly two bytes, for the sanitizer
    std::memcpy(argument.get(), "C0", 2);
    uint16_t length = 2;
    int16_t mode = 1001;
    std::string key(keyLength, 'K');
    key[0] = 'A';
    key[1] = 'B';
    fixture_.queue(ReplyBuilder().condition(0).lengthWord(static_cast<uint16_t>(keyLength)).data(key).reply());
    EXPECT_EQ(ra_FindDBSet(&link_, base, "CUSTOMERS;", &mode, status_, "NAME;", &length, argument.get()), 43u);
    EXPECT_EQ(std::string(argument.get(), 2), "AB");
    EXPECT_EQ(status_[0], 0);
  }
  // The link is still in step: the next call gets its own reply.
  fixture_.queue(ReplyBuilder().condition(7).reply());
  EXPECT_EQ(ra_CloseDB(&link_, base, "S;", &one, status_), 0u);
  EXPECT_EQ(status_[0], 7);
}

// Writability is asked anew on every call: a record buffer that took a record and was then made
// read-only gets 43 on the next call instead of a crash, and takes records again once writable.
TEST_F(DatabaseTest, ABufferMadeReadOnlyBetweenTwoCallsGives43) {
  namespace t = razud::testing;
  char* area = t::mapPages(1, t::PageAccess::kReadWrite);
  ASSERT_NE(area, nullptr);
  for (t::PageAccess access : {t::PageAccess::kReadWrite, t::PageAccess::kRead, t::PageAccess::kReadWrite}) {
    SCOPED_TRACE(static_cast<int>(access));
    ASSERT_TRUE(t::protectPages(area, 1, access));
    fixture_.queue(ReplyBuilder().condition(0).lengthWord(5).data("HELLO").reply());
    uint32_t rc = ra_GetDBRec(&link_, base, "S;", &four, status_, "@;", area, &zeroLength, "");
    EXPECT_EQ(rc, access == t::PageAccess::kReadWrite ? 0u : 43u);
  }
  EXPECT_EQ(text(area, 5), "HELLO");
  t::unmapPages(area, 1);
}

TEST_F(DatabaseTest, RecordAndInformationCopyTheLengthWordOnConditionZero) {
  for (int16_t condition : {0, 11}) {
    SCOPED_TRACE(condition);
    char rec[16] = {};
    char info[16] = {};
    fixture_.queue(ReplyBuilder().condition(condition).lengthWord(5).data("HELLO").reply());
    fixture_.queue(ReplyBuilder().condition(condition).lengthWord(3).data("INF").reply());
    EXPECT_EQ(ra_GetDBRec(&link_, base, "S;", &four, status_, "@;", rec, &zeroLength, ""), 0u);
    EXPECT_EQ(ra_GetDBInfo(&link_, base, "S;", &one, status_, info), 0u);
    EXPECT_EQ(std::string(rec), condition == 0 ? "HELLO" : "");
    EXPECT_EQ(std::string(info), condition == 0 ? "INF" : "");
  }
}

TEST_F(DatabaseTest, SetReplyStoresCountRecordsAndRecordNumbersWhateverTheCondition) {
  for (int16_t condition : {0, 15}) {
    SCOPED_TRACE(condition);
    uint8_t buffer[80];
    std::memset(buffer, '.', sizeof buffer);
    uint32_t numbers[4] = {};
    uint16_t count = 9;
    int16_t hostWord = 0;
    uint16_t argLength = 0;
    fixture_.queue(ReplyBuilder()
                       .condition(condition)
                       .lengthWord(20)
                       .u32(0x10003)  // only the low 16 bits count
                       .data(std::string(20, 'a') + std::string(20, 'b') + std::string(20, 'c'))
                       .u32(11).u32(12).u32(13)
                       .reply());
    EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength,
                          "", "", numbers),
              0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(text(buffer, 61), std::string(20, 'a') + std::string(20, 'b') + std::string(20, 'c') + ".");
    EXPECT_EQ(numbers[0], 11u);
    EXPECT_EQ(numbers[2], 13u);
    EXPECT_EQ(numbers[3], 0u);
  }
}

TEST_F(DatabaseTest, SetReplyWithoutRecordNumbersFillsOnlyTheBuffer) {
  uint8_t buffer[80];
  std::memset(buffer, '.', sizeof buffer);
  uint16_t count = 9, argLength = 0;
  int16_t hostWord = 0;
  fixture_.queue(ReplyBuilder().lengthWord(20).u32(3).filler(60, 'r').u32(1).u32(2).u32(3).reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength, "",
                        "", nullptr),
            0u);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(text(buffer, 61), std::string(60, 'r') + ".");
}

// A host that announces more records than it sends: the count is taken, nothing is read past
// the reply and the call reports 23.
TEST_F(DatabaseTest, CountsBeyondTheReplyAreRefusedWithoutReadingPastIt) {
  uint8_t buffer[200];
  std::memset(buffer, '.', sizeof buffer);
  uint16_t count = 0, argLength = 0;
  int16_t hostWord = 0;
  fixture_.queue(ReplyBuilder().lengthWord(20).u32(5).filler(60, 'r').reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength, "",
                        "", nullptr),
            23u);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(buffer[0], '.');

  // Record numbers missing after complete records.
  uint32_t numbers[4] = {7, 7, 7, 7};
  std::memset(buffer, '.', sizeof buffer);
  fixture_.queue(ReplyBuilder().lengthWord(2).u32(2).data("abcd").u32(1).reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength, "",
                        "", numbers),
            23u);
  EXPECT_EQ(text(buffer, 4), "abcd");
  EXPECT_EQ(numbers[0], 7u);

  // A reply that stops before its count.
  count = 44;
  fixture_.queue(ReplyBuilder().reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength, "",
                        "", nullptr),
            23u);
  EXPECT_EQ(count, 44);
}

TEST_F(DatabaseTest, PagedFetchUsesATwoByteCount) {
  uint8_t buffer[40];
  std::memset(buffer, '.', sizeof buffer);
  uint32_t numbers[3] = {};
  int16_t count = 5;
  const int32_t offset = 0;
  fixture_.queue(ReplyBuilder().condition(10).lengthWord(3).u16(2).data("xyzXYZ").u32(100).u32(200).reply());
  EXPECT_EQ(ra_GetDBSetTVNx(&link_, base, "S;", 0, &offset, &count, status_, "@", buffer, numbers, ""), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text(buffer, 7), "xyzXYZ.");
  EXPECT_EQ(numbers[1], 200u);

  // Count 0 leaves the buffers alone.
  count = 5;
  std::memset(buffer, '.', sizeof buffer);
  numbers[0] = 9;
  fixture_.queue(ReplyBuilder().lengthWord(3).u16(0).data("zzz").reply());
  EXPECT_EQ(ra_GetDBSetTVNx(&link_, base, "S;", 0, &offset, &count, status_, "@", buffer, numbers, ""), 0u);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(buffer[0], '.');
  EXPECT_EQ(numbers[0], 9u);
}

TEST_F(DatabaseTest, KeyWalkCopiesOnlyForModesEndingInOneOrTwoWithEntries) {
  struct Case { int16_t mode; int32_t indexCount; bool written; };
  for (Case c : {Case{0, 5, false}, Case{3, 5, false}, Case{1, 0, false}, Case{1, 5, true}, Case{12, 1, true},
                 Case{-9, 1, false}}) {
    SCOPED_TRACE(c.mode);
    char buffer[8] = "-------";
    const int16_t keys = 2;
    fixture_.queue(ReplyBuilder().status32(22, static_cast<uint32_t>(c.indexCount)).lengthWord(4).data("KKKK").reply());
    EXPECT_EQ(ra_GetTVNDBKey(&link_, base, &c.mode, status_, buffer, &keys), 0u);
    EXPECT_EQ(std::string(buffer), c.written ? "KKKK---" : "-------");
  }
}

TEST_F(DatabaseTest, KeyOutputReturnsTheHostsFileNameOnlyWhenAskedFor) {
  const int16_t mode = 0;
  char asked[32] = ";";
  fixture_.queue(ReplyBuilder().condition(3).data("K0001.TMP\0junk"_b).reply());
  EXPECT_EQ(ra_OutputTVNKey(&link_, base, &mode, status_, asked, "S;"), 0u);
  EXPECT_EQ(std::string(asked), "K0001.TMP;");

  char named[32] = "MINE.TXT";
  fixture_.queue(ReplyBuilder().data("OTHER\0"_b).reply());
  EXPECT_EQ(ra_OutputTVNKey(&link_, base, &mode, status_, named, "S;"), 0u);
  EXPECT_EQ(std::string(named), "MINE.TXT");
}

TEST_F(DatabaseTest, CalculationKeepsTheCountOnAHostConditionAndHidesItsWriteFailure) {
  uint16_t count = 77;
  uint8_t results[32];
  const int16_t mode = 1;
  fixture_.queue(ReplyBuilder().condition(17).u16(2).filler(16, 'e').reply());
  EXPECT_EQ(ra_CalcTVNSet(&link_, base, "S;", status_, &count, &mode, "A;", results), 0u);
  EXPECT_EQ(count, 77);

  fixture_.queue(ReplyBuilder().u16(2).filler(16, 'e').reply());
  EXPECT_EQ(ra_CalcTVNSet(&link_, base, "S;", status_, &count, &mode, "A;", results), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text(results, 16), std::string(16, 'e'));

  ReadOnlyPage page;
  fixture_.queue(ReplyBuilder().u16(2).filler(16, 'e').reply());
  EXPECT_EQ(ra_CalcTVNSet(&link_, base, "S;", status_, &count, &mode, "A;", page.get()), 43u);
  EXPECT_TRUE(shown().empty());
}

TEST_F(DatabaseTest, WordsAndDomainKeysTakeTheirCountsWhateverTheCondition) {
  uint16_t count = 10;
  char words[16] = {};
  uint32_t counts[4] = {};
  fixture_.queue(ReplyBuilder().condition(11).lengthWord(4).u32(2).data("RED BLUE").u32(5).u32(6).reply());
  EXPECT_EQ(ra_GetTVNWord(&link_, base, status_, &count, words, counts), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(words), "RED BLUE");
  EXPECT_EQ(counts[1], 6u);

  char keys[16] = {};
  count = 10;
  fixture_.queue(ReplyBuilder().condition(11).lengthWord(5).u16(1).data("KEY01").reply());
  EXPECT_EQ(ra_GetDomainKeys(&link_, base, "S;", status_, &count, keys), 0u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(std::string(keys), "KEY01");
}

TEST_F(DatabaseTest, PutTakesTheStoredRecordBackOnConditionZero) {
  for (int16_t condition : {0, 43}) {
    SCOPED_TRACE(condition);
    char buffer[8] = "abcdef";
    uint16_t length = 6;
    fixture_.queue(ReplyBuilder().condition(condition).lengthWord(6).data("ABCDEF").reply());
    EXPECT_EQ(ra_PutDBRec(&link_, base, "S;", &one, status_, "@;", &length, buffer), 0u);
    EXPECT_EQ(std::string(buffer), condition == 0 ? "ABCDEF" : "abcdef");
  }
}

TEST_F(DatabaseTest, BeginFillsTheSlotOnlyOnConditionZeroAndEndSendsIt) {
  const int16_t mode = 3;
  const uint16_t none = 0;
  std::string list = std::string(4, '\0') + le16(1) + "\x09\x00"_b;
  fixture_.queue(ReplyBuilder().condition(-11).data("\x0a\x0b\x0c\x0d"_b).reply());
  EXPECT_EQ(ra_BeginDBTrans(&link_, list.data(), &none, "", &mode, status_, nullptr), 0u);
  EXPECT_EQ(list.substr(0, 4), std::string(4, '\0'));

  fixture_.queue(ReplyBuilder().data("\x0a\x0b\x0c\x0d"_b).reply());
  EXPECT_EQ(ra_BeginDBTrans(&link_, list.data(), &none, "", &mode, status_, nullptr), 0u);
  EXPECT_EQ(list.substr(0, 6), "\x0a\x0b\x0c\x0d\x01\x00"_b);

  EXPECT_EQ(ra_EndDBTrans(&link_, list.data(), &none, "", &mode, status_, ""), 0u);
  EXPECT_EQ(requestBytes(0, 8), "\x0a\x0b\x0c\x0d    "_b);
}

TEST_F(DatabaseTest, CommandCopiesDataCountAndWordListOnlyWhenItsCountIsNotZero) {
  int16_t count = 99;
  char buffer[16] = "..........";
  int16_t words[4] = {-1, -1, -1, -1};
  fixture_.queue(ReplyBuilder().lengthWord(6).u16(0).data("IGNORE").u16(1).u16(6).reply());
  EXPECT_EQ(ra_ExecDBCmd(&link_, base, &one, "S;", &count, status_, "SETS;", buffer, words), 0u);
  EXPECT_EQ(count, 99);
  EXPECT_EQ(std::string(buffer), "..........");
  EXPECT_EQ(words[0], -1);

  fixture_.queue(ReplyBuilder().lengthWord(6).u16(2).data("ABCDEF").u16(2).u16(4).u16(2).reply());
  EXPECT_EQ(ra_ExecDBCmd(&link_, base, &one, "S;", &count, status_, "SETS;", buffer, words), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(buffer), "ABCDEF....");
  EXPECT_EQ(words[0], 2);
  EXPECT_EQ(words[1], 4);
  EXPECT_EQ(words[2], 2);
  EXPECT_EQ(words[3], -1);
}

TEST_F(DatabaseTest, MessageReplacesTheStatusAreaAndAddsNoTerminator) {
  std::memset(status_, 0, sizeof status_);
  status_[0] = 17;
  char message[32];
  std::memset(message, '#', sizeof message);
  int16_t length = 0;
  fixture_.queue(ReplyBuilder().condition(0).lengthWord(99).u16(8).data("NO ENTRY").reply());
  EXPECT_EQ(ra_GetDBMsg(&link_, status_, message, &length), 0u);
  EXPECT_EQ(requestBytes(0, 2), le16(17));
  EXPECT_EQ(status_[0], 0);
  EXPECT_EQ(status_[1], 99);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(text(message, 9), "NO ENTRY#");
}

TEST_F(DatabaseTest, TablesCountOnConditionZeroColumnsAlways) {
  char buffer[64] = {};
  uint16_t count = 256;
  fixture_.queue(ReplyBuilder().condition(-11).lengthWord(4).u16(1).data("TTTT").reply());
  EXPECT_EQ(ra_GetTables(&link_, base, &one, status_, &count, buffer), 0u);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(buffer[0], 0);

  fixture_.queue(ReplyBuilder().condition(-11).lengthWord(4).u16(2).data("C1C1C2C2").reply());
  EXPECT_EQ(ra_GetTableColumns(&link_, base, "T;", &one, status_, &count, buffer), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(buffer), "C1C1C2C2");
}

// The catalogue calls take the caller's count as the room in its buffer, in entries of the
// catalogue's fixed sizes. A reply announcing more entries, or longer ones, than that room is
// refused with 43 (shown) and nothing is written into the buffer; exactly the room is taken.
struct CatalogueCall {
  const char* name;
  size_t entrySize;
  std::function<RzStatus(RzLink*, int16_t*, uint16_t*, void*)> call;
};

TEST_F(DatabaseTest, CatalogueRepliesAreBoundedByTheCallersCount) {
  const CatalogueCall calls[] = {
      {"tables", 36, [](RzLink* l, int16_t* s, uint16_t* c, void* b) { return ra_GetTables(l, base, &one, s, c, b); }},
      {"columns", 44,
       [](RzLink* l, int16_t* s, uint16_t* c, void* b) { return ra_GetTableColumns(l, base, "T;", &one, s, c, b); }},
      {"keys", 80, [](RzLink* l, int16_t* s, uint16_t* c, void* b) { return ra_GetDomainKeys(l, base, "T;", s, c, b); }},
  };
  struct Case {
    const char* name;
    uint16_t entries;  // announced by the reply
    size_t extra;      // bytes each entry is longer than the catalogue's size
    bool taken;
  };
  const Case cases[] = {
      {"exactly the room", 2, 0, true},
      {"one entry more", 3, 0, false},
      {"longer entries", 2, 1, false},
      {"the whole reply", 1200, 0, false},
  };
  constexpr uint16_t kRoom = 2;
  for (const CatalogueCall& c : calls) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(c.name) + ": " + k.name);
      ShownErrors::codes().clear();
      const size_t length = c.entrySize + k.extra;
      const size_t announced = std::min<size_t>(size_t{k.entries} * length, 65000);
      fixture_.queue(ReplyBuilder().lengthWord(static_cast<uint16_t>(length)).u16(k.entries)
                         .filler(announced, 'E').reply());
      // Exactly the room the count names, on the heap so that the sanitizer sees any overrun.
      const size_t room = kRoom * c.entrySize;
      auto buffer = std::make_unique<uint8_t[]>(room);
      std::memset(buffer.get(), 0, room);
      uint16_t count = kRoom;
      EXPECT_EQ(c.call(&link_, status_, &count, buffer.get()), k.taken ? 0u : 43u);
      EXPECT_EQ(count, k.entries);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), room),
                std::string(room, k.taken ? 'E' : '\0'));
      EXPECT_EQ(shown(), k.taken ? std::vector<uint32_t>{} : std::vector<uint32_t>{43});
    }
  }
  // The link is in step after every refusal.
  fixture_.queue(ReplyBuilder().condition(7).reply());
  EXPECT_EQ(ra_CloseDB(&link_, base, "S;", &one, status_), 0u);
  EXPECT_EQ(status_[0], 7);
}

TEST_F(DatabaseTest, TransactionLogNameIsCopiedWithoutItsTerminator) {
  char name[16];
  std::memset(name, 0, sizeof name);
  fixture_.queue(ReplyBuilder().data("TLOG0001\0rest"_b).reply());
  EXPECT_EQ(ra_OpenTransLog(&link_, base, &one, status_, name), 0u);
  EXPECT_EQ(std::string(name), "TLOG0001");

  std::memset(name, '*', sizeof name);
  fixture_.queue(ReplyBuilder().data("AB\0"_b).reply());
  EXPECT_EQ(ra_OpenTransLog(&link_, base, &one, status_, name), 0u);
  EXPECT_EQ(text(name, 3), "AB*");

  std::memset(name, '*', sizeof name);
  fixture_.queue(ReplyBuilder().condition(5).data("XY\0"_b).reply());
  EXPECT_EQ(ra_OpenTransLog(&link_, base, &one, status_, name), 0u);
  EXPECT_EQ(name[0], '*');
}

// The status area cannot be written: the exchange has happened, 43 is stored without being
// shown, and nothing further is copied.
TEST_F(DatabaseTest, UnwritableStatusAreaGives43AfterTheExchangeWithoutShowingIt) {
  ReadOnlyPage page;
  char b[] = "  SALES;";
  fixture_.queue(ReplyBuilder().data("\x07\x00"_b).reply());
  EXPECT_EQ(ra_OpenDB(&link_, b, "PW;", &one, page.get<int16_t>()), 43u);
  EXPECT_EQ(fixture_.requestCount(), 1u);
  EXPECT_EQ(text(b, 2), "  ");
  EXPECT_TRUE(shown().empty());
}

// A data buffer that cannot be written: 43 is shown, the status area and the count are
// already in place.
TEST_F(DatabaseTest, UnwritableDataBufferGives43AfterTheStatusArea) {
  ReadOnlyPage page;
  uint16_t count = 0, argLength = 0;
  int16_t hostWord = 0;
  fixture_.queue(ReplyBuilder().condition(14).lengthWord(2).u32(1).data("ab").u32(1).reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", page.get(), &argLength,
                        "", "", nullptr),
            43u);
  EXPECT_EQ(status_[0], 14);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(shown(), std::vector<uint32_t>{43});

  // The records fit, the record numbers do not.
  char buffer[8] = {};
  fixture_.queue(ReplyBuilder().lengthWord(2).u32(1).data("ab").u32(1).reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength, "", "",
                        page.get<uint32_t>()),
            43u);
  EXPECT_EQ(std::string(buffer), "ab");
  EXPECT_EQ(shown(), (std::vector<uint32_t>{43, 43}));

  // A count that cannot be stored.
  fixture_.queue(ReplyBuilder().lengthWord(2).u16(1).data("ab").reply());
  EXPECT_EQ(ra_GetDomainKeys(&link_, base, "S;", status_, page.get<uint16_t>(), buffer), 43u);
  EXPECT_EQ(shown(), (std::vector<uint32_t>{43, 43, 43}));
}


// An exchange that does not complete leaves the status area and every argument as they were.
TEST_F(DatabaseTest, FailedExchangeLeavesTheStatusAreaAndArguments) {
  char b[] = "  SALES;";
  fx::Reply closing;
  closing.fault = fx::Fault::kCloseMidReply;
  closing.data = ReplyBuilder().condition(3).data("\x07\x00"_b).bytes;
  fixture_.queue(closing);
  EXPECT_EQ(ra_OpenDB(&link_, b, "PW;", &one, status_), 30u);
  EXPECT_EQ(status_[0], 0x5555);
  EXPECT_EQ(std::string(b), "  SALES;");
}

}  // namespace
}  // namespace razud::database::test

namespace razud::database::test {
namespace {

// A host that refuses a call may answer with its status area alone: the call completes with the
// host's condition and leaves the caller's data arguments as they were. The same short reply
// with condition 0 is malformed.
TEST_F(DatabaseTest, RefusalsWithoutDataCompleteWithTheHostsCondition) {
  int16_t openMode = 1;
  char b[] = "  SALES;";
  fixture_.queue(ReplyBuilder().condition(-21).reply());
  EXPECT_EQ(ra_OpenDB(&link_, b, "WRONG;", &openMode, status_), 0u);
  EXPECT_EQ(status_[0], -21);
  EXPECT_EQ(std::string(b), "  SALES;");

  fixture_.queue(ReplyBuilder().condition(0).reply());
  EXPECT_EQ(ra_OpenDB(&link_, b, "RIGHT;", &openMode, status_), 23u);  // reply longer or shorter than the call can take
  EXPECT_EQ(std::string(b), "  SALES;");
}

TEST_F(DatabaseTest, BeginFillsTheSlotOfABaseListButNeverABaseArgument) {
  const uint16_t noText = 0;
  int16_t single = 1, several = 3;
  char argument[] = "\x05\x00SALES;";
  fixture_.queue(ReplyBuilder().condition(0).data("TXID").reply());
  EXPECT_EQ(ra_BeginDBTrans(&link_, argument, &noText, "", &single, status_, ""), 0u);
  EXPECT_EQ(std::string(argument, 8), "\x05\x00SALES;"_b);

  char list[16] = {0, 0, 0, 0, 1, 0, 5, 0};
  fixture_.queue(ReplyBuilder().condition(0).data("TXID").reply());
  EXPECT_EQ(ra_BeginDBTrans(&link_, list, &noText, "", &several, status_, ""), 0u);
  EXPECT_EQ(std::string(list, 4), "TXID");

  char untouched[16] = {0, 0, 0, 0, 1, 0, 5, 0};
  fixture_.queue(ReplyBuilder().condition(0).reply());
  EXPECT_EQ(ra_BeginDBTrans(&link_, untouched, &noText, "", &several, status_, ""), 0u);
  EXPECT_EQ(std::string(untouched, 4), std::string(4, '\0'));
}

}  // namespace
}  // namespace razud::database::test

namespace razud::database::test {
namespace {

// A refusal that carries some data but less than it announces is as malformed as a success
// that does: 23, and what the reply did hold is stored as far as it goes.
TEST_F(DatabaseTest, RefusalsWithTruncatedDataAreMalformed) {
  uint8_t buffer[80];
  std::memset(buffer, '.', sizeof buffer);
  uint16_t count = 9, argLength = 0;
  int16_t hostWord = 0;
  fixture_.queue(ReplyBuilder().condition(15).lengthWord(20).u32(3).filler(20, 'a').reply());
  EXPECT_EQ(ra_GetDBSet(&link_, base, "S;", &four, &hostWord, &count, status_, "@;", buffer, &argLength, "",
                        "", nullptr),
            23u);
  EXPECT_EQ(status_[0], 15);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(buffer[0], '.');

  char b[] = "  SALES;";
  fixture_.queue(ReplyBuilder().condition(-21).data("\x07"_b).reply());
  EXPECT_EQ(ra_OpenDB(&link_, b, "PW;", &one, status_), 23u);
  EXPECT_EQ(std::string(b), "  SALES;");
}

// The host's file name and the log name follow the same rule: a refusal answered with the status
// area alone leaves the caller's buffer as it was; a success without the name is malformed.
TEST_F(DatabaseTest, NamesMissingFromTheReplyFollowTheRefusalRule) {
  const int16_t mode = 0;
  char asked[16] = ";OLD";
  fixture_.queue(ReplyBuilder().condition(3).reply());
  EXPECT_EQ(ra_OutputTVNKey(&link_, base, &mode, status_, asked, "S;"), 0u);
  EXPECT_EQ(status_[0], 3);
  EXPECT_EQ(std::string(asked), ";OLD");

  fixture_.queue(ReplyBuilder().condition(0).reply());
  EXPECT_EQ(ra_OutputTVNKey(&link_, base, &mode, status_, asked, "S;"), 23u);
  EXPECT_EQ(std::string(asked), ";OLD");

  char name[8] = "OLD";
  fixture_.queue(ReplyBuilder().condition(0).reply());
  EXPECT_EQ(ra_OpenTransLog(&link_, base, &one, status_, name), 23u);
  EXPECT_EQ(std::string(name), "OLD");
}

}  // namespace
}  // namespace razud::database::test
