// The search family over a stand-in data query layer: what each call asks of the data query
// layer, what lands in the caller's result buffer, and every error code.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "razud32/search.h"
#include "tests/search/fake_data_query.h"
#include "platform/testing/test_memory.h"

namespace razud::search::test {
namespace {

using Calls = std::vector<std::string>;

// The registered context belongs to the library and not to this object, so it must be opened and
// ended around each test. The fake layer hands out the numbers 5 and 7, which is why they head
// most of the expected calls.
class SearchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, dqsRegister("SALES", "DQOPTIONS='INI=/data/DQ.INI'", &context_));
    // Registering makes calls of its own. Dropping them lets a test compare the whole list with
    // just what its command caused.
    dq_.calls.clear();
  }
  // Contexts outlive the fixture, and there are only ten. Ending them here keeps handles starting
  // at 0 in the next test, and it happens while dq_ still exists to receive the closing calls.
  void TearDown() override { dqsUnregister(0, "UNREGALL"); }

  RzStatus run(const std::string& command, uint16_t length = 64) {
    // The filler marks bytes the command did not write, so a test can see both where the output
    // stops and that a refused command left the buffer alone.
    result_.fill('#');
    return dqsCommand(context_, command.c_str(), nullptr, length, result_.data());
  }
  // The explicit size keeps NUL bytes in the string; results are often not terminated.
  std::string result(size_t n) const { return std::string(result_.data(), n); }

  FakeDataQuery dq_;
  uint16_t context_ = 0xFFFF;
  std::array<char, 1024> result_{};
};

TEST_F(SearchCommands, EachCommandRunsItsDataQueryCall) {
  struct Case {
    const char* command;
    uint16_t length;
    const char* call;
  };
  // Names are turned to upper case, but a searched value and a quoted file name keep theirs, as
  // "Oslo" and "q 1" show. Positions count from 1 and offsets from 0, so position 25 becomes
  // OFFSET=24. A transfer passes on the result length, whereas a delete passes the length of the
  // file name, 8 for Q0000001.
  const Case cases[] = {
      {"COMPRESS INDEX OF customers city", 4, "dqQueryViaIndex(5,7,CUSTOMERS,CITY,;,MODE=30)"},
      {"multiple find in customers where city = Oslo", 4,
       "dqQueryViaIndex(5,7,CUSTOMERS,CITY,Oslo;,)"},
      {"MultiFind city IN customers", 4, "dqQueryViaIndex(5,7,CUSTOMERS,CITY,& ,MODE=1)"},
      {"FETCH 'custno,name' FROM customers AT POSITION 1", 64,
       "dqFetchViaIndex(5,7,CUSTOMERS,CUSTNO,NAME,ASCIIC RESET OFFSET=0,1,null)"},
      {"FETCH 'custno' FROM customers AT POSITION(25)", 64,
       "dqFetchViaIndex(5,7,CUSTOMERS,CUSTNO,ASCIIC RESET OFFSET=24,1,null)"},
      {"FETCH 3 KEYS FROM customers AT POSITION 4", 64,
       "dqFetchKeys(5,7,CUSTOMERS,\"\",3,3)"},
      {"TRANSFER $si TO THE HOST", 40, "dqSaveIndexQuery(5,7,MODE=0,40)"},
      {"TRANSFER $rr TO THE HOST", 40, "dqSaveIndexQuery(5,7,MODE=10,40)"},
      {"TRANSFER $SIRR TO THE HOST", 40, "dqSaveIndexQuery(5,7,MODE=20,40)"},
      {"transfer $Id TO THE HOST", 9, "dqSaveIndexQuery(5,7,MODE=200,9)"},
      {"DELETE HOST FILE Q0000001", 64, "dqSaveIndexQuery(5,7,NOSAVE REMOVE,8,Q0000001)"},
      {"DELETE HOST FILE 'q 1'", 64, "dqSaveIndexQuery(5,7,NOSAVE REMOVE,3,q 1)"},
  };
  for (const Case& c : cases) {
    dq_.calls.clear();
    EXPECT_EQ(0u, run(c.command, c.length)) << c.command;
    // Comparing the whole list also proves that a command makes exactly one call.
    EXPECT_EQ(Calls{c.call}, dq_.calls) << c.command;
  }
  // dqsHitCountCommand is the same call.
  dq_.calls.clear();
  int32_t hits = -1;
  // The connecting words are not checked. In this command the fourth, sixth and eighth words are
  // used as table, column and value, whatever stands between them.
  EXPECT_EQ(0u, dqsHitCountCommand(context_, "MULTIPLE A B CUSTOMERS C CITY D X", nullptr, 4, &hits));
  EXPECT_EQ(Calls{"dqQueryViaIndex(5,7,CUSTOMERS,CITY,X;,)"}, dq_.calls);
}

TEST_F(SearchCommands, HitCountsGoOutLittleEndianInAtMostFourBytesEvenWhenTheQueryFails) {
  // Four different bytes make the order visible: the lowest, 04, must come first.
  dq_.hits = 0x01020304;
  ASSERT_EQ(0u, run("COMPRESS A B T C", 64));
  EXPECT_EQ(std::string("\x04\x03\x02\x01#", 5), result(5));
  // A result length of 2 keeps the two low bytes, so a caller with a short buffer gets a truncated
  // number and no error.
  ASSERT_EQ(0u, run("COMPRESS A B T C", 2));
  EXPECT_EQ(std::string("\x04\x03##", 4), result(4));
  ASSERT_EQ(0u, run("COMPRESS A B T C", 0));
  EXPECT_EQ("####", result(4));
  dq_.result = 2008;
  // The error code is returned, but the four count bytes are still written, as zeros. This differs
  // from the fetch commands, which leave the result untouched on failure.
  ASSERT_EQ(2008u, run("MULTIFIND C IN T", 64));
  EXPECT_EQ(std::string("\0\0\0\0#", 5), result(5));
}

TEST_F(SearchCommands, AFetchedRecordIsCopiedIntoTheResultLengthNulPadded) {
  dq_.data = "C0000001,ACME";
  // The record has 13 characters, so 7 NULs fill the result up to its length of 20, and the byte
  // after it stays as it was.
  ASSERT_EQ(0u, run("FETCH @ FROM T AT POSITION 1", 20));
  EXPECT_EQ(std::string("C0000001,ACME\0\0\0\0\0\0\0#", 21), result(21));
  // A result shorter than the record takes its first bytes, unterminated.
  ASSERT_EQ(0u, run("FETCH @ FROM T AT POSITION 1", 8));
  EXPECT_EQ("C0000001#", result(9));
  // The record buffer is 260 bytes: a record of 260 fits, a longer one is refused and the
  // result is left as it was.
  dq_.data = std::string(260, 'r');
  ASSERT_EQ(0u, run("FETCH @ FROM T AT POSITION 1", 300));
  EXPECT_EQ(std::string(260, 'r') + std::string(40, '\0') + "#", result(301));
  dq_.data = std::string(261, 'r');
  EXPECT_EQ(3010u, run("FETCH @ FROM T AT POSITION 1", 300));
  EXPECT_EQ(std::string(301, '#'), result(301));
  // The record is still one byte too long here, yet the data query layer's code is returned and
  // not 3010.
  dq_.result = 2008;
  EXPECT_EQ(2008u, run("FETCH @ FROM T AT POSITION 1", 20));
  EXPECT_EQ(std::string(21, '#'), result(21));
}

TEST_F(SearchCommands, FetchedKeysFollowTheirCountAndStopAtTheResultLength) {
  // The keys are 4 bytes each and are returned without separators, so three of them take 12 bytes
  // behind the six-digit count.
  dq_.data = "K001K002K003";
  dq_.fetchedCount = 3;
  ASSERT_EQ(0u, run("FETCH 3 KEYS FROM T AT POSITION 1", 64));
  EXPECT_EQ("000003K001K002K003#", result(19));
  // The count takes 6 of the 10 bytes, which leaves room for one key. It still says 3, so it tells
  // how many keys were fetched and not how many fit.
  ASSERT_EQ(0u, run("FETCH 3 KEYS FROM T AT POSITION 1", 10));
  EXPECT_EQ("000003K001#", result(11));
  // Even the count is cut when the result is shorter than six bytes.
  ASSERT_EQ(0u, run("FETCH 3 KEYS FROM T AT POSITION 1", 4));
  EXPECT_EQ("0000#", result(5));
  dq_.result = 2008;
  EXPECT_EQ(2008u, run("FETCH 3 KEYS FROM T AT POSITION 1", 64));
  EXPECT_EQ("######", result(6)) << "the count is written only on success";
}

TEST_F(SearchCommands, TransferWritesTheSavedNameWithinTheResultLength) {
  ASSERT_EQ(0u, run("TRANSFER $SI TO THE HOST", 64));
  EXPECT_EQ(std::string("Q0000001\0", 9), result(9));
  // The name is cut to 4 characters so that its NUL still fits into 5 bytes. A fetched record, by
  // contrast, is cut without a terminator.
  ASSERT_EQ(0u, run("TRANSFER $SI TO THE HOST", 5));
  EXPECT_EQ(std::string("Q000\0#", 6), result(6));
}

TEST_F(SearchCommands, ErrorCodes) {
  struct Case {
    const char* command;
    RzStatus code;
  };
  // The cases also fix which error wins when several apply. A bad position is reported before a
  // bad key count: "FETCH 0 KEYS" gives 3007 at position 0 and 3009 at position 1. For a transfer
  // the number of words is checked before the $ word matters, and a command word must match as a
  // whole, so COMPRESSION is unknown.
  const Case cases[] = {
      {"", 3003},
      {"  ; COMPRESS A B T C", 3003},
      {"WORD A B", 3004},
      {"SEARCH A B", 3004},
      {",COMPRESS A B T C", 3004},
      {"COMPRESSION A B T C", 3004},
      {"COMPRESS A B T", 3006},
      {"COMPRESS A B T C D", 3006},
      {"DELETE A B", 3006},
      {"FETCH A B C D E", 3006},
      {"FETCH A B C D E F G H I", 3006},
      {"MULTIPLE A B T C D E", 3006},
      {"MULTIFIND C IN", 3006},
      {"TRANSFER $SI A B", 3006},
      {"TRANSFER $XX A B C", 3005},
      {"TRANSFER SI A B C", 3005},
      {"FETCH @ FROM T AT POSITION 0", 3007},
      {"FETCH @ FROM T AT POSITION X", 3007},
      {"FETCH @ FROM T AT POSITION -2", 3007},
      {"FETCH 3 KEYS FROM T AT POSITION 0", 3007},
      {"FETCH 0 KEYS FROM T AT POSITION 0", 3007},
      {"FETCH 0 KEYS FROM T AT POSITION 1", 3009},
      {"FETCH N KEYS FROM T AT POSITION 1", 3009},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, run(c.command)) << c.command;
    EXPECT_EQ(std::string(64, '#'), result(64)) << c.command;
  }
  // The list is not cleared inside the loop, so this one check covers every case above.
  EXPECT_EQ(Calls{}, dq_.calls) << "no data query call for a refused command";

  EXPECT_EQ(57u, dqsCommand(context_, nullptr, nullptr, 64, result_.data()));
  EXPECT_EQ(57u, dqsCommand(context_, "COMPRESS A B T C", nullptr, 64, nullptr));
  // Handle 10 lies past the last of the ten contexts, and the next handle tried lies inside the
  // range but was not registered. Both give the same code.
  EXPECT_EQ(3002u, dqsCommand(10, "COMPRESS A B T C", nullptr, 64, result_.data()));
  EXPECT_EQ(3002u, dqsCommand(context_ + 1, "COMPRESS A B T C", nullptr, 64, result_.data()));
  // Handles count in their low 16 bits.
  EXPECT_EQ(0u, dqsCommand(0x10000u + context_, "COMPRESS A B T C", nullptr, 4, result_.data()));
  // The data query layer's codes pass through.
  dq_.result = 2003;
  // The layer's 2003 comes back unchanged from a delete and from a transfer alike.
  EXPECT_EQ(2003u, run("DELETE A B FILE"));
  EXPECT_EQ(2003u, run("TRANSFER $ID A B C"));
}

TEST_F(SearchCommands, AResultBufferThatCannotBeWrittenIs43) {
  ::razud::testing::ReadOnlyPage page;
  // Reading this page works and writing to it fails, so the call must turn the failed write into a
  // return code and not crash.
  ASSERT_NE(nullptr, page.get());
  dq_.data = "K001K002";
  dq_.fetchedCount = 2;
  for (const char* command : {"COMPRESS A B T C", "FETCH @ FROM T AT POSITION 1",
                              "FETCH 2 KEYS FROM T AT POSITION 1"}) {
    dq_.calls.clear();
    EXPECT_EQ(43u, dqsCommand(context_, command, nullptr, 16, page.get())) << command;
    // The query has already run when the write fails, so error 43 does not mean that nothing was
    // done.
    EXPECT_EQ(1u, dq_.calls.size()) << command;
  }
  // A failed query's own code comes first.
  dq_.result = 2008;
  EXPECT_EQ(2008u, dqsCommand(context_, "COMPRESS A B T C", nullptr, 16, page.get()));
  uint16_t* handle = page.get<uint16_t>();
  // Registration writes its handle through the caller's pointer and so has to survive the same
  // failed write.
  EXPECT_EQ(43u, dqsRegister("SALES", nullptr, handle));
}

TEST_F(SearchCommands, ExplainingAlwaysUsesTheLastStatusMemory) {
  char text[80];
  uint32_t composite = 0;
  // A null text or composite pointer is refused before the data query layer is called.
  EXPECT_EQ(57u, dqsExplainStatus(context_, 2008, sizeof text, nullptr, &composite));
  EXPECT_EQ(57u, dqsExplainStatus(context_, 2008, sizeof text, text, nullptr));
  EXPECT_EQ(Calls{}, dq_.calls);
  dq_.explained = 0x12345;  // the length comes back in 16 bits, zero-extended
  // Handle 9 is not registered and the call works all the same: the context is ignored, and 65535
  // goes out for both handles where other commands send 5 and 7.
  EXPECT_EQ(0x2345u, dqsExplainStatus(9, 2008, sizeof text, text, &composite));
  EXPECT_EQ(Calls{"dqExplainStatus(65535,65535,2008,0,80)"}, dq_.calls);
  EXPECT_STREQ("explained", text);
  EXPECT_EQ(0x00110201u, composite);
}

// No context is registered in advance, so a test here sees handles from 0 on and also the calls
// made by registering.
class SearchContexts : public ::testing::Test {
 protected:
  void TearDown() override { dqsUnregister(0, "UNREGALL"); }
  FakeDataQuery dq_;
};

TEST_F(SearchContexts, RegistrationOpensTheDataSourceAndUnregistrationClosesIt) {
  uint16_t a = 0, b = 0;
  ASSERT_EQ(0u, dqsRegister("SALES", nullptr, &a));
  // Option names may be in lower case, and quotes let a value contain a space. Only the DQOPTIONS
  // value reaches dqRegister; the project is accepted but not passed to it.
  ASSERT_EQ(0u, dqsRegister("SALESQ", "dqoptions=\"INI=x y.ini\", project=P", &b));
  EXPECT_EQ(0, a);
  EXPECT_EQ(1, b);
  EXPECT_EQ((Calls{"dqRegister((null))", "dqOpenDataSource(5,SALES,\"\")",
                   "dqRegister(INI=x y.ini)", "dqOpenDataSource(5,SALESQ,\"\")"}),
            dq_.calls);
  dq_.calls.clear();
  ASSERT_EQ(0u, dqsUnregister(a, nullptr));
  // The data source is closed before the registration it was opened under is ended.
  EXPECT_EQ((Calls{"dqCloseDataSource(5,7,(null))", "dqUnregister(5,(null))"}), dq_.calls);
  EXPECT_EQ(3002u, dqsUnregister(a, ""));
  char out[4];
  EXPECT_EQ(3002u, dqsCommand(a, "COMPRESS A B T C", nullptr, 4, out));
  // The freed context is taken again first.
  uint16_t c = 0xFFFF;
  ASSERT_EQ(0u, dqsRegister("SALES", "", &c));
  EXPECT_EQ(0, c);
}

TEST_F(SearchContexts, AFailedRegistrationEndsWhatItBegan) {
  // A failed registration must write 0xFFFF, so the variable starts at 0, which would otherwise
  // look like a valid first handle.
  uint16_t handle = 0;
  dq_.registerResult = 2001;
  EXPECT_EQ(2001u, dqsRegister("SALES", nullptr, &handle));
  EXPECT_EQ(0xFFFF, handle);
  EXPECT_EQ(Calls{"dqRegister((null))"}, dq_.calls);
  dq_.registerResult = 0;
  // Now the first step succeeds and the second fails, so the registration has to be undone. There
  // is no close call, because no data source was opened.
  dq_.openResult = 2019;
  dq_.calls.clear();
  EXPECT_EQ(2019u, dqsRegister("SALES", nullptr, &handle));
  EXPECT_EQ(0xFFFF, handle);
  EXPECT_EQ((Calls{"dqRegister((null))", "dqOpenDataSource(5,SALES,\"\")", "dqUnregister(5,(null))"}),
            dq_.calls);
  // Neither failure kept a context.
  dq_.openResult = 0;
  ASSERT_EQ(0u, dqsRegister("SALES", nullptr, &handle));
  EXPECT_EQ(0, handle);
}

TEST_F(SearchContexts, RegistrationErrors) {
  uint16_t handle = 0;
  EXPECT_EQ(57u, dqsRegister(nullptr, nullptr, &handle));
  EXPECT_EQ(57u, dqsRegister("SALES", nullptr, nullptr));
  // These are an unknown word, a name without a value, and two with a second equals sign outside
  // quotes. They are refused before any data query call is made.
  for (const char* options : {"NOSUCH", "PROJECT", "DQOPTIONS=INI=x", "P=a=b"}) {
    handle = 0;
    EXPECT_EQ(11u, dqsRegister("SALES", options, &handle)) << options;
    EXPECT_EQ(0xFFFF, handle) << options;
  }
  EXPECT_EQ(Calls{}, dq_.calls);
  // Ten registrations fill the table with handles 0 to 9, and the next one gets 3001.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0u, dqsRegister("SALES", nullptr, &handle));
  EXPECT_EQ(9, handle);
  EXPECT_EQ(3001u, dqsRegister("SALES", nullptr, &handle));
  EXPECT_EQ(0xFFFF, handle);
  EXPECT_EQ(11u, dqsUnregister(0, "EVERYTHING"));
  EXPECT_EQ(3002u, dqsUnregister(10, nullptr));
}

TEST_F(SearchContexts, ALongDataSourceNameOpensThatDataSource) {
  const std::string name(40, 'S');
  uint16_t handle = 0;
  ASSERT_EQ(0u, dqsRegister(name.c_str(), nullptr, &handle));
  // Entry 0 is the dqRegister call, so the open call is entry 1. It must carry all 40 characters
  // of the name.
  EXPECT_EQ("dqOpenDataSource(5," + name + ",\"\")", dq_.calls.at(1));
}

TEST_F(SearchContexts, UnregisterAllEndsEveryContext) {
  uint16_t handle = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0u, dqsRegister("SALES", nullptr, &handle));
  // Ending the middle context leaves a gap between 0 and 2, so the call that ends everything has
  // to skip a free entry and go on.
  ASSERT_EQ(0u, dqsUnregister(1, nullptr));
  dq_.calls.clear();
  dq_.result = 2008;  // failures while ending are not reported
  // With this option the handle is ignored, so even 12345 is accepted, and the option may be in
  // lower case. Two close and unregister pairs are expected, one for each context still open.
  EXPECT_EQ(0u, dqsUnregister(12345, "unregall"));
  EXPECT_EQ((Calls{"dqCloseDataSource(5,7,(null))", "dqUnregister(5,(null))",
                   "dqCloseDataSource(5,7,(null))", "dqUnregister(5,(null))"}),
            dq_.calls);
  char out[4];
  // The failures reported by the layer did not keep a context alive: each of the three handles is
  // now unknown.
  for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(3002u, dqsCommand(c, "COMPRESS A B T C", nullptr, 4, out));
}

}  // namespace
}  // namespace razud::search::test
