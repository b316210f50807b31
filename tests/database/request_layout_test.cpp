// Every database request, byte for byte as the host receives it, and the reply limits the calls
// hand to the exchange.
#include <functional>

#include "tests/database/database_fixture.h"

namespace razud::database::test {
namespace {

// The length of bytes decides how much of the request is compared from offset on, so a NUL or
// blank that matters must be part of the string. Bytes that no field covers are checked through
// the total length only.
struct Field {
  size_t offset;
  std::string bytes;
};

// One call with the request it must produce. The length is exact, so a stray trailing byte fails a
// case even when its fields match.
struct LayoutCase {
  const char* name;
  std::function<RzStatus(RzLink*, int16_t*)> call;
  uint16_t wireCode;
  size_t length;
  std::vector<Field> fields;
};

// Calls that only read the base get this array itself. A call that writes into its base must get a
// copy from fresh, or the later cases would no longer send the leading blanks that base120
// expects.
char base[] = "  SALES;";
// A fresh copy of a base argument for the calls that write into it (open, begin).
char* fresh(const std::string& text) {
  // Eight buffers are used in turn, so a returned pointer keeps its text until the eighth call
  // after it. A text may hold at most 159 bytes plus the NUL; the longest one here, longName, has
  // 133.
  static char copies[8][160];
  static int next = 0;
  char* p = copies[next++ % 8];
  // Copying by size rather than up to a NUL matters for list3, whose first bytes are zeros.
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return p;
}
// The calls take modes by address, so these need storage that outlives the lambdas using them.
// Cases share them, and a changed value would alter the requests of later cases.
int16_t one = 1, two = 2, three = 3, four = 4, mode20 = 20, mode101 = 101, mode105 = 105,
        mode104 = 104, mode202 = 202, mode1101 = 1101, zero = 0;
// Larger than the 65,535 bytes a reply can have, so one buffer serves all the calls that return
// data.
uint8_t out[70000];
uint16_t count16;
int16_t countS16;
uint32_t numbers[64];
// The eight bytes of the base and 120 blanks fill the 128-byte field that opens most requests,
// which is why the next field is so often at offset 128.
const std::string base120 = "  SALES;" + blanks(120);
// Declared const, so calls that receive it through a const_cast may only read it.
const std::string arg4 = "\x01\x02\x03\x04"_b;

// Stores a value and hands back the pointer, so a count can be set inside an argument list. T is
// deduced from both arguments, so the value needs the exact type of the target, as in uint16_t{5};
// a plain 5 would not compile.
template <typename T>
T* set(T* p, T v) {
  *p = v;
  return p;
}
// Gives a length an address for the length of a call. Slots rotate because one call may need two
// lengths at once, as ra_LogTransEvent does; a ninth request reuses the first slot.
uint16_t* len(uint16_t v) {
  static uint16_t slots[8];
  static int next = 0;
  uint16_t* p = &slots[next++ % 8];
  *p = v;
  return p;
}

// A base list: 4-byte slot, word n, then 2n bytes.
std::string baseList(const std::string& slot, uint16_t n, const std::string& entries) {
  // Nothing checks n against entries, so the caller must pass exactly 2n bytes.
  return slot + le16(n) + entries;
}

// The strings are static so that the lambdas can use them without capturing and still find them
// alive after this function has returned. The expected fields are computed while the table is
// built, before any call runs.
std::vector<LayoutCase> layoutCases() {
  static std::string longName = "  " + std::string(130, 'N') + ";";
  static std::string qeBase = "  sales db;x";
  // Sixteen raw bytes, then a name. The text after the semicolon must not reach the request.
  static std::string rec20 = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"_b + "ORDERS;xyz";
  // A 16-byte name, the count 3 and three 4-byte values make 16 + 4 + 12 = 32 bytes. The
  // value-list cases expect all 32, giving 130 + 32 = 162, although they pass a length of 2.
  static std::string lockQualifier = "CUSTOMERS;      "_b + le32(3) + le32(10) + le32(20) + le32(30);
  // With an empty slot, the first eight bytes are expected on the wire: slot, count and first
  // entry, then blanks up to 128. Begin works on a fresh copy, so the slot is still zero when the
  // end case reads this string.
  static std::string list3 = baseList(std::string(4, '\0'), 2, "\x01\x00\x02\x00"_b);
  // With a filled slot, only its four bytes are expected, followed by 124 blanks; the count and
  // the entries are left out.
  static std::string slotFilled = "\x01\x02\x03\x04"_b + le16(2) + "\x01\x00\x02\x00"_b;
  static std::string longLog(200, 'x');
  // The first 16 bytes are the table and the column follows. Its 21 bytes up to the semicolon are
  // padded to 32, and the trailing xx is dropped.
  static std::string outMode101 = "CUSTOMERS       NAME;xx";
  // Lengths add up from the fields. Open has 128 bytes of base, 8 of password and 2 of mode, 138
  // in all. Its password is cut at eight bytes or ended at a blank, so "AB CD" goes out as AB and
  // six blanks. An overlong base loses its tail and never runs into the password at 128.
  return {
      {"OpenSendsBaseThenPasswordThenMode",
       [](RzLink* l, int16_t* s) { return ra_OpenDB(l, fresh(base), "SECRET;", &one, s); }, 1170, 138,
       {{0, base120}, {128, "SECRET; "}, {136, le16(1)}}},
      {"OpenCutsATenLetterPasswordToEight",
       [](RzLink* l, int16_t* s) { return ra_OpenDB(l, fresh(base), "ABCDEFGHIJ", &one, s); }, 1170, 138,
       {{128, "ABCDEFGH"}}},
      {"OpenPasswordEndsAfterItsBlank",
       [](RzLink* l, int16_t* s) { return ra_OpenDB(l, fresh(base), "AB CD", &one, s); }, 1170, 138,
       {{128, "AB      "}}},
      {"OpenCutsALongNameAndKeepsThePasswordField",
       [](RzLink* l, int16_t* s) { return ra_OpenDB(l, fresh(longName), "PW;", &one, s); }, 1170, 138,
       {{2, std::string(126, 'N')}, {128, "PW;     "}}},
      {"OpenWithQeSendsTheWholeName",
       [](RzLink* l, int16_t* s) { return ra_OpenDBx(l, fresh(qeBase), "PW", &one, s, "QE"); }, 1170, 138,
       {{0, "  sales db;x" + blanks(116)}}},
      {"OpenWithoutQeStopsTheNameAtItsBlank",
       [](RzLink* l, int16_t* s) { return ra_OpenDB(l, fresh(qeBase), "PW", &one, s); }, 1170, 138,
       {{0, "  sales " + blanks(120)}}},
      {"Close",
       [](RzLink* l, int16_t* s) { return ra_CloseDB(l, base, "ORDERS;", &two, s); }, 1020, 162,
       {{0, base120}, {128, "ORDERS;" + blanks(25)}, {160, le16(2)}}},
      {"FindWithAsciiKeySendsTheTextAndItsNul",
       [](RzLink* l, int16_t* s) {
         char arg[] = "SMITH";
         // With ASCIIKEY the caller's length of 99 must be ignored: five letters and the NUL give
         // 6, so the request ends at 198 + 6 = 204. The word at 162 is 1 here and 0 for a plain
         // key.
         return ra_FindDBSetx(l, base, "CUSTOMERS;", &one, s, "NAME;", len(99), arg, "ASCIIKEY");
       },
       1040, 204,
       {{0, base120}, {128, "CUSTOMERS;" + blanks(22)}, {160, le16(1)}, {162, le16(1)},
        {164, le16(6)}, {166, "NAME;" + blanks(27)}, {198, "SMITH\0"_b}}},
      {"FindSendsArgumentLengthBytes",
       [](RzLink* l, int16_t* s) {
         return ra_FindDBSet(l, base, "CUSTOMERS;", &one, s, "CUSTNO;", len(4), const_cast<char*>(arg4.data()));
       },
       1040, 202, {{162, le16(0)}, {164, le16(4)}, {198, arg4}}},
      {"FindTableLenZeroAndColumnLen",
       [](RzLink* l, int16_t* s) {
         // T=0 sends a blank table field, and C=3 takes three letters of a column name that has no
         // terminator.
         return ra_FindDBSetx(l, base, "CUSTOMERS;", &one, s, "ABCDEF", len(4), const_cast<char*>(arg4.data()),
                              "T=0, C=3");
       },
       1040, 202, {{128, blanks(32)}, {166, "ABC" + blanks(29)}}},
      {"GetRecordModeFourNamesTheSetBySixteenBytes",
       [](RzLink* l, int16_t* s) {
         // The name field is 64 bytes wide here, so the mode sits at 192. List length, argument
         // length and two option words follow, then the list at 202 and the argument right behind
         // it: 202 + 2 + 4 = 208.
         return ra_GetDBRec(l, base, "ORDERS;", &four, s, "@;", out, len(4), arg4.data());
       },
       1070, 208,
       {{0, base120}, {128, "ORDERS;" + blanks(57)}, {192, le16(4)}, {194, le16(2)}, {196, le16(4)},
        {198, le16(1)}, {200, le16(0)}, {202, "@;"}, {204, arg4}}},
      {"GetRecordModeTwentyKeepsTheFirstSixteenBytes",
       [](RzLink* l, int16_t* s) {
         // Mode 20 copies the first 16 bytes untouched, whatever they hold, and applies the
         // semicolon rule only to the name behind them: 16 + 7 + 41 blanks fill the 64 bytes.
         return ra_GetDBRec(l, base, rec20.data(), &mode20, s, "@;", out, len(0), arg4.data());
       },
       1070, 204, {{128, rec20.substr(0, 16) + "ORDERS;" + blanks(41)}}},
      {"GetRecordOddListIsPaddedWithABlank",
       [](RzLink* l, int16_t* s) {
         // A five-byte list gets one blank so that the argument starts at an even offset, 208. The
         // length word at 194 counts that blank and reads 6.
         return ra_GetDBRec(l, base, "ORDERS;", &four, s, "A,BB;", out, len(2), "\x07\x08");
       },
       1070, 210, {{194, le16(6)}, {202, "A,BB; "}, {208, "\x07\x08"}}},
      {"GetRecordEvenListIsNotPadded",
       [](RzLink* l, int16_t* s) {
         // Four bytes are even already, so the argument follows the semicolon directly; a needless
         // blank would make the length 210 instead of 208.
         return ra_GetDBRec(l, base, "ORDERS;", &four, s, "A,B;", out, len(2), "\x07\x08");
       },
       1070, 208, {{194, le16(4)}, {202, "A,B;\x07\x08"}}},
      {"GetRecordAsciiBeforeAsciiCSendsTwo",
       [](RzLink* l, int16_t* s) {
         // With both words present the expected code is 2, the one for ASCII, and not the 3 that
         // ASCIIC gets on its own.
         return ra_GetDBRecx(l, base, "ORDERS;", &four, s, "@;", out, len(0), arg4.data(), "ASCII ASCIIC");
       },
       1070, 204, {{198, le16(2)}}},
      {"GetRecordAsciiCInAnyCaseSendsThree",
       [](RzLink* l, int16_t* s) {
         return ra_GetDBRecx(l, base, "ORDERS;", &four, s, "@;", out, len(0), arg4.data(), "ASCIIc");
       },
       1070, 204, {{198, le16(3)}}},
      {"GetRecordListLenAndTableLen",
       [](RzLink* l, int16_t* s) {
         // L=6 and T=2 cut by count, so neither text needs a terminator. The list is the first six
         // letters, and the request ends at 202 + 6 = 208.
         return ra_GetDBRecx(l, base, "XYZ", &four, s, "ABCDEFGH", out, len(0), arg4.data(), "L=6,T=2,R");
       },
       1070, 208, {{128, "XY" + blanks(62)}, {194, le16(6)}, {198, le16(1)}, {202, "ABCDEF"}}},
      {"GetRecordTableLenZeroIsTheNameRule",
       [](RzLink* l, int16_t* s) {
         // Here a table length of 0 falls back to reading up to the semicolon, unlike T=0 in the
         // find call, which blanks the field. The A option shows as 1 in the word at 200.
         return ra_GetDBRecx(l, base, "ORDERS;", &four, s, "@;", out, len(0), arg4.data(), "TABLELEN=0,A");
       },
       1070, 204, {{128, "ORDERS;" + blanks(57)}, {200, le16(1)}}},
      {"GetSetPadsListAndBothArguments",
       [](RzLink* l, int16_t* s) {
         static int16_t hostWord = 9;
         // One length covers both arguments. Each is padded from 3 to 4 bytes and the word at 200
         // holds the padded 4, so the request ends at 204 + 6 + 4 + 4 = 218.
         return ra_GetDBSet(l, base, "ORDERS;", &four, &hostWord, set(&count16, uint16_t{5}), s, "A,BB;",
                            out, len(3), "abc", "xyz", numbers);
       },
       1080, 218,
       {{128, "ORDERS;" + blanks(57)}, {192, le16(4)}, {194, le16(9)}, {196, le16(5)}, {198, le16(6)},
        {200, le16(4)}, {202, le16(1)}, {204, "A,BB; "}, {210, "abc "}, {214, "xyz "}}},
      {"GetSetAcceptsNoRecNums",
       [](RzLink* l, int16_t* s) {
         static int16_t hostWord = 0;
         // Even lengths add no blanks: 204 + 2 + 2 + 2 = 210. The missing record-number array must
         // not make the call fail.
         return ra_GetDBSetx(l, base, "ORDERS;", &four, &hostWord, set(&count16, uint16_t{1}), s, "@;",
                             out, len(2), "ab", "cd", nullptr, "N, ASCIIC");
       },
       1080, 210, {{202, le16(3)}, {204, "@;ab"}, {208, "cd"}}},
      {"InformationByName",
       [](RzLink* l, int16_t* s) { return ra_GetDBInfo(l, base, "ORDERS;X", &mode202, s, out); }, 1060, 137,
       {{0, base120}, {128, le16(202)}, {130, "ORDERS;"}}},
      {"InformationQualLen",
       [](RzLink* l, int16_t* s) { return ra_GetDBInfox(l, base, "\x05", &mode202, s, out, "Q=2"); },
       1060, 132, {{130, "\x05\0"_b}}},
      {"IndexInformation",
       [](RzLink* l, int16_t* s) { return ra_GetTVNInfo(l, base, "NAME;", &one, s, out); }, 1110, 135,
       {{128, le16(1)}, {130, "NAME;"}}},
      {"PagedFetchEndsTheListWithASemicolon",
       [](RzLink* l, int16_t* s) {
         static const int32_t offset = 7;
         // A semicolon is added even though the list already ends in one, so four bytes become
         // five and the request ends at 298 + 5 = 303. With no sorted file named, its 128-byte
         // field is a NUL followed by blanks.
         return ra_GetDBSetTVNx(l, base, "CUSTOMERS;", 1, &offset, set(&countS16, int16_t{10}), s, "A,B;",
                                out, numbers, "");
       },
       1090, 303,
       {{0, base120}, {128, "CUSTOMERS;" + blanks(22)}, {160, le32(7)}, {164, le16(1)}, {166, le16(10)},
        {168, le16(1)}, {170, "\0"_b + blanks(127)}, {298, "A,B;;"}}},
      {"PagedFetchSortedFileIsNulPadded",
       [](RzLink* l, int16_t* s) {
         static const int32_t offset = 0;
         // T=20 takes the 19 letters and the NUL behind them, then 12 blanks fill the 32 bytes. A
         // named sorted file is padded with NULs, not blanks. The list "@" gains its semicolon and
         // becomes two bytes.
         return ra_GetDBSetTVNx(l, base, "ABCDEFGHIJKLMNOPQRS", 0, &offset, set(&countS16, int16_t{1}), s,
                                "@", out, nullptr, "S=KEYS.TEMP, T=20, ASCII");
       },
       1090, 300,
       {{128, "ABCDEFGHIJKLMNOPQRS\0"_b + blanks(12)}, {168, le16(2)},
        {170, "KEYS.TEMP" + std::string(119, '\0')}, {298, "@;"}}},
      {"PagedFetchAcceptsNoRecNums",
       [](RzLink* l, int16_t* s) {
         static const int32_t offset = 3;
         // L=1 cuts the list to A before the semicolon is added, so two bytes go out. The short
         // field at 170 is enough to show a NUL followed by a blank.
         return ra_GetDBSetTVNx(l, base, "S;", 0, &offset, set(&countS16, int16_t{1}), s, "AB", out, nullptr,
                                "N, R, L=1");
       },
       1090, 300, {{160, le32(3)}, {168, le16(1)}, {170, "\0 "_b}, {298, "A;"}}},
      {"PagedFetchPlainWidensTheOffset",
       [](RzLink* l, int16_t* s) {
         static const uint16_t offset = 0xFFFF;
         // The 16-bit offset must widen without a sign: 0xFFFF becomes 65535 in four bytes, not
         // -1. A table name without a terminator is cut at 16 letters here, although its field is
         // 32 bytes wide.
         return ra_GetDBSetTVN(l, base, "ABCDEFGHIJKLMNOPQRS", &two, &offset, set(&countS16, int16_t{1}), s,
                               "@;", out, nullptr);
       },
       1090, 301, {{128, "ABCDEFGHIJKLMNOP" + blanks(16)}, {160, le32(0xFFFF)}, {164, le16(2)}}},
      {"IndexFindModeThreeEndsAtTheSemicolon",
       [](RzLink* l, int16_t* s) {
         // The mode decides where the argument ends. Modes 3 and 105 run through the semicolon and
         // keep blanks, so 13 bytes go out here and the length is 194 + 13 = 207. Modes 1 and 104
         // stop after the first blank, which is sent too. With neither terminator present, the NUL
         // is sent as the last byte.
         return ra_FindTVNSet(l, base, "CUSTOMERS;", &three, s, "NAME;", "RED AND BLUE;X");
       },
       1050, 207,
       {{0, base120}, {128, "CUSTOMERS;" + blanks(22)}, {160, le16(3)}, {162, "NAME;" + blanks(27)},
        {194, "RED AND BLUE;"}}},
      {"IndexFindModeOneEndsAtTheBlank",
       [](RzLink* l, int16_t* s) { return ra_FindTVNSet(l, base, "C;", &one, s, "N;", "RED AND BLUE;"); },
       1050, 198, {{194, "RED "}}},
      {"IndexFindMode105EndsAtTheSemicolon",
       [](RzLink* l, int16_t* s) { return ra_FindTVNSet(l, base, "C;", &mode105, s, "N;", "A B;C"); },
       1050, 198, {{194, "A B;"}}},
      {"IndexFindMode104EndsAtTheBlank",
       [](RzLink* l, int16_t* s) { return ra_FindTVNSet(l, base, "C;", &mode104, s, "N;", "A B;C"); },
       1050, 196, {{194, "A "}}},
      {"IndexFindWithoutTerminatorTakesTheNul",
       [](RzLink* l, int16_t* s) { return ra_FindTVNSet(l, base, "C;", &one, s, "N;", "WORD"); }, 1050, 199,
       {{194, "WORD\0"_b}}},
      {"Calculate",
       [](RzLink* l, int16_t* s) {
         // The count is not sent: base, table, mode and the four bytes of argument already make up
         // 128 + 32 + 2 + 4 = 166.
         return ra_CalcTVNSet(l, base, "CUSTOMERS;", s, &count16, &two, "RED;X", out);
       },
       1010, 166, {{128, "CUSTOMERS;" + blanks(22)}, {160, le16(2)}, {162, "RED;"}}},
      {"Words",
       [](RzLink* l, int16_t* s) {
         return ra_GetTVNWord(l, base, s, set(&count16, uint16_t{12}), out, numbers);
       },
       1120, 130, {{0, base120}, {128, le16(12)}}},
      {"KeyWalk",
       [](RzLink* l, int16_t* s) {
         static const int16_t keys = 5;
         return ra_GetTVNDBKey(l, base, &three, s, out, &keys);
       },
       1100, 132, {{128, le16(3)}, {130, le16(5)}}},
      {"KeyOutputModeZero",
       [](RzLink* l, int16_t* s) {
         static char file[] = "KEYS.OUT";
         // The file name goes out with its NUL, and blanks follow: 9 + 119 = 128.
         return ra_OutputTVNKey(l, base, &zero, s, file, "CUSTOMERS;");
       },
       1180, 290, {{128, "KEYS.OUT\0"_b + blanks(119)}, {256, "CUSTOMERS;" + blanks(22)}, {288, le16(0)}}},
      {"KeyOutputTableAndColumn",
       [](RzLink* l, int16_t* s) {
         static char file[] = "K;";
         // A semicolon does not end a file name; it is sent like any other character, and only the
         // NUL stops the copy.
         return ra_OutputTVNKey(l, base, &mode101, s, file, outMode101.c_str());
       },
       1180, 290, {{128, "K;\0"_b + blanks(125)}, {256, "CUSTOMERS       NAME;" + blanks(11)}, {288, le16(101)}}},
      {"KeyOutputOtherModeLeavesTheSetBlank",
       [](RzLink* l, int16_t* s) {
         static char file[] = "K;";
         // A table name is passed, yet mode 4 must leave its 32 bytes blank.
         return ra_OutputTVNKey(l, base, &four, s, file, "CUSTOMERS;");
       },
       1180, 290, {{256, blanks(32)}}},
      {"DomainKeys",
       [](RzLink* l, int16_t* s) {
         return ra_GetDomainKeys(l, base, "CUSTOMERS;", s, set(&count16, uint16_t{256}), out);
       },
       3000, 162, {{128, "CUSTOMERS;" + blanks(22)}, {160, le16(256)}}},
      {"PutEvenList",
       [](RzLink* l, int16_t* s) {
         static char data[] = "0123456789";
         // The list length at 162 and the data length at 164 come before the list, and the data
         // follows it: 166 + 6 + 10 = 182.
         return ra_PutDBRec(l, base, "ORDERS;", &one, s, "A,B,C;", len(10), data);
       },
       1190, 182,
       {{128, "ORDERS;" + blanks(25)}, {160, le16(1)}, {162, le16(6)}, {164, le16(10)}, {166, "A,B,C;0123456789"}}},
      {"PutOddList",
       [](RzLink* l, int16_t* s) {
         static char data[] = "0123456789";
         // The five-byte list is padded to six, so the data still starts at an even offset, 172,
         // and the total stays 182.
         return ra_PutDBRec(l, base, "ORDERS;", &one, s, "AB,C;", len(10), data);
       },
       1190, 182, {{162, le16(6)}, {166, "AB,C; "}, {172, "0123456789"}}},
      {"Update",
       [](RzLink* l, int16_t* s) { return ra_UpdateDBRec(l, base, "ORDERS;", &one, s, "QTY;", len(2), "\x00\x05"); },
       1220, 172, {{162, le16(4)}, {164, le16(2)}, {166, "QTY;\x00\x05"_b}}},
      {"Delete",
       [](RzLink* l, int16_t* s) { return ra_DeleteDBRec(l, base, "ORDERS;", &one, s); }, 1030, 162,
       {{128, "ORDERS;" + blanks(25)}, {160, le16(1)}}},
      {"Unlock",
       [](RzLink* l, int16_t* s) { return ra_UnlockDB(l, base, "ORDERS;", &one, s); }, 1210, 162,
       {{128, "ORDERS;" + blanks(25)}, {160, le16(1)}}},
      {"LockValueList",
       [](RzLink* l, int16_t* s) { return ra_LockDB(l, base, len(2), lockQualifier.data(), &mode1101, s); },
       1140, 162, {{128, le16(1101)}, {130, lockQualifier}}},
      {"LockModeIsReadUnsigned",
       [](RzLink* l, int16_t* s) {
         static const int16_t minusOne = -1;  // 65535: remainder 535, the value-list form
         return ra_LockDB(l, base, len(2), lockQualifier.data(), &minusOne, s);
       },
       1140, 162, {{128, le16(0xFFFF)}, {130, lockQualifier}}},
      {"LockQualifierLength",
       [](RzLink* l, int16_t* s) { return ra_LockDB(l, base, len(10), "ORDERS;   XYZ", &three, s); }, 1140, 140,
       {{128, le16(3)}, {130, "ORDERS;   "}}},
      {"BeginModeOneWithoutOptions",
       [](RzLink* l, int16_t* s) { return ra_BeginDBTrans(l, fresh(base), len(3), "abc", &one, s, nullptr); }, 1005, 137,
       {{0, base120}, {128, le16(3)}, {130, le16(1)}, {132, le16(0)}, {134, "abc"}}},
      {"BeginEmptyOptions",
       [](RzLink* l, int16_t* s) { return ra_BeginDBTrans(l, fresh(base), len(0), "", &one, s, ""); }, 1005, 134,
       {{132, le16(0)}}},
      {"BeginSemicolonOptions",
       [](RzLink* l, int16_t* s) { return ra_BeginDBTrans(l, fresh(base), len(0), "", &one, s, ";D"); }, 1005, 134,
       {{132, le16(0)}}},
      {"BeginDynamicShort",
       [](RzLink* l, int16_t* s) { return ra_BeginDBTrans(l, fresh(base), len(0), "", &one, s, "D"); }, 1005, 134,
       {{132, le16(1)}}},
      {"BeginDynamicLowerCase",
       [](RzLink* l, int16_t* s) { return ra_BeginDBTrans(l, fresh(base), len(0), "", &one, s, "dynamic"); }, 1005, 134,
       {{132, le16(1)}}},
      {"BeginBaseList",
       [](RzLink* l, int16_t* s) { return ra_BeginDBTrans(l, fresh(list3), len(0), "", &three, s, nullptr); },
       1005, 134, {{0, list3.substr(0, 8) + blanks(120)}, {130, le16(3)}}},
      {"EndBaseListWhenTheSlotIsEmpty",
       [](RzLink* l, int16_t* s) { return ra_EndDBTrans(l, list3.data(), len(0), "", &three, s, ""); }, 1035, 134,
       {{0, list3.substr(0, 8) + blanks(120)}}},
      {"EndSlotOnceFilled",
       [](RzLink* l, int16_t* s) { return ra_EndDBTrans(l, slotFilled.data(), len(0), "", &three, s, ""); },
       1035, 134, {{0, "\x01\x02\x03\x04"_b + blanks(124)}}},
      {"EndModeTwoSendsTheBaseArgument",
       [](RzLink* l, int16_t* s) { return ra_EndDBTrans(l, base, len(1), "z", &two, s, "D"); }, 1035, 135,
       {{0, base120}, {130, le16(2)}, {132, le16(1)}, {134, "z"}}},
      {"Command",
       [](RzLink* l, int16_t* s) {
         int16_t words[4];
         // The command is cut after its semicolon and closed with a NUL, so 13 + 1 bytes go out
         // and the request ends at 164 + 14 = 178.
         return ra_ExecDBCmd(l, base, &one, "ORDERS;", set(&countS16, int16_t{3}), s, "COUNT ORDERS;xx", out,
                             words);
       },
       1990, 178,
       {{128, le16(1)}, {130, le16(3)}, {132, "ORDERS;" + blanks(25)}, {164, "COUNT ORDERS;\0"_b}}},
      {"MessageSendsTheStatusArea",
       [](RzLink* l, int16_t* s) {
         // Both bytes of word i equal i, so a shifted or missing word shows up whatever the byte
         // order. The 21 words are the whole 42-byte request, and the last one lies at offset 40.
         for (int i = 0; i < 21; ++i) s[i] = static_cast<int16_t>(0x0101 * i);
         int16_t textLength;
         return ra_GetDBMsg(l, s, reinterpret_cast<char*>(out), &textLength);
       },
       1130, 42, {{0, "\x00\x00\x01\x01\x02\x02\x03\x03"_b}, {40, "\x14\x14"}}},
      {"Tables",
       [](RzLink* l, int16_t* s) { return ra_GetTables(l, base, &one, s, set(&count16, uint16_t{256}), out); },
       3010, 132, {{0, base120}, {128, le16(1)}, {130, le16(256)}}},
      {"Columns",
       [](RzLink* l, int16_t* s) {
         return ra_GetTableColumns(l, base, "ORDERS;", &one, s, set(&count16, uint16_t{256}), out);
       },
       3020, 164, {{128, "ORDERS;" + blanks(25)}, {160, le16(1)}, {162, le16(256)}}},
      {"LogControl", [](RzLink* l, int16_t* s) { return ra_LogControl(l, base, &two, s); }, 2000, 130,
       {{0, base120}, {128, le16(2)}}},
      {"LogIndexChangesShortText",
       [](RzLink* l, int16_t* s) { return ra_LogIndexChanges(l, base, "CHANGED;", s); }, 2010, 256,
       {{0, base120}, {128, "CHANGED;" + blanks(120)}}},
      {"LogIndexChangesLongTextIsCut",
       [](RzLink* l, int16_t* s) { return ra_LogIndexChanges(l, base, longLog.c_str(), s); }, 2010, 256,
       {{128, std::string(128, 'x')}}},
      {"LogTransEvent",
       [](RzLink* l, int16_t* s) {
         // List and both data areas are padded separately: 5 to 6, 3 to 4, and 2 stays. The three
         // length words hold the padded sizes, and the request ends at 168 + 6 + 4 + 2 = 180.
         return ra_LogTransEvent(l, &four, base, "ORDERS;", s, "AB,C;", len(3), "abc", len(2), "xy");
       },
       2020, 180,
       {{0, base120}, {128, "ORDERS;" + blanks(25)}, {160, le16(4)}, {162, le16(6)}, {164, le16(4)},
        {166, le16(2)}, {168, "AB,C; abc xy"}}},
      {"OpenTransLog",
       [](RzLink* l, int16_t* s) {
         char name[32];
         // The name buffer is for the answer; only base and mode go out, 130 bytes.
         return ra_OpenTransLog(l, base, &one, s, name);
       },
       2030, 130, {{0, base120}, {128, le16(1)}}},
  };
}

// Answers with a status area and a few zero bytes, or as much of that as the call accepts.
fx::Reply defaultAnswer(const fx::RecordedRequest& request) {
  switch (request.header.wireCode) {
    // These calls take the bare 42-byte status area, so one extra byte would make them return 23
    // and fail the layout test.
    case 1050: case 1210: case 1220: case 2000: case 2010: case 2020:
      return fx::Reply::status(0);
    // Open accepts 44 bytes, two beyond the status area. The four zeros of the default answer
    // would be too long for it.
    case 1170:
      return fx::Reply::status(0, {0, 0});
    default:
      return fx::Reply::status(0, {0, 0, 0, 0});
  }
}

TEST_F(DatabaseTest, EveryRequestMatchesItsLayout) {
  fixture_.setResponder(defaultAnswer);
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE(c.name);
    size_t before = fixture_.requestCount();
    EXPECT_EQ(c.call(&link_, status_), 0u);
    // Exactly one request must have gone out. The test stops here otherwise, because lastRequest
    // could then return the request of an earlier case and give misleading mismatches.
    ASSERT_EQ(fixture_.requestCount(), before + 1);
    auto request = lastRequest();
    EXPECT_EQ(request.header.wireCode, c.wireCode);
    EXPECT_EQ(request.data.size(), c.length);
    for (const Field& f : c.fields) {
      SCOPED_TRACE("offset " + std::to_string(f.offset));
      EXPECT_EQ(requestBytes(f.offset, f.bytes.size()), f.bytes);
    }
  }
}

// The limit counts the whole reply, including the 42 bytes of status area.
struct LimitCase {
  const char* name;
  std::function<RzStatus(RzLink*, int16_t*)> call;
  size_t limit;
};

std::vector<LimitCase> limitCases() {
  // Put's limit grows with its buffer, 42 + 100 = 142, while Open's is 42 + 2. GetRecord stands
  // for calls that accept anything up to the largest possible reply.
  return {
      {"Open", [](RzLink* l, int16_t* s) { return ra_OpenDB(l, base, "PW", &one, s); }, 44},
      {"Update",
       [](RzLink* l, int16_t* s) { return ra_UpdateDBRec(l, base, "S;", &one, s, "@;", len(4), "abcd"); }, 42},
      {"PutTakesItsBufferBack",
       [](RzLink* l, int16_t* s) { return ra_PutDBRec(l, base, "S;", &one, s, "@;", len(100), out); }, 142},
      {"IndexFind", [](RzLink* l, int16_t* s) { return ra_FindTVNSet(l, base, "S;", &one, s, "I;", "W;"); }, 42},
      {"Unlock", [](RzLink* l, int16_t* s) { return ra_UnlockDB(l, base, "S;", &one, s); }, 42},
      {"LogIndexChanges", [](RzLink* l, int16_t* s) { return ra_LogIndexChanges(l, base, "T;", s); }, 42},
      {"LogTransEvent",
       [](RzLink* l, int16_t* s) {
         return ra_LogTransEvent(l, &one, base, "S;", s, "@;", len(0), "", len(0), "");
       },
       42},
      {"GetRecord",
       [](RzLink* l, int16_t* s) { return ra_GetDBRec(l, base, "S;", &four, s, "@;", out, len(0), ""); },
       65535},
  };
}

TEST_F(DatabaseTest, RepliesLongerThanTheCallsLimitAreRefused) {
  for (const LimitCase& c : limitCases()) {
    SCOPED_TRACE(c.name);
    // The status area supplies 42 bytes, so only the rest is queued. For Open that is 44 + 1 - 42
    // = 3 zeros, one byte too many.
    fixture_.queue(fx::Reply::status(0, std::vector<uint8_t>(c.limit + 1 - 42, 0)));
    EXPECT_EQ(c.call(&link_, status_), 23u);
    // A reply of exactly the limit on the same link shows that the limit is inclusive, and that
    // the refused reply left nothing behind to upset the next call.
    fixture_.queue(fx::Reply::status(0, std::vector<uint8_t>(c.limit - 42, 0)));
    // Past the call's limit the reply is read and thrown away; past what any reply can be
    // (65,535 bytes) it is not read and the link is dropped.
    EXPECT_EQ(c.call(&link_, status_), c.limit < 65535 ? 0u : 30u);
  }
}

// A file name fills its 128-byte field at most: a longer, unterminated name that ends where the
// caller's memory ends is read no further than the field.
TEST_F(DatabaseTest, KeyOutputReadsNoMoreOfTheFileNameThanItsField) {
  namespace t = razud::testing;
  const size_t page = t::pageSize();
  // The second page is made inaccessible, so reading one byte past the first page faults instead
  // of passing unnoticed.
  char* area = t::mapPages(2, t::PageAccess::kReadWrite);
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(t::protectPages(area + page, 1, t::PageAccess::kNone));
  // The name occupies the last 128 bytes of the readable page and has no NUL, so only the field
  // width can stop the copy.
  char* file = area + page - 128;
  std::memset(file, 'F', 128);
  fixture_.setResponder(defaultAnswer);
  EXPECT_EQ(ra_OutputTVNKey(&link_, base, &zero, status_, file, "S;"), 0u);
  // All 128 bytes belong to the name; a full field leaves no room for a NUL or a blank.
  EXPECT_EQ(requestBytes(128, 128), std::string(128, 'F'));
  t::unmapPages(area, 2);
}

}  // namespace
}  // namespace razud::database::test
