// Host parameters, host commands and user exits: request layouts, what the result receives,
// and the bounds on what a host reply may write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "core/link_table.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/wire_fixture.h"
#include "tests/transport/host_info.h"

namespace razud::testing {
namespace {

// Checks the host parameter calls at byte level against a scripted host: a test queues a reply,
// makes the call, then looks at the recorded request and at the caller's buffers, some of them
// filled with a pattern beforehand so that a stray write shows. The requests examined share one
// layout: a 128-byte base field, a little-endian parameter number of two bytes, the value, and a
// closing zero byte. ra_DoHostCmd and ra_UserExit use it with parameters 1 and 7. The last two
// tests go through na_OpenServer, which receives its host information in the same kind of reply.
std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The link is attached without recording a request, so requestCount() covers just the calls a test
// makes; the null argument test relies on that when it expects 0.
class HostParameterTest : public ::testing::Test {
 protected:
  void SetUp() override { link_ = attachLink(host_, 0); }
  void TearDown() override { detachLink(link_); }
  // With nothing recorded this gives an empty record, so a size assertion fails where back() on an
  // empty vector would be undefined.
  RecordedRequest lastRequest() {
    auto r = host_.requests();
    return r.empty() ? RecordedRequest{} : r.back();
  }
  WireFixture host_;
  RzLink link_{};
};

TEST_F(HostParameterTest, AHostCommandSendsParameterOneAndReturnsTheCondition) {
  host_.queue(parameterReply(-5, {}));
  const char command[] = "SHOWJOB;XY";
  uint16_t length = 10;
  // The pattern shows whether the upper half is written: -5 is 0xFFFB in 16 bits, and a
  // sign-extended store would give 0xFFFFFFFB.
  uint32_t result = 0xEEEEEEEE;
  ASSERT_EQ(ra_DoHostCmd(&link_, "  SALES;", &length, command, &result), 0u);
  EXPECT_EQ(result, 0xFFFBu);  // the condition word, zero-extended
  RecordedRequest r = lastRequest();
  EXPECT_EQ(r.header.wireCode, 1200);
  // 128 for the base field, 2 for the parameter number, 10 for the command and 1 for the zero
  // byte.
  ASSERT_EQ(r.data.size(), 141u);
  // The base name goes out as given, with its leading blanks and the semicolon.
  EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 8), "  SALES;");
  EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 128), std::string(120, ' '));
  EXPECT_EQ(loadLe16(r.data.data() + 128), 1);
  EXPECT_EQ(std::string(r.data.begin() + 130, r.data.begin() + 140), "SHOWJOB;XY");
  EXPECT_EQ(r.data[140], 0);
}

TEST_F(HostParameterTest, TheParameterNumberDecidesWhatResultReceives) {
  struct Case {
    int16_t parameter;
    size_t copied;  // bytes of result written
  };
  // Parameters 1, 2 and 5 receive the condition as four bytes, 3, 4 and 6 to 9 the bytes of the
  // value. The numbers outside 1 to 9 still succeed but leave result alone.
  const Case cases[] = {{1, 4}, {2, 4}, {5, 4}, {3, 6}, {4, 6}, {6, 6}, {7, 6}, {8, 6}, {9, 6},
                        {0, 0}, {10, 0}, {-1, 0}};
  for (const Case& c : cases) {
    // The reply carries a condition and a value at once, so what lands in result tells which of
    // the two was chosen.
    host_.queue(parameterReply(9, bytes("abcdef")));
    uint8_t result[16];
    std::memset(result, 0xEE, sizeof result);
    uint16_t length = 0;
    ASSERT_EQ(ra_SetHostParm(&link_, "   ", &c.parameter, &length, "", result), 0u) << c.parameter;
    if (c.copied == 4) {
      EXPECT_EQ(loadLe32(result), 9u);
    } else if (c.copied == 6) {
      EXPECT_EQ(std::string(result, result + 6), "abcdef");
    }
    // The first byte past the expected ones must keep the pattern; with nothing copied that is
    // result[0].
    EXPECT_EQ(result[c.copied], 0xEE) << c.parameter;
  }
}

TEST_F(HostParameterTest, ARequestThatWouldReach65536BytesIsRefused) {
  std::vector<uint8_t> value(65404, 'v');
  uint8_t result[8];
  int16_t parameter = 4;
  // 128 + 2 + 65405 + 1 makes 65536, one more than a 16-bit length can hold. With 65404 the
  // request is 65535 bytes and goes out.
  uint16_t length = 65405;
  value.resize(length);
  EXPECT_EQ(ra_SetHostParm(&link_, "   ", &parameter, &length, value.data(), result), 6u);
  EXPECT_EQ(host_.requestCount(), 0u);
  length = 65404;
  EXPECT_EQ(ra_SetHostParm(&link_, "   ", &parameter, &length, value.data(), result), 0u);
  EXPECT_EQ(lastRequest().data.size(), 65535u);
}

TEST_F(HostParameterTest, ALengthWordBeyondTheReplyCopiesNothing) {
  Reply r = parameterReply(0, bytes("abc"));
  // The word at offset 2 is the value's length: it claims 400 bytes where three follow. As result
  // has room for 512, a copy that believed it would show up in result[0] without overrunning the
  // array.
  storeLe16(r.data.data() + 2, 400);
  host_.queue(r);
  uint8_t result[512];
  std::memset(result, 0xEE, sizeof result);
  int16_t parameter = 6;
  uint16_t length = 0;
  EXPECT_EQ(ra_SetHostParm(&link_, "   ", &parameter, &length, "", result), 23u);
  EXPECT_EQ(result[0], 0xEE);
}

TEST_F(HostParameterTest, NullArgumentsGive57WithoutAnExchange) {
  int16_t parameter = 1;
  uint16_t length = 0;
  uint32_t result;
  // One argument is null at a time while the others are valid, so each 57 can be put down to that
  // argument.
  EXPECT_EQ(ra_SetHostParm(&link_, "   ", nullptr, &length, "", &result), 57u);
  EXPECT_EQ(ra_SetHostParm(&link_, "   ", &parameter, nullptr, "", &result), 57u);
  EXPECT_EQ(ra_SetHostParm(&link_, nullptr, &parameter, &length, "", &result), 57u);
  EXPECT_EQ(ra_SetHostParm(&link_, "   ", &parameter, &length, "", nullptr), 57u);
  EXPECT_EQ(ra_DoHostCmd(&link_, "   ", nullptr, "", &result), 57u);
  EXPECT_EQ(host_.requestCount(), 0u);
}

TEST_F(HostParameterTest, AUserExitSendsItsValueUnderParameterSeven) {
  host_.queue(parameterReply(0, bytes("XYZ")));
  uint8_t data[3] = {'a', 'b', 'c'};
  int reserved = 0;
  ASSERT_EQ(ra_UserExit(&link_, "PROC", "X", &reserved, 3, data), 0u);
  RecordedRequest r = lastRequest();
  EXPECT_EQ(r.header.wireCode, 1200);
  // The value packs the exit name and the parameter text, each with its NUL, a two-byte length and
  // the data: 5 + 2 + 2 + 3 = 12.
  ASSERT_EQ(r.data.size(), 130u + 12u + 1u);
  EXPECT_EQ(std::string(r.data.begin(), r.data.begin() + 128), std::string(128, ' '));
  EXPECT_EQ(loadLe16(r.data.data() + 128), 7);
  const uint8_t expected[12] = {'P', 'R', 'O', 'C', 0, 'X', 0, 3, 0, 'a', 'b', 'c'};
  EXPECT_EQ(0, std::memcmp(r.data.data() + 130, expected, sizeof expected));
  EXPECT_EQ(std::string(data, data + 3), "XYZ");
}

TEST_F(HostParameterTest, AnUnknownUserExitGives56AfterTheDataIsCopied) {
  host_.queue(parameterReply(666, bytes("no")));
  uint8_t data[4] = {'1', '2', '3', '4'};
  int reserved = 0;
  // The copy happens although the call fails: two bytes of the reply replace "12" and "34" stays.
  // A caller must not count on unchanged data after 56.
  EXPECT_EQ(ra_UserExit(&link_, "NOPE", "", &reserved, 4, data), 56u);
  EXPECT_EQ(std::string(data, data + 4), "no34");
}

TEST_F(HostParameterTest, TheHostCannotWritePastTheUserExitData) {
  host_.queue(parameterReply(0, bytes("0123456789")));
  // The call is told of four bytes; the dashes behind them are a guard that a copy of all ten
  // reply bytes would overwrite.
  uint8_t data[8] = {'a', 'b', 'c', 'd', '-', '-', '-', '-'};
  int reserved = 0;
  EXPECT_EQ(ra_UserExit(&link_, "ECHO", "", &reserved, 4, data), 0u);
  EXPECT_EQ(std::string(data, data + 8), "0123----");
}

TEST_F(HostParameterTest, AUserExitValueOver4096BytesIsRefusedWhole) {
  std::vector<uint8_t> data(4096 - 4 - 1 - 2, 'd');  // "EXY" and NUL, "" and NUL, 2: 4096 in all
  int reserved = 0;
  EXPECT_EQ(ra_UserExit(&link_, "EXY", "", &reserved, static_cast<uint16_t>(data.size()), data.data()), 0u);
  EXPECT_EQ(lastRequest().data.size(), 130u + 4096u + 1u);
  // The data was 4089 bytes; one more takes the packed value to 4097.
  data.push_back('d');
  EXPECT_EQ(ra_UserExit(&link_, "EXY", "", &reserved, static_cast<uint16_t>(data.size()), data.data()), 43u);
  // The name counts towards the limit as well, so a single byte of data does not help.
  std::string longName(5000, 'N');
  uint8_t one = 0;
  EXPECT_EQ(ra_UserExit(&link_, longName.c_str(), "", &reserved, 1, &one), 43u);
  // Only the first call reached the host; the refused ones sent no shortened request.
  EXPECT_EQ(host_.requestCount(), 1u);
  EXPECT_EQ(ra_UserExit(&link_, "EXY", "", nullptr, 1, &one), 57u);
}

// The host information block of na_OpenServer never takes more than its 438 bytes.
TEST(OpenHostInformation, ALongerBlockIsCutToTheLinkEntrysField) {
  WireFixture host;
  std::vector<uint8_t> big = hostInfoBlock(HostInfo{});
  // Copied whole, these 2000 bytes would run 1562 past the field's 438.
  big.resize(2000, 'Z');
  host.queue(parameterReply(0, big));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  const core::LinkEntry& e = *core::linkEntry(link.index);
  EXPECT_TRUE(std::equal(e.hostInfo.begin(), e.hostInfo.end(), big.begin()));
  // The neighbouring entry is untouched.
  EXPECT_EQ(core::linkEntry(link.index + 1)->state, core::kLinkFree);
  // These tests have no fixture to clean up after them, and a link left open would keep its entry
  // taken for later tests in the process.
  closeAllLinks();
}

TEST(OpenHostInformation, AShortBlockLeavesTheRestZero) {
  WireFixture host;
  host.queue(parameterReply(0, bytes("ABCDEF")));
  RzServerDescription d = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&d, &link), 0u);
  const core::LinkEntry& e = *core::linkEntry(link.index);
  EXPECT_EQ(std::string(e.hostInfo.begin(), e.hostInfo.begin() + 6), "ABCDEF");
  // The remaining 432 bytes must be zero, so that nothing of an earlier link in the same entry
  // shows through.
  EXPECT_TRUE(std::all_of(e.hostInfo.begin() + 6, e.hostInfo.end(), [](uint8_t b) { return b == 0; }));
  closeAllLinks();
}

}  // namespace
}  // namespace razud::testing
