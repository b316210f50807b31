// One request and its reply over a link, against the scripted host.
#include "transport/exchange.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "wire/byte_codec.h"
#include "core/status_codes.h"
#include "transport/socket_binding.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"
#include "platform/testing/test_memory.h"

namespace razud::transport {
namespace {

using core::LinkEntry;
namespace fx = ::razud::testing;
using fx::Fault;
using fx::FixtureOptions;
using fx::Reply;
using fx::WireFixture;

constexpr uint16_t kWire = 1070;

// Every block handed to the sockets library's send, as it went on the wire.
struct SendLog {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> pieces;
};
SendLog sendLog;

RzSendFn boundSend = nullptr;  // the send of the library bound before recording began

int RZ_SOCKAPI recordingSend(RzSocket s, const char* buffer, int length, int flags) {
  {
    std::lock_guard<std::mutex> lock(sendLog.mutex);
    sendLog.pieces.emplace_back(buffer, buffer + length);
  }
  return boundSend(s, buffer, length, flags);
}

class ExchangeTest : public ::testing::Test {
 protected:
  explicit ExchangeTest(FixtureOptions options = {}) : fixture_(options) {}
  void SetUp() override { attach(); }
  void TearDown() override {
    fx::detachLink(link_);
    testing::setSocketFunctions(nullptr);
  }
  void attach() {
    link_ = fx::attachLink(fixture_, 0);
    entry_ = core::linkEntry(0);
    request_ = entry_->send.data.get();
    reply_ = entry_->receive.data.get();
  }
  // Binds the sockets again with every send recorded, as built-in ones unless builtIn is false
  // (then as a library named in the settings).
  void recordSends(bool builtIn = true) {
    SocketFunctions f = sockets();
    if (f.send != &recordingSend) boundSend = f.send;
    f.send = &recordingSend;
    if (!builtIn) f.receiveWithin = nullptr;  // bound only from the built-in sockets
    testing::setSocketFunctions(&f, builtIn);
    std::lock_guard<std::mutex> lock(sendLog.mutex);
    sendLog.pieces.clear();
  }
  uint32_t call(size_t requestLength, size_t maxReply = 65535, size_t* got = nullptr) {
    return na_SendHostMsg(entry_, &link_, kWire, requestLength, request_, maxReply, reply_, got);
  }

  WireFixture fixture_;
  RzLink link_{};
  LinkEntry* entry_ = nullptr;
  uint8_t* request_ = nullptr;
  uint8_t* reply_ = nullptr;
};

TEST_F(ExchangeTest, LargestRequestGoesAndOneByteMoreIsRefusedUnsent) {
  for (size_t i = 0; i < 65535; ++i) request_[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(call(65535), 0u);
  auto reqs = fixture_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header.dataLength, 65535u);
  EXPECT_EQ(reqs[0].header.flags, 0);
  EXPECT_EQ(reqs[0].header.wireCode, kWire);
  EXPECT_EQ(0, std::memcmp(reqs[0].data.data(), request_, 65535));

  EXPECT_EQ(call(65536), code::kRequestTooLong);
  EXPECT_EQ(fixture_.requestCount(), 1u);
}

TEST_F(ExchangeTest, RepliesUpToTheLimitAreTakenAndLongerOnesRefusedWithTheLinkKeptInStep) {
  fixture_.queue(Reply::status(1, std::vector<uint8_t>(2, 0xAB)));     // exactly 44 bytes
  fixture_.queue(Reply::status(2, std::vector<uint8_t>(58, 0xCD)));    // 100 bytes
  fixture_.queue(Reply::status(3));
  size_t got = 0;
  EXPECT_EQ(call(4, 44, &got), 0u);
  EXPECT_EQ(got, 44u);
  EXPECT_EQ(reply_[43], 0xAB);
  EXPECT_EQ(call(4, 44), code::kReplyTooLong);
  // The refused reply's data was read and thrown away: the next exchange reads its own reply.
  EXPECT_EQ(call(4, 44, &got), 0u);
  EXPECT_EQ(got, 42u);
  EXPECT_EQ(reply_[0], 3);
}

// No reply can be longer than 65,535 bytes: an announced length past that is not read (a
// hostile host could announce 4 GB), the call gives 23 and the link is dropped, so the next
// call gets 30 without reading the rest as its reply.
TEST_F(ExchangeTest, HeaderAnnouncingMoreThanAnyReplyCanHoldDropsTheLinkUnread) {
  for (int64_t announced : {int64_t{65536}, int64_t{100000}, int64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(announced);
    Reply huge = Reply::status(5, std::vector<uint8_t>(100, 1));
    huge.announcedLength = announced;
    fixture_.queue(huge);
    EXPECT_EQ(call(4, 1u << 20), code::kReplyTooLong);
    size_t sent = fixture_.requestCount();
    EXPECT_EQ(call(4), code::kConnectionClosed);
    EXPECT_EQ(fixture_.requestCount(), sent);  // nothing more went out on the dropped link
    fx::detachLink(link_);
    attach();
  }
}

TEST_F(ExchangeTest, CompressedRepliesAreExpandedWithinTheCallersLimit) {
  Reply packed = Reply::status(0, std::vector<uint8_t>(1000, 'Z'));
  packed.compress = true;
  fixture_.queue(packed);
  fixture_.queue(packed);
  fixture_.queue(Reply::status(9));
  size_t got = 0;
  ASSERT_EQ(call(4, 65535, &got), 0u);
  EXPECT_EQ(got, 1042u);
  EXPECT_EQ(reply_[1041], 'Z');
  // Small on the wire, but it would expand past a 500-byte limit.
  reply_[500] = 0x5A ^ 0xFF;
  EXPECT_EQ(call(4, 500), code::kReplyTooLong);
  EXPECT_EQ(reply_[500], 0x5A ^ 0xFF);
  EXPECT_EQ(call(4, 500, &got), 0u);
  EXPECT_EQ(reply_[0], 9);
}

TEST_F(ExchangeTest, ARefusedReplyWithinWhatAReplyCanBeIsReadAndTheLinkStaysInStep) {
  fixture_.queue(Reply::status(7, std::vector<uint8_t>(60000, 3)));
  fixture_.queue(Reply::status(8));
  EXPECT_EQ(call(4, 1000), code::kReplyTooLong);
  EXPECT_EQ(call(4), 0u);
  EXPECT_EQ(reply_[0], 8);
}

// A reply must answer its request: one of another class or with another wire code gives 30 and
// drops the link, so that nothing read after it is taken for the next call's reply.
TEST_F(ExchangeTest, AReplyThatDoesNotAnswerTheRequestDropsTheLink) {
  struct Case {
    const char* name;
    uint16_t messageClass;
    int32_t wireCode;
  };
  for (const Case& c : {Case{"another wire code", 0, kWire + 1}, Case{"class 5", 5, -1},
                        Case{"class 2", 2, -1}}) {
    SCOPED_TRACE(c.name);
    Reply wrong = Reply::status(1);
    wrong.messageClass = c.messageClass;
    wrong.wireCode = c.wireCode;
    fixture_.queue(wrong);
    EXPECT_EQ(call(4), code::kConnectionClosed);
    size_t sent = fixture_.requestCount();
    EXPECT_EQ(call(4), code::kConnectionClosed);
    EXPECT_EQ(fixture_.requestCount(), sent);
    fx::detachLink(link_);
    attach();
  }
}

TEST_F(ExchangeTest, EmptyReplyIsAccepted) {
  Reply empty;
  fixture_.queue(empty);
  size_t got = 99;
  EXPECT_EQ(call(4, 65535, &got), 0u);
  EXPECT_EQ(got, 0u);
}

TEST_F(ExchangeTest, ServerClosingMidReplyGives30) {
  Reply cut = Reply::status(0, std::vector<uint8_t>(500, 1));
  cut.fault = Fault::kCloseMidReply;
  fixture_.queue(cut);
  EXPECT_EQ(call(4), code::kConnectionClosed);
}

// The kernel takes a reply's data at once when it came with its header; data that come later
// (plain, compressed, in several pieces) are waited for.
TEST_F(ExchangeTest, DataThatComeAfterTheirHeaderAreWaitedFor) {
  struct Case {
    const char* name;
    size_t payload;
    bool compress;
  };
  for (const Case& c : {Case{"plain", 58, false}, Case{"compressed", 400, true},
                        Case{"pieces", 40000, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> payload(c.payload);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i % 5 == 0 ? i : 7);
    Reply late = Reply::status(0, payload);
    late.compress = c.compress;
    late.fault = Fault::kSlowData;
    late.delayMs = 30;
    fixture_.queue(late);
    size_t got = 0;
    ASSERT_EQ(call(4, 65535, &got), 0u);
    ASSERT_EQ(got, 42 + payload.size());
    EXPECT_EQ(0, std::memcmp(reply_ + 42, payload.data(), payload.size()));
  }
}

TEST_F(ExchangeTest, ServerClosingInsteadOfReplyingGives30) {
  Reply none;
  none.fault = Fault::kCloseInsteadOfReply;
  fixture_.queue(none);
  EXPECT_EQ(call(4), code::kConnectionClosed);
}

TEST_F(ExchangeTest, LargeBlocksGoInPiecesOf32767Bytes) {
  recordSends();
  std::memset(request_, 'x', 40000);
  ASSERT_EQ(call(40000), 0u);
  std::lock_guard<std::mutex> lock(sendLog.mutex);
  ASSERT_EQ(sendLog.pieces.size(), 3u);
  EXPECT_EQ(sendLog.pieces[0].size(), 12u);  // the header is a block of its own
  EXPECT_EQ(sendLog.pieces[1].size(), 32767u);
  EXPECT_EQ(sendLog.pieces[2].size(), 7233u);
}

// Over the built-in sockets a request whose header and data fit one piece leaves in one send;
// a larger one, and any request over a library named in the settings, sends its header first.
TEST_F(ExchangeTest, ARequestThatFitsOnePieceLeavesInOneSend) {
  struct Case {
    const char* name;
    bool builtIn;
    size_t dataLength;
    std::vector<size_t> sends;
  };
  const Case cases[] = {
      {"exactly one piece", true, 32767 - 12, {32767}},
      {"one byte more", true, 32767 - 11, {12, 32756}},
      {"no data", true, 0, {12}},
      {"library of the settings", false, 5, {12, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recordSends(c.builtIn);
    for (size_t i = 0; i < c.dataLength; ++i) request_[i] = static_cast<uint8_t>(i * 13 + 1);
    ASSERT_EQ(call(c.dataLength), 0u);
    auto reqs = fixture_.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back().header.dataLength, c.dataLength);
    EXPECT_EQ(reqs.back().header.wireCode, kWire);
    EXPECT_EQ(reqs.back().data, std::vector<uint8_t>(request_, request_ + c.dataLength));
    std::lock_guard<std::mutex> lock(sendLog.mutex);
    std::vector<size_t> sizes;
    for (const auto& p : sendLog.pieces) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.sends);
  }
}

TEST_F(ExchangeTest, NullArgumentsAndForeignProtocolsAreRefused) {
  EXPECT_EQ(na_SendHostMsg(entry_, &link_, kWire, 4, nullptr, 65535, reply_), code::kNullArgument);
  EXPECT_EQ(na_SendHostMsg(nullptr, &link_, kWire, 4, request_, 65535, reply_), code::kNullArgument);
  entry_->protocol = core::kProtocolVozuri;
  EXPECT_EQ(call(4), code::kNotTcp);
  entry_->protocol = core::kProtocolTcp;
  EXPECT_EQ(fixture_.requestCount(), 0u);
}

class CompressingExchangeTest : public ExchangeTest {
 protected:
  void SetUp() override {
    testing::setSocketFunctions(nullptr);  // bound again, reading CompressData
    attach();
  }
  fx::KernelSettings settings_{"[Winsock]\nCompressData=1\n"};
};

TEST_F(CompressingExchangeTest, RequestsGoCompressedOnlyWhenThatIsShorter) {
  const uint8_t distinct[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(request_, distinct, 10);
  ASSERT_EQ(call(10), 0u);
  std::memset(request_, 'A', 1000);
  ASSERT_EQ(call(1000), 0u);
  auto reqs = fixture_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header.flags, 0);
  EXPECT_EQ(reqs[0].header.dataLength, 10u);
  EXPECT_EQ(reqs[1].header.flags, 1);
  EXPECT_EQ(reqs[1].header.dataLength, 16u);
  EXPECT_EQ(reqs[1].data, std::vector<uint8_t>(1000, 'A'));
  // The request block itself is left as it was.
  EXPECT_EQ(request_[999], 'A');
}

FixtureOptions scrambled() {
  FixtureOptions o;
  o.statusBlock[10] = 0x02;  // flags bit 1: scrambling
  return o;
}

class ScrambledExchangeTest : public ExchangeTest {
 protected:
  ScrambledExchangeTest() : ExchangeTest(scrambled()) {}
};

uint8_t rotateLeft(uint8_t v, unsigned r) {
  r %= 8;
  return r == 0 ? v : static_cast<uint8_t>((v << r) | (v >> (8 - r)));
}

TEST_F(ScrambledExchangeTest, BlocksAreScrambledOnTheWireAndTheCallersBlockIsRestored) {
  recordSends();
  const uint8_t block[5] = {0x01, 0x80, 0x0F, 0xF0, 0x55};
  std::memcpy(request_, block, sizeof block);
  fixture_.queue(Reply::status(0x21, {0x01, 0x02, 0x03}));
  ASSERT_EQ(call(sizeof block), 0u);
  EXPECT_EQ(0, std::memcmp(request_, block, sizeof block));
  // The host saw the request as it was meant.
  auto reqs = fixture_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].data, std::vector<uint8_t>(block, block + 5));
  // On the wire each byte i of an n-byte block was rotated left by (n - i) mod 8, the header
  // and the data each a block, though they left in one send.
  std::lock_guard<std::mutex> lock(sendLog.mutex);
  ASSERT_EQ(sendLog.pieces.size(), 1u);
  ASSERT_EQ(sendLog.pieces[0].size(), 17u);
  uint8_t header[12] = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, static_cast<uint8_t>(kWire & 0xFF), static_cast<uint8_t>(kWire >> 8)};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(sendLog.pieces[0][i], rotateLeft(header[i], static_cast<unsigned>(12 - i))) << i;
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sendLog.pieces[0][12 + i], rotateLeft(block[i], static_cast<unsigned>(5 - i))) << i;
  // And the reply came back unscrambled.
  EXPECT_EQ(reply_[0], 0x21);
  EXPECT_EQ(reply_[42], 0x01);
  EXPECT_EQ(reply_[44], 0x03);
}

}  // namespace
}  // namespace razud::transport
