// Every relational request, byte for byte as the host receives it: the prefix, the field count
// and length slots, the filler, text, counted and absent fields and the raw option texts.
#include <functional>

#include "tests/relational/relational_fixture.h"

namespace razud::relational::test {
namespace {

// The call under test receives this buffer for its output, and the layout tests never look at its
// contents, so the cases can share it. Assertions are made on the request alone.
uint8_t out[70000];
// These are passed by address, and count16 and count32 are also inputs whose value goes into the
// request. A case that sends a count therefore assigns it just before its call and does not rely
// on what an earlier call left there.
uint16_t stored16, char16, count16;
int32_t count32, handle32;
// Nine distinct digits show how many record bytes were sent. The insert and update cases first
// script a reply with two 16-bit lengths, for example 6 and 9: insert then sends "123456", and
// with option "C" it sends all nine digits.
const std::string record9 = "123456789";
const std::string descriptor(220, 'd');
// The entry is 36 bytes long: 6 letters and 26 spaces make 32, followed by four more characters.
// The requests built from it carry the first 32 bytes without a NUL, so the tail must not show up
// in them.
const std::string tableEntry = "ORDERS" + std::string(26, ' ') + "DY  ";

// The calls take the local handles, while the expected bytes mostly hold the server ids, so a
// request that sent a handle unchanged would fail the comparison.
struct Handles {
  int32_t connection;  // server id 77
  int32_t cursor;      // server id 5
  const char* dataSources;
};

// A case passes when its call returns 0 and the last request has this code and exactly these
// bytes. The call must therefore make the checked request last, and each earlier request that
// needs a particular answer must have its reply listed in order.
struct LayoutCase {
  const char* name;
  std::vector<QeReply> before;  // replies to requests the call makes ahead of the one checked
  std::function<uint32_t(Handles, RzQeStatus*)> call;
  uint16_t wireCode;
  std::string bytes;  // the whole request block
};

// The block has a fixed part of 2180 bytes followed by the values. Two code lists of 255 four-byte
// slots start at 12 and 1032 (12 + 1020 = 1032, 1032 + 1020 = 2052), and 128 bytes for the options
// run from 2052 to 2180. Unused slots stay zero.
std::string infoRequest() {
  std::string r = zeros(2180);
  auto put = [&](size_t at, const std::string& s) { r.replace(at, s.size(), s); };
  put(0, le32(kServerConnection));
  // The counts leave out the zero that ends each of the caller's lists: 405 and 109 give 2, and
  // the single code 7 gives 1.
  put(4, le32(2));
  put(8, le32(1));
  put(12, le32(405) + le32(109));
  put(1032, le32(7));
  // The caller passes "OPT;x". The semicolon and what follows it are dropped here, unlike in the
  // disconnect request, which keeps its semicolon.
  put(2052, "OPT");
  return r + "\x01\x02\x03\x04"_b + std::string(255, 'v');
}

// Most requests with length slots share one shape: the ids and numbers, a 16-bit field count, one
// 16-bit length per field, zero filler up to a multiple of four, then the fields. Select has 4 + 2
// + 4 * 2 = 14 bytes and gets two filler bytes; qualify has 4 + 2 + 5 * 2 = 16 and gets none. A
// text's length includes its NUL, so "ORDERS" counts 7, while counted data such as a command has
// no NUL. An absent field has length 0 and no bytes.
std::vector<LayoutCase> layoutCases() {
  return {
      {"ConnectSendsFileSpecAccessUserAndUnscrambledPassword", {},
       [](Handles h, RzQeStatus* s) { return qeconnect(h.dataSources, "REMOTEENVO=WRITE", s, "bob;x", "", &handle32); },
       4010, "\x04\x00\x08\x00\x0b\x00\x04\x00\x03\x00\x00\x00"_b "SALESDB\0READ WRITE\0bob\0AB\0"_b},
      {"DisconnectSendsTheRawOptionsThroughTheirSemicolon", {},
       [](Handles h, RzQeStatus* s) { return qedisconnect(h.connection, "BYE;X", s); },
       4030, le32(kServerConnection) + "BYE;"},
      {"OpenCursorSendsTheOptionsWithTheirNul", {},
       [](Handles h, RzQeStatus* s) { return qeopencursor(h.connection, "IABASEID", s, &handle32); },
       4100, le32(kServerConnection) + "IABASEID\0"_b},
      {"CloseCursor", {},
       [](Handles h, RzQeStatus* s) { return qeclosecursor(h.cursor, "x;y", s); },
       4000, le32(5) + "x;"},
      {"FetchSendsCursorIdNumberAndOptions", {},
       [](Handles h, RzQeStatus* s) { return qefetch(h.cursor, "NEXT", s, 10, out); },
       4060, le32(5) + le32(10) + "NEXT\0"_b},
      {"FetchWithoutOptionsSendsThePrefixAlone", {},
       [](Handles h, RzQeStatus* s) { return qefetch(h.cursor, nullptr, s, 1, out); },
       4060, le32(5) + le32(1)},
      {"FetchKeys", {},
       [](Handles h, RzQeStatus* s) { return qefetchkeys(h.cursor, "R;", s, 3, out); },
       4070, le32(5) + le32(3) + "R;"},
      {"CommandNullTermSendsTheWholeTextWithoutItsNul", {},
       [](Handles h, RzQeStatus* s) { return qecommand(h.connection, "NULL", s, nullptr, "SELECT X", 0, out, 10); },
       4005, le32(kServerConnection) + le16(3) + le16(5) + le16(1) + le16(8) + "NULL\0\0SELECT X"_b},
      {"CommandSemiTermSendsTheTextBeforeItsSemicolon", {},
       [](Handles h, RzQeStatus* s) { return qecommand(h.connection, "SEMITERM", s, nullptr, "A;B", 0, out, 10); },
       4005, le32(kServerConnection) + le16(3) + le16(9) + le16(1) + le16(1) + "SEMITERM\0\0A"_b},
      {"CommandOptionsBeforeARejectedWordStillCount", {},
       [](Handles h, RzQeStatus* s) { return qecommand(h.connection, "NULL BOGUS", s, nullptr, "AB", 0, out, 10); },
       4005, le32(kServerConnection) + le16(3) + le16(11) + le16(1) + le16(2) + "NULL BOGUS\0\0AB"_b},
      {"CommandSendsCommandLengthBytes", {},
       [](Handles h, RzQeStatus* s) { return qecommand(h.connection, "", s, nullptr, "ABCDEF", 3, out, 10); },
       4005, le32(kServerConnection) + le16(3) + le16(1) + le16(1) + le16(3) + "\0\0ABC"_b},
      {"CommandOfLengthZeroIsSentAsATextField", {},
       [](Handles h, RzQeStatus* s) { return qecommand(h.connection, "NULLTERM", s, nullptr, "", 0, out, 10); },
       4005, le32(kServerConnection) + le16(3) + le16(9) + le16(1) + le16(1) + "NULLTERM\0\0\0"_b},
      {"SelectCutsTextsAtTheirSemicolon", {},
       [](Handles h, RzQeStatus* s) { return qeselect(h.cursor, "", s, "ORDERS", "*", "QTY > 5;junk"); },
       4120, le32(5) + le16(4) + le16(1) + le16(7) + le16(2) + le16(8) + zeros(2) + "\0ORDERS\0*\0QTY > 5\0"_b},
      {"QualifyNeedsNoFiller", {},
       [](Handles h, RzQeStatus* s) { return qequalify(h.cursor, "DOMAIN", s, ";", "CUSTOMERS", "NAME", "SMITH"); },
       4110, le32(5) + le16(5) + le16(7) + le16(1) + le16(10) + le16(5) + le16(6) + "DOMAIN\0\0CUSTOMERS\0NAME\0SMITH\0"_b},
      {"JoinSendsANullTextAsAnAbsentField", {},
       [](Handles h, RzQeStatus* s) { return qejoin(h.cursor, "", s, "A", "B", "C", "D", nullptr); },
       4090, le32(5) + le16(6) + le16(1) + le16(2) + le16(2) + le16(2) + le16(2) + le16(0) + zeros(2) + "\0A\0B\0C\0D\0"_b},
      {"List", {},
       [](Handles h, RzQeStatus* s) { return qelist(h.cursor, "", s, "CUSTOMERS", "NAME", "SM", 20, out); },
       4200, le32(5) + le32(20) + le16(4) + le16(1) + le16(10) + le16(5) + le16(3) + zeros(2) + "\0CUSTOMERS\0NAME\0SM\0"_b},
      {"Form", {},
       [](Handles h, RzQeStatus* s) { return qeform(h.cursor, "", s, "F1", "F2", 3, out); },
       4220, le32(5) + le32(3) + le16(3) + le16(1) + le16(3) + le16(3) + "\0F1\0F2\0"_b},
      {"Describe", {},
       [](Handles h, RzQeStatus* s) { return qedescribe(h.cursor, "X", s, 2, out); },
       4270, le32(5) + le32(2) + le16(1) + le16(2) + "X\0"_b},
      {"BindSendsCountDescriptorsFirst", {},
       [](Handles h, RzQeStatus* s) {
         // qebind takes a writable pointer, so the constant descriptor is copied into a buffer
         // that outlives the call. The copy is renewed on each run, so the expected 220 bytes hold
         // even if the buffer was changed before.
         static std::string d;
         d = descriptor;
         return qebind(h.cursor, "", s, 1, d.data());
       },
       4260, le32(5) + le32(1) + le16(2) + le16(220) + le16(1) + zeros(2) + descriptor + "\0"_b},
      {"AssignValuesSendsRowLengthTimesCount", {QeReply().rowLength(3)},
       [](Handles h, RzQeStatus* s) {
         // The select uses up the scripted reply and gives the cursor a row length of 3. Without
         // it the next call would be refused with 17043. Two rows of 3 bytes then send "abcdef",
         // and the last two of the eight bytes given stay behind.
         qeselect(h.cursor, "", s, "T", "A,B", "");
         return qeassignvalues(h.cursor, "", s, "P", 2, "abcdefgh");
       },
       4230, le32(5) + le32(2) + le16(3) + le16(1) + le16(2) + le16(6) + "\0P\0abcdef"_b},
      {"VersionSendsNumberOptionsAndAnEmptyText", {},
       [](Handles h, RzQeStatus* s) { return qeversion(h.connection, "", s, "SERVER", 4, out); },
       4250, le32(kServerConnection) + le32(4) + le16(2) + le16(1) + le16(1) + zeros(2) + "\0\0"_b},
      {"Begin", {},
       [](Handles h, RzQeStatus* s) { return static_cast<uint32_t>(qebegin(h.connection, "B", s)); },
       4340, le32(kServerConnection) + le16(1) + le16(2) + "B\0"_b},
      {"Commit", {},
       [](Handles h, RzQeStatus* s) { return static_cast<uint32_t>(qecommit(h.connection, "", s)); },
       4370, le32(kServerConnection) + le16(1) + le16(1) + "\0"_b},
      {"RecordLengths", {QeReply().data(le16(1) + le16(2))},
       [](Handles h, RzQeStatus* s) {
         // Two fields give a header of 4 + 2 + 2 * 2 = 10 bytes, so two filler bytes precede the
         // texts. The scripted reply supplies the two 16-bit numbers this call waits for; what it
         // stores from them is not checked here.
         return static_cast<uint32_t>(qe_CalcByteLengths(h.connection, s, "ORDERS", "QTY,PRICE", &stored16, &char16));
       },
       4280, le32(kServerConnection) + le16(2) + le16(7) + le16(10) + zeros(2) + "ORDERS\0QTY,PRICE\0"_b},
      {"InsertSendsTheStoredLength", {QeReply().data(le16(6) + le16(9))},
       [](Handles h, RzQeStatus* s) { return qeinsert(h.connection, "", s, "ORDERS", "@", record9.data()); },
       4080, le32(kServerConnection) + le16(4) + le16(6) + le16(1) + le16(7) + le16(2) + zeros(2) + "123456\0ORDERS\0@\0"_b},
      {"InsertWithCharSendsTheCharacterLength", {QeReply().data(le16(6) + le16(9))},
       [](Handles h, RzQeStatus* s) { return qeinsert(h.connection, "C", s, "ORDERS", "@", record9.data()); },
       4080, le32(kServerConnection) + le16(4) + le16(9) + le16(2) + le16(7) + le16(2) + zeros(2) + "123456789C\0ORDERS\0@\0"_b},
      {"UpdateSendsTheCursorId", {QeReply().data(le16(4) + le16(9))},
       [](Handles h, RzQeStatus* s) { return qeupdate(h.cursor, "", s, "ORDERS", "QTY", record9.data()); },
       4130, le32(5) + le16(4) + le16(4) + le16(1) + le16(7) + le16(4) + zeros(2) + "1234\0ORDERS\0QTY\0"_b},
      {"UpdateWhere", {QeReply().data(le16(2) + le16(9))},
       [](Handles h, RzQeStatus* s) {
         // The first length in the scripted reply is 2, so "12" is sent out of the nine digits.
         // Five fields end the header at 16 bytes, which needs no filler.
         return static_cast<uint32_t>(qeupdatewhere(h.cursor, "", s, "T", "L", "C", record9.data()));
       },
       4134, le32(5) + le16(5) + le16(2) + le16(1) + le16(2) + le16(2) + le16(2) + "12\0T\0L\0C\0"_b},
      {"Delete", {},
       [](Handles h, RzQeStatus* s) { return qedelete(h.cursor, "", s, "ORDERS"); },
       4020, le32(5) + le16(2) + le16(1) + le16(7) + zeros(2) + "\0ORDERS\0"_b},
      {"DeleteWhere", {},
       [](Handles h, RzQeStatus* s) { return qedeletewhere(h.cursor, "", s, "ORDERS", "QTY=0"); },
       4025, le32(5) + le16(3) + le16(1) + le16(7) + le16(6) + "\0ORDERS\0QTY=0\0"_b},
      {"ExportSendsItsFifthArgumentAndNotItsFourth", {},
       [](Handles h, RzQeStatus* s) { return qeexport(h.cursor, "TVNID", s, const_cast<char*>("unused"), "FILE1"); },
       4050, le32(5) + le16(3) + le16(6) + le16(1) + le16(6) + "TVNID\0\0FILE1\0"_b},
      {"ExternalSendsBufferSizeAndCountedData", {},
       [](Handles h, RzQeStatus* s) { return qeexternal(h.connection, "", s, nullptr, "ECHO", "", "xyz", 3, out, 16); },
       4055, le32(kServerConnection) + le32(16) + le16(5) + le16(1) + le16(1) + le16(5) + le16(1) + le16(3) +
                 "\0\0ECHO\0\0xyz"_b},
      {"ExternalDataOfLengthZeroIsATextField", {},
       [](Handles h, RzQeStatus* s) { return qeexternal(h.connection, "", s, nullptr, "E", "", "ab;c", 0, out, 16); },
       4055, le32(kServerConnection) + le32(16) + le16(5) + le16(1) + le16(1) + le16(2) + le16(1) + le16(3) +
                 "\0\0E\0\0ab\0"_b},
      {"GetInfoLaysOutCodesOptionsAndValues", {},
       [](Handles h, RzQeStatus* s) {
         // Both code lists end with a zero. Being static, the arrays and the value string stay
         // valid for as long as the captureless lambda can be called.
         static const int32_t codes[] = {405, 109, 0};
         static const int32_t codes2[] = {7, 0};
         // The values lie back to back in the order of the codes: 4 bytes for 405, then 255 for
         // 109. The request repeats these 259 bytes unchanged behind the fixed part.
         static std::string values = "\x01\x02\x03\x04"_b + std::string(255, 'v');
         return qegetinfo(h.connection, "OPT;x", s, codes, values.data(), codes2, out);
       },
       4240, infoRequest()},
      {"ErrorSendsTheWholeStatusBlock", {},
       [](Handles h, RzQeStatus* s) {
         // The status block itself is the start of this request, so every byte of it must be
         // known. The expected text has 4 + 16 + 4 + 68 = 92 bytes of it, then one field count,
         // one length and "EN".
         std::memset(s, 0, sizeof *s);
         s->code = 4711;
         // The handle goes out as it is inside the block. The expected number is therefore 1, the
         // local handle, and not the server id used in the other connection requests.
         s->connection = h.connection;
         static char text[256];
         qeerror(s, "EN", text);
         // The result of qeerror is not checked; the zero only satisfies the common check that a
         // call returned 0.
         return 0u;
       },
       4040, le32(4711) + zeros(16) + le32(1) + zeros(68) + le16(1) + le16(3) + "EN\0"_b},
      {"Tables", {QeReply().data(le16(0))},
       [](Handles h, RzQeStatus* s) {
         // The count is sent by value, and it stands before the 0 in the request although the call
         // takes it after the 0.
         count16 = 256;
         return static_cast<uint32_t>(qe_GetTables(h.connection, 3, s, 0, &count16, out));
       },
       4300, le32(kServerConnection) + le16(3) + le16(256) + le16(0)},
      {"TableColumns", {QeReply().data(le16(0))},
       [](Handles h, RzQeStatus* s) {
         // Here the count and the 0 come after the field count and the length 32, and directly
         // before the 32 bytes of the table entry.
         count16 = 256;
         return static_cast<uint32_t>(qe_GetTableColumns(h.connection, 3, s, tableEntry.data(), 0, &count16, out));
       },
       4310, le32(kServerConnection) + le16(3) + le16(1) + le16(32) + le16(256) + le16(0) + tableEntry.substr(0, 32)},
      {"DomainKeys", {QeReply().data(le16(0))},
       [](Handles h, RzQeStatus* s) {
         // This has the shape of the column request without the trailing 0, so the table entry
         // follows the count at once.
         count16 = 256;
         return static_cast<uint32_t>(qe_GetDomainKeys(h.connection, 3, s, tableEntry.data(), &count16, out));
       },
       4290, le32(kServerConnection) + le16(3) + le16(1) + le16(32) + le16(256) + tableEntry.substr(0, 32)},
      {"PagedFetchSendsTheSortedFile", {},
       [](Handles h, RzQeStatus* s) {
         // The call gets only a cursor, yet the request begins with two ids, the connection's 77
         // and the cursor's 5. The two 32-bit numbers, 10 and this count, follow the length slots.
         // Of "SORTEDFILE=SF1" only the value is sent, as "SF1" with its NUL, so its length is 4.
         count32 = 50;
         return static_cast<uint32_t>(qe_GetDBSetTVN(h.cursor, "ORDERS", "SORTEDFILE=SF1", 10, &count32, s, "@", out));
       },
       4320, le32(kServerConnection) + le32(5) + le16(3) + le16(7) + le16(2) + le16(4) + le32(10) + le32(50) +
                 "ORDERS\0@\0SF1\0"_b},
      {"PagedFetchWithoutSortedFileSendsAnEmptyText", {},
       [](Handles h, RzQeStatus* s) {
         // The options name no sorted file, so the third field is an empty text of length 1 and
         // not an absent field of length 0. "A;" is cut at its semicolon and sent as "A" with a
         // NUL.
         count32 = 2;
         return static_cast<uint32_t>(qe_GetDBSetTVN(h.cursor, "T", "RAW", 0, &count32, s, "A;", out));
       },
       4320, le32(kServerConnection) + le32(5) + le16(3) + le16(2) + le16(2) + le16(1) + le32(0) + le32(2) + "T\0A\0\0"_b},
      {"RecordByKey", {},
       [](Handles h, RzQeStatus* s) {
         // The request does not keep the argument order: "@" is the fourth text argument's
         // neighbour in the call but goes out second, ahead of "CUSTNO". The header of 4 + 4 + 2 +
         // 4 * 2 = 18 bytes takes two filler bytes.
         return static_cast<uint32_t>(qe_GetDBRec(h.cursor, "CUSTOMERS", "CUSTNO", s, "@", "C0001", out));
       },
       4330, le32(kServerConnection) + le32(5) + le16(4) + le16(10) + le16(2) + le16(7) + le16(6) + zeros(2) +
                 "CUSTOMERS\0@\0CUSTNO\0C0001\0"_b},
  };
}

class RequestLayout : public RelationalTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RequestLayout, IsByteExact) {
  const LayoutCase& c = GetParam();
  // The cursor is opened on the connection, so its handle can be filled in only after this line.
  Handles h{connect(), 0, dq_.c_str()};
  h.cursor = openCursor(h.connection);
  // Replies are scripted after connecting and opening the cursor, so those requests cannot use
  // them up before the call under test runs.
  for (const QeReply& r : c.before) script(r);
  RzQeStatus status{};
  EXPECT_EQ(0u, c.call(h, &status));
  EXPECT_EQ(c.wireCode, lastWireCode());
  std::string sent = lastRequest();
  // Comparing the sizes first gives a plain number when a field is missing or too long, which is
  // easier to read than the difference of two binary strings.
  EXPECT_EQ(c.bytes.size(), sent.size());
  EXPECT_EQ(c.bytes, sent);
}

// The case name becomes part of the test name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Relational, RequestLayout, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits of a request: the whole block and every length slot hold at most 65,535 bytes.
TEST_F(RelationalTest, RequestAtTheLimitIsSentAndOneByteMoreIsRefusedBeforeSending) {
  int32_t c = connect();
  // The text is longer than a 16-bit length can express, so it serves both the limit on the whole
  // block and the limit on a single slot.
  static std::string command(70000, 'c');
  // 4 prefix, 2 count, 6 slots, 1 + 1 for two empty texts: 14 bytes before the command.
  EXPECT_EQ(0u, qecommand(c, "", &status_, nullptr, command.c_str(), 65535 - 14, out, 10));
  EXPECT_EQ(65535u, lastRequest().size());
  size_t before = requestCount();
  // One more command byte makes 14 + 65522 = 65536, the first size that is refused.
  EXPECT_EQ(17006u, qecommand(c, "", &status_, nullptr, command.c_str(), 65535 - 13, out, 10));
  EXPECT_EQ(before, requestCount());

  int32_t k = openCursor(c);
  // Opening the cursor sent a request of its own, so the count is taken again before the next
  // refusal.
  before = requestCount();
  // This time a single text breaks the limit: 70,000 characters and the NUL do not fit a 16-bit
  // length.
  EXPECT_EQ(17006u, qeselect(k, "", &status_, command.c_str(), "*", ""));
  EXPECT_EQ(before, requestCount());
  // The link is not left locked.
  EXPECT_EQ(0u, qeselect(k, "", &status_, "T", "*", ""));
}

TEST_F(RelationalTest, AssignValuesNeedsARowLengthAndALengthSlotThatHoldsTheRows) {
  int32_t c = connect();
  int32_t k = openCursor(c);
  size_t before = requestCount();
  // No select has run on this cursor, so there is no row length to multiply by the count.
  EXPECT_EQ(17043u, qeassignvalues(k, "", &status_, "P", 1, "x"));
  // The select's reply sets the row length to 1000, so the number of rows alone decides whether
  // the data fits.
  script(QeReply().rowLength(1000));
  qeselect(k, "", &status_, "T", "*", "");
  before = requestCount();
  static std::string rows(70000, 'r');
  // 66 * 1000 = 66,000 is above 65,535. A count of -1 is refused with the same code, before a
  // negative product could be used as a length.
  EXPECT_EQ(17006u, qeassignvalues(k, "", &status_, "P", 66, rows.data()));
  EXPECT_EQ(17006u, qeassignvalues(k, "", &status_, "P", -1, rows.data()));
  EXPECT_EQ(before, requestCount());
  // 65 * 1000 = 65,000 fits its slot, and with 8 bytes of prefix, 2 of count, 6 of slots and 3 for
  // the two texts the block is 65,019 bytes, also within the limit.
  EXPECT_EQ(0u, qeassignvalues(k, "", &status_, "P", 65, rows.data()));
}

TEST_F(RelationalTest, CommandWithoutLengthOrTerminationOptionFailsBeforeLookingUpTheConnection) {
  // Handle 99 does not exist. Length 0 without a termination option gives 17043, so that check
  // comes first; with length 1 the call gets past it and reports the handle as 17302.
  EXPECT_EQ(17043u, qecommand(99, "", &status_, nullptr, "X", 0, out, 10));
  EXPECT_EQ(17302u, qecommand(99, "", &status_, nullptr, "X", 1, out, 10));
  // SEMITERM without a ';' ends at the text's end.
  int32_t c = connect();
  // The short form "SEMI" is enough to select termination at a semicolon, and it is sent as the
  // caller wrote it.
  EXPECT_EQ(0u, qecommand(c, "SEMI", &status_, nullptr, "ABC", 0, out, 10));
  EXPECT_EQ(le32(kServerConnection) + le16(3) + le16(5) + le16(1) + le16(3) + "SEMI\0\0ABC"_b,
            lastRequest());
}

TEST_F(RelationalTest, GetInfoRefusesLongListsUnknownCodesAndLongOptions) {
  int32_t c = connect();
  // 256 codes are one more than the 255 slots of a list. The limit holds for the second list as
  // well, which is why the same vector is passed there too.
  std::vector<int32_t> many(256, 405);
  many.push_back(0);
  std::vector<uint8_t> values(256 * 4);
  int32_t unknown[] = {405, 999, 0};
  int32_t one[] = {405, 0};
  // The options area is 128 bytes, so 128 characters would leave no room for a NUL. With one
  // character less the call succeeds.
  std::string longOptions(128, 'o');
  size_t before = requestCount();
  EXPECT_EQ(17011u, qegetinfo(c, "", &status_, many.data(), values.data(), nullptr, out));
  EXPECT_EQ(17011u, qegetinfo(c, "", &status_, one, values.data(), many.data(), out));
  EXPECT_EQ(17011u, qegetinfo(c, "", &status_, unknown, values.data(), nullptr, out));
  EXPECT_EQ(17011u, qegetinfo(c, longOptions.c_str(), &status_, one, values.data(), nullptr, out));
  EXPECT_EQ(before, requestCount());
  // Writing the zero one place earlier ends the list after 255 codes without building another
  // vector.
  many[255] = 0;  // 255 codes fit
  EXPECT_EQ(0u, qegetinfo(c, longOptions.substr(1).c_str(), &status_, many.data(), values.data(), nullptr, out));
  // Each code 405 brings a 4-byte value, so the block is 2180 + 1020 = 3200 bytes.
  EXPECT_EQ(2180u + 255 * 4, lastRequest().size());
}

TEST_F(RelationalTest, GetInfoReversesIntegerValuesForAServerOfTheOtherByteOrder) {
  int32_t c = connect();
  // Handles start at 1 and the table at 0, hence the subtraction. The link entry is changed after
  // connecting, so the handshake itself runs normally.
  core::LinkEntry* link = core::linkEntry(connectionTable()[static_cast<size_t>(c - 1)].link.index);
  // With these two bytes at 0 and 1 the link counts as one to a server of the other byte order.
  link->serverStatus[0] = 0;
  link->serverStatus[1] = 1;
  int32_t codes[] = {405, 102, 0};
  // Code 405 takes the first 4 bytes as an integer, which is reversed to 04 03 02 01. Code 102
  // takes 32 bytes of text, which must keep their order.
  std::string values = "\x01\x02\x03\x04"_b + std::string(32, 'n');
  EXPECT_EQ(0u, qegetinfo(c, "", &status_, codes, values.data(), nullptr, out));
  EXPECT_EQ("\x04\x03\x02\x01"_b + std::string(32, 'n'), lastRequest().substr(2180));

  // Code 1102 answers locally: 1, the orders differ.
  int32_t order[] = {1102, 0};
  // Starting from 7 proves that the call wrote the 1, and the unchanged request count proves that
  // it needed no server.
  uint32_t flag = 7;
  size_t before = requestCount();
  EXPECT_EQ(0u, qegetinfo(c, "", &status_, order, nullptr, nullptr, &flag));
  EXPECT_EQ(1u, flag);
  EXPECT_EQ(4, status_.dataLength);
  EXPECT_EQ(before, requestCount());
}

}  // namespace
}  // namespace razud::relational::test
