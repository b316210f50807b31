// Registration of data source files, the data source list, the handle checks and the errors
// of the open that the data source file alone decides.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/dataquery/dataquery_fixture.h"

namespace razud::dataquery::test {
namespace {

using Registry = DataQueryTest;

// Joins the three fields with bars, so one comparison checks name, description and type together;
// a wrong type shows up as a changed last digit, as in "IMG|image source|0".
std::string info(const RzDqSourceInfo& i) {
  return std::string(i.name) + "|" + i.description + "|" + std::to_string(i.type);
}

// Position 0 means "the next entry", so the registration keeps a place in the list between calls.
// With two sources the calls give IMG, REL, then 2014 once, and the call after that starts again
// at IMG.
TEST_F(Registry, EnumerationRunsThroughTheListThenStartsAgain) {
  uint16_t reg = registerFile(standardFile());
  // Starting at -1 tells a count that was written from one that was left alone; a call that
  // returned 0 without storing anything would fail the next check.
  int32_t count = -1;
  ASSERT_EQ(0u, dqGetDataSourceCount(reg, nullptr, &count));
  EXPECT_EQ(2, count);
  RzDqSourceInfo entry{};
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  EXPECT_EQ("IMG|image source|0", info(entry));
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  EXPECT_EQ("REL|relational source|1", info(entry));
  EXPECT_EQ(2014u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  EXPECT_EQ("IMG", std::string(entry.name));

  // An explicit position, then the next; beyond the count: 2013, then 2014, then entry 1.
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 1, &entry));
  // The explicit position 1 also moved the place in the list, so the next entry is number 2.
  // Positions are counted from 1, which leaves 0 free to mean "next".
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  EXPECT_EQ("REL", std::string(entry.name));
  // Position 3 is one past the two sources. The refusal still moves the place to the end of the
  // list: the next call gives 2014 and not the entry after the last one read.
  EXPECT_EQ(2013u, dqGetDataSourceInfo(reg, nullptr, 3, &entry));
  EXPECT_EQ(2014u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 0, &entry));
  EXPECT_EQ("IMG", std::string(entry.name));
  // Only the low 16 bits of the position count.
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 0x10002, &entry));
  // 0x10002 cut to 16 bits is 0x0002, hence the second entry.
  EXPECT_EQ("REL", std::string(entry.name));
}

// The section and key names are written in mixed case, and so are the type values, so a lookup
// that minded case would fail the registration. The limits checked are 32 characters for a name
// and 80 for a description.
TEST_F(Registry, LongestValuesAreCutAndTypesMatchInAnyCase) {
  const std::string longName(40, 'N');
  const std::string longDescription(100, 'd');
  // The data source section carries the whole 40-character name, although the entry handed back
  // later holds only 32 of them.
  uint16_t reg = registerFile(
      "[datasources]\n" + longName + "=" + longDescription + "\nB=\n[datasource " + longName +
      "]\ndictionary=D1\n[DataSource B]\nDictionary=D2\n"
      "[DICTIONARY D1]\nTYPE=turboimage\n[Dictionary D2]\nType=QUENNETICS\n");
  RzDqSourceInfo entry{};
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 1, &entry));
  EXPECT_EQ(longName.substr(0, 32), std::string(entry.name));
  EXPECT_EQ(longDescription.substr(0, 80), std::string(entry.description));
  EXPECT_EQ(RZ_DQ_TURBOIMAGE, entry.type);
  ASSERT_EQ(0u, dqGetDataSourceInfo(reg, nullptr, 2, &entry));
  // "B=" has a key and no value: it still counts as a data source, with an empty description.
  EXPECT_EQ("", std::string(entry.description));
  EXPECT_EQ(RZ_DQ_QUENNETICS, entry.type);
}

// Builds a file of n data sources that share dictionary D. The list and the sections grow in
// separate strings because all the keys must stand together under [DataSources]; sources(2) lists
// S0 and S1 first and then gives their two sections.
std::string sources(int n) {
  std::string list = "[DataSources]\n", sections;
  for (int i = 0; i < n; ++i) {
    list += "S" + std::to_string(i) + "=x\n";
    sections += "[DataSource S" + std::to_string(i) + "]\nDictionary=D\n";
  }
  return list + sections + "[Dictionary D]\nType=TurboIMAGE\n";
}

// One file and what registering it must give. The count is compared only when the code is 0; the
// failing cases leave it at 0.
struct FileCase {
  const char* name;
  std::string contents;
  uint32_t code;
  int32_t count;
};

// GoogleTest finds this by the argument's type and prints the short name in its messages; without
// it the parameter would be shown as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class RegistryFiles : public DataQueryTest, public ::testing::WithParamInterface<FileCase> {};

// A good file must give its count, and a refused one must leave nothing behind. The second half
// registers a valid file afterwards: had the failure kept entry 0, the new handle would be 1.
TEST_P(RegistryFiles, RegistersOrFailsAndFreesTheEntry) {
  const FileCase& c = GetParam();
  uint16_t reg = registerFile(c.contents, c.code);
  int32_t count = -1;
  if (c.code == 0) {
    ASSERT_EQ(0u, dqGetDataSourceCount(reg, nullptr, &count));
    EXPECT_EQ(c.count, count);
  } else {
    // The failed registration is not a handle, and its entry is the next one taken.
    EXPECT_EQ(2002u, dqGetDataSourceCount(reg, nullptr, &count));
    // 0xEEEE is no handle the registry gives out, so the 0 expected below must have been written
    // by the call.
    uint16_t next = 0xEEEE;
    ASSERT_EQ(0u, dqRegister(("INI=" + dir_.write("OK.INI", "[DataSources]\n")).c_str(), &next));
    EXPECT_EQ(0, next);
  }
}

// The limit lies between the two generated files: 64 data sources register, 65 give 2004. A
// missing or empty list is no error and counts 0. Code 2017 covers each break on the way from a
// listed source to its type: no data source section, no dictionary section, or a type that is not
// supported.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryFiles,
    ::testing::Values(
        FileCase{"Empty", "[DataSources]\n", 0, 0}, FileCase{"NoSection", "[Other]\nA=1\n", 0, 0},
        FileCase{"SixtyFour", sources(64), 0, 64}, FileCase{"SixtyFive", sources(65), 2004, 0},
        FileCase{"OtherType",
                 "[DataSources]\nA=a\n[DataSource A]\nDictionary=D\n[Dictionary D]\nType=Oracle\n",
                 2017, 0},
        FileCase{"NoDictionarySection", "[DataSources]\nA=a\n[DataSource A]\nDictionary=D\n", 2017,
                 0},
        FileCase{"NoDataSourceSection", "[DataSources]\nA=a\n", 2017, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The path is formed but no file is written there. A result of 0 from the registration is
// therefore no proof that the file exists; only the count of 0 hints at it.
TEST_F(Registry, AMissingFileRegistersWithNoDataSources) {
  uint16_t reg = 0xEEEE;
  ASSERT_EQ(0u, dqRegister(("INI=" + dir_.file("NONE.INI")).c_str(), &reg));
  int32_t count = -1;
  ASSERT_EQ(0u, dqGetDataSourceCount(reg, nullptr, &count));
  EXPECT_EQ(0, count);
}

TEST_F(Registry, RejectedOptionsTakeNoEntry) {
  // Four ways to be refused: a key without a value, an unknown key, a second INI with a further
  // equals sign, and a value without a key.
  for (const char* options : {"INI", "FILE=x", "INI=a,INI=b=c", "=x"}) {
    uint16_t handle = 0;
    EXPECT_EQ(11u, dqRegister(options, &handle)) << options;
    // A failure stores 0xFFFF in the output; starting from 0, which is a valid handle, shows that
    // the call wrote it.
    EXPECT_EQ(0xFFFF, handle);
  }
  uint16_t handle = 0xEEEE;
  // "I" is accepted as a short form of INI. Getting handle 0 here shows that none of the four
  // refusals above used up an entry.
  ASSERT_EQ(0u, dqRegister(("I=" + dir_.write("A.INI", sources(2))).c_str(), &handle));
  EXPECT_EQ(0, handle);
  EXPECT_EQ(57u, dqRegister("", nullptr));
}

// The registry holds ten entries and hands them out from 0 to 9. The same file may be registered
// repeatedly, since the limit is on registrations and not on files.
TEST_F(Registry, TenRegistrationsThenTheEleventhIsRefused) {
  const std::string options = "INI=" + dir_.write("A.INI", sources(1));
  for (uint16_t i = 0; i < 10; ++i) {
    uint16_t handle = 0xEEEE;
    ASSERT_EQ(0u, dqRegister(options.c_str(), &handle));
    EXPECT_EQ(i, handle);
  }
  uint16_t handle = 0;
  EXPECT_EQ(2001u, dqRegister(options.c_str(), &handle));
  EXPECT_EQ(0xFFFF, handle);
  // Freeing an entry in the middle makes it the only free one, so the next registration must get
  // handle 4 again; handles are reused, and an old copy of one may come to mean a newer
  // registration.
  ASSERT_EQ(0u, dqUnregister(4, nullptr));
  ASSERT_EQ(0u, dqRegister(options.c_str(), &handle));
  EXPECT_EQ(4, handle);
  // UNREGALL ignores its handle argument and frees every entry.
  EXPECT_EQ(0u, dqUnregister(0x1234, "U"));
  int32_t count = 0;
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(2002u, dqGetDataSourceCount(i, nullptr, &count));
  // UNREGALL takes no value. Handle 0 is no longer in use at this point, yet the answer is 11 and
  // not 2002: the options are checked before the handle.
  EXPECT_EQ(11u, dqUnregister(0, "UNREGALL=1"));
  EXPECT_EQ(2002u, dqUnregister(0, ""));
}

// Every call that takes handles refuses a registration handle out of range or not in use
// (2002) and a data source handle out of range or not open (2003).
TEST_F(Registry, EveryCallChecksItsHandles) {
  uint16_t reg = registerFile(standardFile());
  int32_t n = 5;
  char text[64] = {};
  char buffer[64];
  RzDqSourceInfo sourceInfo;
  RzDqTableInfo tableInfo;
  RzDqColumnInfo columnInfo;
  RzDqIndexInfo indexInfo;
  RzLink link;
  uint16_t source;
  // Runs the calls that need both handles with one pair and collects their codes, so each loop
  // below covers the same set. The info, count and link outputs are real variables, because a null
  // one would give 57 before the handles are looked at.
  auto withSource = [&](uint32_t r, uint32_t s) {
    return std::vector<uint32_t>{
        dqCloseDataSource(r, s, ""),
        dqGetTableCount(r, s, nullptr, &n),
        dqGetTableInfo(r, s, "", 0, &tableInfo),
        dqGetColumnCount(r, s, "T", nullptr, &n),
        dqGetColumnInfo(r, s, "T", nullptr, 0, &columnInfo),
        dqGetIndexCount(r, s, "T", nullptr, &n),
        dqGetIndexInfo(r, s, "T", nullptr, 0, &indexInfo),
        dqQueryViaIndex(r, s, "T", "C", "V", "", &n),
        dqSaveIndexQuery(r, s, "", sizeof text, text, &n),
        dqFetchViaIndex(r, s, "T", "@", "", &n, buffer, nullptr),
        dqFetchViaKey(r, s, "T", "C", "@", "", "K", buffer),
        dqFetchKeys(r, s, "T", nullptr, 0, &n, buffer),
        dqExtractCircuitId(r, s, &link),
    };
  };
  // 10 is the first value past the ten entries, and 3 is in range but was never registered.
  // 0x1000A has 10 in its low 16 bits, so it is out of range whether or not the upper bits are
  // dropped.
  for (uint32_t badRegistration : {10u, 0xFFFFu, 3u, 0x1000Au}) {
    for (uint32_t code : withSource(badRegistration, 0)) EXPECT_EQ(2002u, code) << badRegistration;
    EXPECT_EQ(2002u, dqGetDataSourceCount(badRegistration, nullptr, &n));
    EXPECT_EQ(2002u, dqGetDataSourceInfo(badRegistration, nullptr, 0, &sourceInfo));
    EXPECT_EQ(2002u, dqOpenDataSource(badRegistration, "IMG", nullptr, &source));
    EXPECT_EQ(2002u, dqUnregister(badRegistration, nullptr));
  }
  // The registration is good here but nothing has been opened on it, so even source 0 is refused.
  for (uint32_t badSource : {0u, 9u, 10u, 0xFFFFu}) {
    for (uint32_t code : withSource(reg, badSource)) EXPECT_EQ(2003u, code) << badSource;
  }
  // Null outputs.
  EXPECT_EQ(57u, dqGetDataSourceCount(reg, nullptr, nullptr));
  EXPECT_EQ(57u, dqGetDataSourceInfo(reg, nullptr, 0, nullptr));
  EXPECT_EQ(57u, dqOpenDataSource(reg, nullptr, nullptr, &source));
  EXPECT_EQ(57u, dqOpenDataSource(reg, "IMG", nullptr, nullptr));
  // Registration 10 would give 2002, but the null output is reported first. The same order holds
  // for source 0 in the last check, which is not open and still gives 57.
  EXPECT_EQ(57u, dqGetTableCount(10, 0, nullptr, nullptr));
  EXPECT_EQ(57u, dqGetTableInfo(10, 0, "", 0, nullptr));
  EXPECT_EQ(57u, dqExtractCircuitId(reg, 0, nullptr));
}

// The two texts are placed below their section headings by the test. Each case leaves out or
// changes one line of an otherwise complete pair, so the code can come from that line alone.
struct OpenCase {
  const char* name;
  std::string dictionary;  // lines of the dictionary section of IMG
  std::string server;      // the server section
  uint32_t code;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenFromFile : public DataQueryTest, public ::testing::WithParamInterface<OpenCase> {};

// These opens fail on what the file says, before any connection is made.
TEST_P(OpenFromFile, FailsBeforeConnecting) {
  const OpenCase& c = GetParam();
  // IMG has a section but no key under [DataSources]. Registration checks the types of the listed
  // sources, so a listed IMG with "Type=Other" would already fail there with 2017; unlisted, it
  // registers and the open has to find the error.
  uint16_t reg = registerFile("[DataSources]\n[DataSource IMG]\nDictionary=D\n[Dictionary D]\n" +
                              c.dictionary + "[Server ALPHA]\n" + c.server);
  uint16_t source = 0;
  EXPECT_EQ(c.code, dqOpenDataSource(reg, "IMG", nullptr, &source));
  // The output starts at 0, a possible handle, and must be replaced by 0xFFFF when the open fails.
  EXPECT_EQ(0xFFFF, source);
  EXPECT_EQ(0, fx::entriesTaken());
  EXPECT_EQ(0u, fixture_.requestCount());
  // The slot is free again.
  EXPECT_EQ(2003u, dqCloseDataSource(reg, 0, ""));
}

// The server is written "alpha" while the section is [Server ALPHA]; the protocol cases reach
// their own codes only if the two match without regard to case.
const std::string kDictionary = "Type=TurboIMAGE\nServer=alpha\nFileSpec=DB\nPassword=PW\n";
const std::string kServer = "Protocol=TCPSockets\nHost=127.0.0.1\nPort=1\n";

// A missing server key gives 2019, a missing protocol 2020 and an unsupported protocol 2016. Host
// and port share 2006, and password and file share 2015, so the code alone does not tell which of
// the two is absent.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenFromFile,
    ::testing::Values(
        OpenCase{"NoServerKey", "Type=TurboIMAGE\nFileSpec=DB\nPassword=PW\n", kServer, 2019},
        OpenCase{"NoProtocol", kDictionary, "Host=127.0.0.1\nPort=1\n", 2020},
        OpenCase{"OtherProtocol", kDictionary, "Protocol=NetIPC\nHost=127.0.0.1\nPort=1\n", 2016},
        OpenCase{"NoHost", kDictionary, "Protocol=TCPSockets\nPort=1\n", 2006},
        OpenCase{"NoPort", kDictionary, "Protocol=TCPSockets\nHost=127.0.0.1\n", 2006},
        OpenCase{"OtherType", "Type=Other\nServer=alpha\nFileSpec=DB\nPassword=PW\n", kServer,
                 2017},
        OpenCase{"NoPassword", "Type=TurboIMAGE\nServer=alpha\nFileSpec=DB\n", kServer, 2015},
        OpenCase{"NoFileSpec", "Type=TurboIMAGE\nServer=alpha\nPassword=PW\n", kServer, 2015}),
    [](const auto& info) { return std::string(info.param.name); });

// Both names are refused with 2018 by looking at the file, and the request count of 0 shows that
// the host was never asked.
TEST_F(Registry, AnOpenNeedsTheDataSourcesDictionary) {
  uint16_t reg = registerFile(standardFile());
  uint16_t source = 0;
  EXPECT_EQ(2018u, dqOpenDataSource(reg, "NOSUCH", nullptr, &source));
  // A name longer than the slot keeps cannot name a data source of the file.
  EXPECT_EQ(2018u, dqOpenDataSource(reg, std::string(66, 'I').c_str(), nullptr, &source));
  EXPECT_EQ(0u, fixture_.requestCount());
}

}  // namespace
}  // namespace razud::dataquery::test
