// The server's framing against a server running on a loopback port: greeting, status block,
// refusal, port move, scrambling, compression and malformed input.
#include <gtest/gtest.h>

#include "wire/byte_codec.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "wire/compression.h"
#include "wire/frame.h"

namespace razud::host::testing {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> echoed(const ReplyFrame& reply) {
  // A reply without a full status area gives an empty vector, so the comparison in the test fails
  // instead of reading past the end.
  if (reply.data.size() < 42) return {};
  return {reply.data.begin() + 42, reply.data.end()};
}

TEST(ServerProtocolTest, GreetingIsAnsweredWithAHeaderOfClassZero) {
  RunningServer server(testConfig());
  TestClient client;
  ASSERT_TRUE(client.connect(server.port()));
  auto answer = client.greet();
  ASSERT_TRUE(answer);
  wire::MessageHeader h = wire::decodeHeader(answer->data());
  EXPECT_EQ(h.dataLength, 0u);
  EXPECT_EQ(h.messageClass, 0);
  EXPECT_EQ(h.fixed, 1);
}

TEST(ServerProtocolTest, StatusBlockCarriesTheSettings) {
  struct Case {
    bool logon, scramble, message53;
    int16_t version, hostType;
    // One bit per switch: logon is 1, scramble 2 and message53 4, so the last case, with all three
    // on, expects 7.
    uint16_t flags;
  } cases[] = {
      {false, false, false, 30312, 1, 0},
      {true, false, false, 30312, 1, 1},
      {false, true, false, 30320, 0, 2},
      {false, false, true, 30399, 2, 4},
      {true, true, true, 30311, 1, 7},
  };
  for (const Case& c : cases) {
    HostConfig config = testConfig();
    config.requireLogon = c.logon;
    config.scramble = c.scramble;
    config.showMessage53 = c.message53;
    config.version = c.version;
    config.hostType = c.hostType;
    // The settings are fixed when the server is built, so each case starts a server of its own.
    RunningServer server(config);
    TestClient client;
    ASSERT_TRUE(client.connect(server.port()));
    ASSERT_TRUE(client.greet());
    auto status = client.readStatusBlock();
    ASSERT_TRUE(status);
    const uint8_t* s = status->data();
    EXPECT_EQ(loadLe16(s + 0), 1) << "order mark";
    EXPECT_EQ(loadLe16(s + 2), 0) << "status";
    EXPECT_EQ(static_cast<int16_t>(loadLe16(s + 4)), c.version);
    EXPECT_EQ(static_cast<int16_t>(loadLe16(s + 6)), c.hostType);
    // testConfig asks for port 0, so the number is known only from the running server.
    EXPECT_EQ(loadLe16(s + 8), server.port()) << "the port connected to";
    EXPECT_EQ(loadLe16(s + 10), c.flags);
  }
}

TEST(ServerProtocolTest, ConnectionsOverTheLimitAreRefused) {
  HostConfig config = testConfig();
  config.maxConnections = 2;
  RunningServer server(config);
  TestClient a, b, c;
  ASSERT_TRUE(a.open(server.port()));
  ASSERT_TRUE(b.open(server.port()));
  // Both sessions must be counted before the third client connects, or it could still find a free
  // slot and be let in.
  ASSERT_TRUE(server.waitForActive(2));

  ASSERT_TRUE(c.connect(server.port()));
  auto answer = c.greet();
  ASSERT_TRUE(answer);
  // The message class is the 16-bit little-endian word at byte 4 of the header. An accepted
  // greeting has 0 there.
  EXPECT_EQ(loadLe16(answer->data() + 4), 5) << "refusal class";
  EXPECT_TRUE(c.closedByServer()) << "no status block, connection closed";
  EXPECT_TRUE(server.logContains("refused"));

  // The accepted sessions keep working, and a freed slot is taken again.
  auto reply = a.call(kStubEcho, bytes("still here"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(echoed(*reply), bytes("still here"));
  b.close();
  // Closing b only ends the client's side. The server has to notice it and lower its count from 2
  // to 1 before d can take the slot.
  ASSERT_TRUE(server.waitForActive(1));
  TestClient d;
  EXPECT_TRUE(d.open(server.port()));
}

TEST(ServerProtocolTest, PortMoveNamesTheMovePortAndServesThereWithoutStatusBlock) {
  for (bool scramble : {false, true}) {
    HostConfig config = testConfig();
    config.movePort = freeLoopbackPort();
    config.scramble = scramble;
    RunningServer server(config);
    ASSERT_EQ(server.movePort(), config.movePort);

    TestClient first;
    ASSERT_TRUE(first.connect(server.port()));
    ASSERT_TRUE(first.greet());
    auto status = first.readStatusBlock();
    ASSERT_TRUE(status);
    // Bytes 8 and 9 of the status block hold the port the client should go on with: here the move
    // port, and without a move the port it connected to.
    EXPECT_EQ(loadLe16(status->data() + 8), config.movePort);
    first.close();

    // The moved client already holds the status block: with scrambling on, its greeting is
    // scrambled like every later block.
    TestClient moved;
    ASSERT_TRUE(moved.connect(server.movePort()));
    // Must come before greet, unlike on the main port, where the greeting is plain and scrambling
    // starts after the status block.
    moved.setScrambling(scramble);
    auto answer = moved.greet();
    ASSERT_TRUE(answer) << "scramble " << scramble;
    EXPECT_EQ(loadLe16(answer->data() + 4), 0);
    EXPECT_EQ(loadLe16(answer->data() + 8), 1);
    // The next bytes are the reply to a request: no status block came in between.
    auto reply = moved.call(kStubEcho, bytes("moved"));
    ASSERT_TRUE(reply) << "scramble " << scramble;
    EXPECT_EQ(reply->condition(), 0);
    EXPECT_EQ(echoed(*reply), bytes("moved"));
    EXPECT_TRUE(server.logContains("(moved)"));
  }
}

TEST(ServerProtocolTest, ScramblingAppliesToEveryBlockAfterTheStatusBlock) {
  HostConfig config = testConfig();
  config.scramble = true;
  RunningServer server(config);
  TestClient client;
  ASSERT_TRUE(client.connect(server.port()));
  // Greeting, its answer and the status block travel plain.
  auto answer = client.greet();
  ASSERT_TRUE(answer);
  EXPECT_EQ(loadLe16(answer->data() + 8), 1);
  auto status = client.readStatusBlock();
  ASSERT_TRUE(status);
  EXPECT_EQ(loadLe16(status->data() + 0), 1);

  // Switched on only now: any earlier and the client would misread the plain greeting answer or
  // status block.
  client.setScrambling(true);
  std::vector<uint8_t> payload = bytes("scrambled both ways \x01\x80\xff");
  ASSERT_TRUE(client.sendRequest(kStubEcho, payload));
  // The reply header on the wire: the fixed word's 1 at byte 8 is rotated left by 4.
  client.setScrambling(false);
  uint8_t raw[12];
  ASSERT_TRUE(client.readBlock(raw, sizeof raw));
  EXPECT_EQ(raw[8], 0x10);
  EXPECT_EQ(raw[9], 0x00);
  // Header and data are scrambled as separate blocks, so each is unscrambled on its own, and the
  // header first because it gives the length of the data.
  wire::unscrambleBlock(raw, sizeof raw);
  wire::MessageHeader h = wire::decodeHeader(raw);
  // Checked before the vector is sized, so a header that was unscrambled wrongly cannot ask for
  // gigabytes.
  ASSERT_LE(h.dataLength, 65535u);
  std::vector<uint8_t> data(h.dataLength);
  ASSERT_TRUE(client.readBlock(data.data(), data.size()));
  wire::unscrambleBlock(data.data(), data.size());
  std::vector<uint8_t> expanded(65535);
  size_t n = data.size();
  // Bit 0 of the flags marks compressed data. The test accepts either form, since only the
  // expanded bytes matter here.
  if (h.flags & 1) {
    auto e = wire::expand(data.data(), data.size(), expanded.data(), expanded.size());
    ASSERT_TRUE(e);
    n = *e;
  } else {
    std::copy(data.begin(), data.end(), expanded.begin());
  }
  // The payload is 20 characters of text and 3 raw bytes, so 42 + 23 = 65 bytes are expected.
  ASSERT_EQ(n, 42 + payload.size());
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), expanded.begin() + 42));

  // A client that does not scramble is not understood.
  TestClient plain;
  ASSERT_TRUE(plain.connect(server.port()));
  ASSERT_TRUE(plain.greet());
  ASSERT_TRUE(plain.readStatusBlock());
  plain.setScrambling(false);
  auto reply = plain.call(kStubEcho, bytes("plain"));
  // No reply at all and a reply with other contents both pass; only a correct echo of 42 + 5 = 47
  // bytes fails the test.
  EXPECT_FALSE(reply && reply->data.size() == 42 + 5 && echoed(*reply) == bytes("plain"));
}

TEST(ServerProtocolTest, CompressionBothWays) {
  RunningServer server(testConfig());
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));

  // A compressed request is expanded before it reaches the handler; the echo (mostly runs) is
  // sent back compressed.
  std::vector<uint8_t> runs(1000, 'B');
  auto reply = client.call(kStubEcho, runs, /*compress=*/true);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->flags & 1, 1);
  // dataLength is the size on the wire, while data holds the expanded reply: 1,042 bytes travel as
  // fewer than 100.
  EXPECT_LT(reply->dataLength, 100u);
  EXPECT_EQ(echoed(*reply), runs);

  // A reply that does not shrink goes as it is.
  std::vector<uint8_t> distinct;
  for (int i = 0; i < 200; ++i) distinct.push_back(static_cast<uint8_t>(i));
  reply = client.call(kStubEcho, distinct);
  ASSERT_TRUE(reply);
  // 42 status bytes of zeros shrink, the 200 distinct bytes do not: the total still shrinks
  // only when the coder says so.
  std::vector<uint8_t> whole(42 + distinct.size(), 0);
  // The stub puts the request length into the status area. 200 fits in the low byte at 2, so the
  // byte at 3 stays 0.
  whole[2] = 200;
  std::copy(distinct.begin(), distinct.end(), whole.begin() + 42);
  std::vector<uint8_t> packed(whole.size());
  // The output limit is one byte less than the input, 241 for 242, so a result that fits is a
  // smaller one. The expected flag thus comes from the coder itself and not from a guess about
  // this data.
  size_t packedLength =
      wire::compress(whole.data(), whole.size(), packed.data(), whole.size() - 1);
  bool shrinks = packedLength != wire::kDoesNotFit && packedLength < whole.size();
  EXPECT_EQ((reply->flags & 1) != 0, shrinks);
  EXPECT_EQ(reply->data, whole);

  // A reply that is mostly runs goes compressed.
  reply = client.call(kStubRuns, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->flags & 1, 1);
  // 42 status bytes and 1,000 letters make 1,042, so index 1041 below is the last letter.
  ASSERT_EQ(reply->data.size(), 1042u);
  EXPECT_EQ(reply->data[1041], 'A');
}

TEST(ServerProtocolTest, EveryReplyLeavesInOneSend) {
  for (bool scramble : {false, true}) {
    HostConfig config = testConfig();
    config.scramble = scramble;
    RunningServer server(config);
    {
      TestClient client;
      ASSERT_TRUE(client.open(server.port()));
      // Set after open, because the greeting exchange and the status block travel plain even when
      // the server scrambles.
      client.setScrambling(scramble);
      std::vector<uint8_t> distinct;
      // 7 and 256 share no factor, so the 200 values stay distinct after wrapping to a byte: i =
      // 37 gives 259, stored as 3.
      for (int i = 0; i < 200; ++i) distinct.push_back(static_cast<uint8_t>(i * 7));
      auto plain = client.call(kStubEcho, distinct);  // a reply that does not shrink
      ASSERT_TRUE(plain) << "scramble " << scramble;
      EXPECT_EQ(echoed(*plain), distinct);
      auto packed = client.call(kStubRuns, {});  // one that goes compressed
      ASSERT_TRUE(packed);
      EXPECT_EQ(packed->flags & 1, 1);
      EXPECT_EQ(packed->data.size(), 1042u);
      std::vector<uint8_t> runs(3000, 'C');
      auto large = client.call(kStubEcho, runs, /*compress=*/true);
      ASSERT_TRUE(large);
      EXPECT_EQ(echoed(*large), runs);
    }
    // The client is gone at the end of the block above. The totals are looked for only once the
    // server has dropped the connection.
    ASSERT_TRUE(server.waitForActive(0));
    // The greeting answer, the status block and three replies.
    EXPECT_TRUE(server.logContains("3 requests (5 sends,")) << "scramble " << scramble;
  }
}

TEST(ServerProtocolTest, MalformedFramingClosesTheConnection) {
  struct Case {
    const char* what;
    uint32_t length;
    uint16_t messageClass;
  } cases[] = {
      {"length beyond 65,535", 65536, 0},
      {"huge length", 0xFFFFFFFFu, 0},
      {"unknown message class", 4, 7},
  };
  RunningServer server(testConfig());
  for (const Case& c : cases) {
    // Each case ends its connection, so each needs a new client, while the one server has to
    // survive them all.
    TestClient client;
    ASSERT_TRUE(client.open(server.port()));
    wire::MessageHeader h;
    h.dataLength = c.length;
    h.messageClass = c.messageClass;
    h.fixed = 1;
    h.wireCode = kStubEcho;
    std::vector<uint8_t> header(12);
    wire::encodeHeader(h, header.data());
    ASSERT_TRUE(client.sendBlock(header));
    // The result is ignored because the server may already have closed the connection on seeing
    // the header. For the class 7 case these 4 bytes match the stated length, so only the class is
    // wrong.
    client.sendBlock(std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(client.closedByServer()) << c.what;
  }
  EXPECT_TRUE(server.logContains("malformed header"));
}

TEST(ServerProtocolTest, MalformedRequestsGetConditionMinusTwoAndTheSessionGoesOn) {
  RunningServer server(testConfig());
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));

  // Compressed data whose control byte claims more bytes than follow.
  wire::MessageHeader h;
  // The length matches the 3 bytes sent, so the framing is valid and only the expansion can fail.
  // That is why the session can go on: the server knows where the next header starts.
  h.dataLength = 3;
  h.flags = 1;
  h.fixed = 1;
  h.wireCode = kStubEcho;
  std::vector<uint8_t> header(12);
  wire::encodeHeader(h, header.data());
  ASSERT_TRUE(client.sendBlock(header));
  ASSERT_TRUE(client.sendBlock({0x7F, 'a', 'b'}));
  auto reply = client.readReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), -2);

  // A host parameter block shorter than its fixed part, a user check cut short, a wire code
  // the database service does not know.
  struct Case {
    uint16_t wireCode;
    std::vector<uint8_t> block;
  } cases[] = {
      {1200, std::vector<uint8_t>(129, ' ')},
      {1200, {}},
      {1015, std::vector<uint8_t>(35, 0)},
      {3999, bytes("whatever")},
  };
  for (const Case& c : cases) {
    // All cases use the same client, so each answer also shows that the session outlived the bad
    // request before it.
    reply = client.call(c.wireCode, c.block);
    ASSERT_TRUE(reply) << c.wireCode;
    EXPECT_EQ(reply->condition(), -2) << c.wireCode;
    EXPECT_GE(reply->data.size(), 42u);
    EXPECT_EQ(reply->wireCode, c.wireCode);
  }

  reply = client.call(kStubEcho, bytes("ok"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(echoed(*reply), bytes("ok"));
}

TEST(ServerProtocolTest, HandlerFailuresAreReportedOrEndTheSession) {
  RunningServer server(testConfig());
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  // The handler returns true here even though its fill did not fit, so the error has to come from
  // the server noticing the overflow. Secondary code 4 tells it apart from an exception, which
  // gives 3.
  auto reply = client.call(kStubOverflow, {});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 888);
  EXPECT_EQ(reply->secondary(), 4);
  EXPECT_EQ(reply->data.size(), 42u);

  reply = client.call(kStubThrows, {});
  ASSERT_TRUE(reply) << "an exception in the handler is answered";
  EXPECT_EQ(reply->condition(), 888);
  EXPECT_EQ(reply->secondary(), 3);
  // The handler had written 10 bytes before it threw. The answer is a full 42-byte status area all
  // the same, not that partial reply.
  EXPECT_EQ(reply->data.size(), 42u);
  EXPECT_TRUE(server.logContains("stub failure"));

  // Sent without call, so that the missing reply and the closed connection can be checked one
  // after the other.
  ASSERT_TRUE(client.sendRequest(kStubBroken, {}));
  EXPECT_FALSE(client.readReply()) << "closed without an answer";
  EXPECT_TRUE(client.closedByServer());
  // The handler is destroyed on the server's side, possibly after the client sees the close, so
  // the counter is read only once no connection is left.
  ASSERT_TRUE(server.waitForActive(0));
  EXPECT_EQ(server.service().openHandlers.load(), 0) << "the session's handler is gone";
}

TEST(ServerProtocolTest, WithoutADatabaseServiceEveryDatabaseRequestIsBad) {
  RunningServer server(testConfig(), /*withService=*/false);
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  // With a service, the stub echoes this same request; here RunningServer passes the server a null
  // service, and the answer is condition -2.
  auto reply = client.call(kStubEcho, bytes("x"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), -2);
  // Relational requests get their status block form: 92 bytes, 32-bit code at 0.
  reply = client.call(4010, bytes("x"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->data.size(), 92u);
  // Read directly as a signed 32-bit value, since this form differs from the 42-byte status area
  // of the other replies.
  EXPECT_EQ(static_cast<int32_t>(loadLe32(reply->data.data())), -2);
}

TEST(ServerProtocolTest, EveryConnectionAndFailedRequestIsLoggedWithoutData) {
  RunningServer server(testConfig());
  {
    TestClient client;
    ASSERT_TRUE(client.open(server.port()));
    // The stub has no case for 3999 and answers condition -2, which makes this a failed request
    // for the log. The text sent is the marker looked for at the end.
    ASSERT_TRUE(client.call(3999, bytes("SECRET-RECORD")));
  }
  ASSERT_TRUE(server.waitForActive(0));
  EXPECT_TRUE(server.logContains("connection 1 from 127.0.0.1"));
  EXPECT_TRUE(server.logContains("connection 1: request 3999: condition -2"));
  EXPECT_TRUE(server.logContains("connection 1 ended"));
  // Checked after the lines above were found, so the marker is missing from a log that does cover
  // this request, not from an empty one.
  EXPECT_FALSE(server.logContains("SECRET-RECORD"));
}

}  // namespace
}  // namespace razud::host::testing
