// Connecting: the option combinations, what comes from the data source file, sharing a link,
// the table limits, and the clean-up of a connect that fails; disconnecting and the unload step.
#include "core/lifecycle.h"
#include "tests/relational/relational_fixture.h"

namespace razud::relational::test {
namespace {

// Drives qeconnect and qedisconnect against a scripted server and checks each outcome from several
// sides: the code returned, the handle written, the connection table, the link entries taken and
// the requests the server received. The fixture supplies the data source file dq_, the block
// status_ and a script whose replies answer the requests that follow, so a reply is scripted just
// before the call it is meant for. Handles start at -1 so that a written 0 or number can be told
// from no write. The last tests cover the stored form of passwords, which connecting unscrambles.
struct OptionCase {
  const char* options;
  uint32_t expected;
};

class ConnectOptions : public RelationalTest, public ::testing::WithParamInterface<OptionCase> {};

// A refused option text must set the handle to 0 and leave one link entry taken, the one belonging
// to the connection opened here to be shared.
TEST_P(ConnectOptions, AreCheckedBeforeAnythingIsOpened) {
  const OptionCase& c = GetParam();
  // A connection to share, for QECONNECTINST=1.
  connect();
  int32_t handle = -1;
  EXPECT_EQ(c.expected, qeconnect(dq_.c_str(), c.options, &status_, "", "", &handle));
  if (c.expected != 0) {
    EXPECT_EQ(0, handle);
    EXPECT_EQ(1, fx::entriesTaken());
  }
}

// REMOTEENVO passes as a short form of REMOTEENVOPTIONS, but REMOTEENVOP does not. Sharing needs
// both Q and D, and S stands with neither REMOTEENV, REMOTEENVO nor the sharing pair. Q=7 is well
// formed but names a connection not in use, hence 17302 instead of 17011.
INSTANTIATE_TEST_SUITE_P(Relational, ConnectOptions,
                         ::testing::Values(OptionCase{"REMOTEENVOPTIONS=x", 0}, OptionCase{"REMOTEENVO=x", 0},
                                           OptionCase{"REMOTEENVOP=x", 17011}, OptionCase{"REMOTEENV=SALES", 0},
                                           OptionCase{"REMOTEEN=SALES", 17011}, OptionCase{"  R=SALES", 17011},
                                           OptionCase{"D=SALESDICT", 17011}, OptionCase{"S=alpha REMOTEENVO=x", 17011},
                                           OptionCase{"REMOTEENV=SALES S=alpha", 17011},
                                           OptionCase{"Q=1 D=SALESDICT S=alpha", 17011},
                                           OptionCase{"Q=1", 17011}, OptionCase{"Q=1 D=SALESDICT", 0},
                                           OptionCase{"Q=7 D=SALESDICT", 17302}, OptionCase{"BOGUS", 17011},
                                           OptionCase{"REMOTEENV=NOSUCH", 17307}, OptionCase{" ;", 0}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(RelationalTest, TextsLongerThanTheirBuffersAreRefused) {
  int32_t handle = -1;
  std::string user127(127, 'u');
  EXPECT_EQ(0u, qeconnect(dq_.c_str(), "", &status_, user127.c_str(), "", &handle));
  std::string user128(128, 'u');
  EXPECT_EQ(17011u, qeconnect(dq_.c_str(), "", &status_, user128.c_str(), "", &handle));
  EXPECT_EQ(17011u, qeconnect(dq_.c_str(), "", &status_, "", user128.c_str(), &handle));
  // The option text holds 511 characters.
  std::string options511 = "REMOTEENVO=" + std::string(500, 'o');
  // The keyword with its equals sign is 11 characters, so 500 more make exactly 511 and this one
  // makes 512.
  std::string options512 = options511 + "o";
  EXPECT_EQ(0u, qeconnect(dq_.c_str(), options511.c_str(), &status_, "", "", &handle));
  EXPECT_EQ(17011u, qeconnect(dq_.c_str(), options512.c_str(), &status_, "", "", &handle));
  // Access options and the appended text hold 511 characters together.
  writeDataSources("");
  // 499 characters here and 11 from the option make 510 and pass, while 12 make 511 and are
  // refused: joining the two costs one character of the limit.
  std::string access = dir_.write("LONG.INI",
      "[DataSources]\nA=1\n[DataSource A]\nDictionary=D\n[Dictionary D]\nFileSpec=F\nServer=alpha\n"
      "AccessOptions=" + std::string(499, 'a') + "\n[Server ALPHA]\nProtocol=TCPSockets\nHost=127.0.0.1\nPort=" +
      std::to_string(fixture_.port()) + "\n");
  EXPECT_EQ(0u, qeconnect(access.c_str(), "REMOTEENVO=12345678901", &status_, "", "", &handle));
  EXPECT_EQ(17011u, qeconnect(access.c_str(), "REMOTEENVO=123456789012", &status_, "", "", &handle));
  // At 255 characters the option text itself fits, so the refusal comes from the length of the
  // source name. A name merely not found would give 17307.
  std::string source245 = "REMOTEENV=" + std::string(245, 's');
  EXPECT_EQ(17011u, qeconnect(dq_.c_str(), source245.c_str(), &status_, "", "", &handle));
  // One link for each of the three connects that succeeded; the refused ones took none.
  EXPECT_EQ(3, fx::entriesTaken());
}

TEST_F(RelationalTest, ConnectReadsTheFileBeforeItsSemicolonAndUnscramblesThePassword) {
  std::string file = dq_ + ";x";
  int32_t handle = -1;
  // The empty user and the null password are both replaced by those of the data source file.
  EXPECT_EQ(0u, qeconnect(file.c_str(), "", &status_, "", nullptr, &handle));
  EXPECT_EQ(1, handle);
  EXPECT_EQ(1, status_.connection);
  EXPECT_EQ(kServerConnection, connectionTable()[0].serverId);
  // The words 8, 5, 6 and 3 are the lengths of the four texts that follow, each counted with its
  // NUL: "SALESDB" is 7 + 1.
  EXPECT_EQ("\x04\x00\x08\x00\x05\x00\x06\x00\x03\x00\x00\x00"_b "SALESDB\0READ\0clerk\0AB\0"_b, lastRequest());

  // The marks alone are not a scrambled password; a given password is unscrambled too.
  EXPECT_EQ(0u, qeconnect(dq_.c_str(), "", &status_, "u", "!~", &handle));
  EXPECT_EQ("u\0!~\0"_b, lastRequest().substr(lastRequest().size() - 5));
  EXPECT_EQ(0u, qeconnect(dq_.c_str(), "", &status_, "u", "!8212~", &handle));
  EXPECT_EQ("u\0AB\0"_b, lastRequest().substr(lastRequest().size() - 5));
}

TEST_F(RelationalTest, ServerOptionOnlyOpensALink) {
  // Stale contents show that a successful connect clears the code itself.
  std::memset(&status_, 0x55, sizeof status_);
  status_.code = 17036;
  int32_t handle = -1;
  EXPECT_EQ(0u, qeconnect(dq_.c_str(), "SERVER=alpha", &status_, "", "", &handle));
  EXPECT_EQ(0, status_.code);
  EXPECT_EQ(1, fx::entriesTaken());
  EXPECT_EQ(0u, connectionTable()[0].serverId);
  // With SERVER no relational connect is sent, so the server id stays 0 and the disconnect below
  // has nothing to tell the server; it still gives the link back.
  EXPECT_EQ(0u, requestCount());
  EXPECT_EQ(0u, qedisconnect(handle, "", &status_));
  EXPECT_EQ(0u, requestCount());
  EXPECT_EQ(0, fx::entriesTaken());
  EXPECT_EQ(nullptr, findConnection(handle));
}

TEST_F(RelationalTest, AllTenConnectionsInUseGives17301) {
  int32_t handle = -1;
  for (int i = 1; i <= kConnectionCount; ++i) {
    ASSERT_EQ(0u, qeconnect(dq_.c_str(), "S=alpha", &status_, "", "", &handle));
    ASSERT_EQ(i, handle);
  }
  EXPECT_EQ(17301u, qeconnect(dq_.c_str(), "S=alpha", &status_, "", "", &handle));
  EXPECT_EQ(0, handle);
}

TEST_F(RelationalTest, ConnectRefusedByTheServerLeavesNothingBehind) {
  script(QeReply().code(4711));
  int32_t handle = -1;
  // The link is already open when the server refuses, so the failing connect has to release it as
  // well as the table entry. The server's code is passed on unchanged.
  EXPECT_EQ(4711u, qeconnect(dq_.c_str(), "", &status_, "", "", &handle));
  EXPECT_EQ(0, handle);
  EXPECT_EQ(nullptr, findConnection(1));
  EXPECT_EQ(0, fx::entriesTaken());
  // A connect reply without its id is malformed.
  script(QeReply());
  EXPECT_EQ(17023u, qeconnect(dq_.c_str(), "", &status_, "", "", &handle));
  EXPECT_EQ(0, fx::entriesTaken());
}

struct FileCase {
  const char* name;
  std::string dataSources;
  const char* options;
  uint32_t expected;
};

class DataSourceFile : public RelationalTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(DataSourceFile, MissingKeysHaveTheirCodes) {
  const FileCase& c = GetParam();
  std::string file = dir_.write("OTHER.INI", c.dataSources);
  int32_t handle = -1;
  EXPECT_EQ(c.expected, qeconnect(file.c_str(), c.options, &status_, "", "", &handle));
  EXPECT_EQ(0, handle);
  EXPECT_EQ(0, fx::entriesTaken());
}

// The lookup runs from data source to dictionary to server section, and Server=s finds [Server S].
// The protocol value, however, must match in case. NotTcpSockets also lacks Host and FileSpec, so
// its 17307 shows that the protocol is judged first. EmptyPort names the server directly and needs
// no data source sections.
INSTANTIATE_TEST_SUITE_P(
    Relational, DataSourceFile,
    ::testing::Values(
        FileCase{"NoDataSource", "[DataSources]\n", "", 17310},
        FileCase{"NotTcpSockets", "[DataSources]\nA=1\n[DataSource A]\nDictionary=D\n[Dictionary D]\nServer=s\n"
                                  "[Server S]\nProtocol=tcpsockets\n", "", 17307},
        FileCase{"NoFileSpec", "[DataSources]\nA=1\n[DataSource A]\nDictionary=D\n[Dictionary D]\nServer=s\n"
                               "[Server S]\nProtocol=TCPSockets\nHost=h\n", "", 17308},
        FileCase{"NoHost", "[DataSources]\nA=1\n[DataSource A]\nDictionary=D\n[Dictionary D]\nServer=s\nFileSpec=F\n"
                           "[Server S]\nProtocol=TCPSockets\n", "", 17305},
        FileCase{"EmptyPort", "[Server S]\nProtocol=TCPSockets\nHost=h\nPort=\n", "SERVER=s", 17305},
        FileCase{"ServerKeyTooLong", "[DataSources]\nA=1\n[DataSource A]\nDictionary=D\n[Dictionary D]\nServer=" +
                                     std::string(32, 's') + "\n", "", 17011}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelationalTest, ASharingConnectionUsesTheOwnersLinkAndGoesFirstOnDisconnect) {
  int32_t owner = connect();
  script(QeReply().data(le32(88)));
  int32_t sharer = -1;
  EXPECT_EQ(0u, qeconnect(dq_.c_str(), "QECONNECTINST=1 DICTIONARY=SALESDICT", &status_, "", "", &sharer));
  EXPECT_EQ(2, sharer);
  EXPECT_EQ(1, fx::entriesTaken());
  EXPECT_EQ(connectionTable()[0].link.index, connectionTable()[1].link.index);
  // This is the owner's handle, not its table index: handle 1 is entry 0.
  EXPECT_EQ(1, connectionTable()[1].sharedWith);
  EXPECT_EQ(0u, connectionTable()[1].ownsLink);
  // A sharing connection cannot itself be shared.
  int32_t third = -1;
  EXPECT_EQ(17302u, qeconnect(dq_.c_str(), "Q=2 D=SALESDICT", &status_, "", "", &third));
  // The circuit id names the shared link.
  RzLink circuit{9, 9};
  EXPECT_EQ(0u, qe_ExtractCircuitId(sharer, &status_, &circuit));
  EXPECT_EQ(connectionTable()[0].link.index, circuit.index);
  EXPECT_EQ(0, circuit.number);

  // The owner's disconnect sends two requests, the sharer's (server id 88) and then its own. The
  // shared link must stay open until both are done, and is released once.
  size_t before = requestCount();
  EXPECT_EQ(0u, qedisconnect(owner, "", &status_));
  auto all = relationalRequests();
  ASSERT_EQ(before + 2, all.size());
  EXPECT_EQ(le32(88) + "\0"_b, bytesOf(all[before].data));
  EXPECT_EQ(le32(kServerConnection) + "\0"_b, bytesOf(all[before + 1].data));
  EXPECT_EQ(0, fx::entriesTaken());
  EXPECT_EQ(nullptr, findConnection(sharer));
}

TEST_F(RelationalTest, DisconnectThatFailsLocallyKeepsTheConnectionAndItsCursors) {
  int32_t c = connect();
  int32_t k = openCursor(c);
  // The server closes the link instead of answering, so the disconnect fails with a local code
  // above 17000 and both handles stay valid. Code 6 below is an answer from the server, which ends
  // the connection although the call returns an error.
  fx::Reply drop;
  drop.fault = fx::Fault::kCloseInsteadOfReply;
  script(drop);
  uint32_t rc = qedisconnect(c, "", &status_);
  EXPECT_GT(rc, 17000u);
  EXPECT_NE(nullptr, findConnection(c));
  EXPECT_NE(nullptr, findCursor(k));
  // A server refusal still ends the connection.
  int32_t d = connect();
  script(QeReply().code(6));
  EXPECT_EQ(6u, qedisconnect(d, "", &status_));
  EXPECT_EQ(nullptr, findConnection(d));
}

TEST_F(RelationalTest, HandlesOutsideTheirRangesOrNotInUse) {
  // 0, 11 and -1 lie outside the ten handles; 3 is in range but not in use. Both give the same
  // code, as do the cursor handles below.
  for (int32_t h : {0, 11, -1, 3}) EXPECT_EQ(17302u, qedisconnect(h, "", &status_)) << h;
  for (int32_t h : {0, 257, 4}) EXPECT_EQ(17303u, qeclosecursor(h, "", &status_)) << h;
  RzLink circuit{};
  EXPECT_EQ(17302u, qe_ExtractCircuitId(0, &status_, &circuit));
}

TEST_F(RelationalTest, UnloadDisconnectsEveryConnection) {
  connect();
  int32_t handle = -1;
  ASSERT_EQ(0u, qeconnect(dq_.c_str(), "Q=1 D=SALESDICT", &status_, "", "", &handle));
  ASSERT_EQ(0u, qeconnect(dq_.c_str(), "S=alpha", &status_, "", "", &handle));
  // Three connections but two links, since the second shares the first one's.
  EXPECT_EQ(2, fx::entriesTaken());
  // The family registered its step with the lifecycle when it first connected.
  core::runKernelCleanupStage(core::CleanupStage::kRelational);
  EXPECT_EQ(0, fx::entriesTaken());
  for (int32_t h = 1; h <= kConnectionCount; ++h) EXPECT_EQ(nullptr, findConnection(h));
}

// Each byte is rotated left by the next step of the schedule and written as two hex digits between
// the marks: 'B' 0x42 rotated by 3 is 0x12, so "AB" becomes !8212~.
TEST_F(RelationalTest, ScrambledPasswordsRoundTrip) {
  struct Case {
    const char* plain;
    const char* stored;
  };
  // Default schedule 1, 3, 5, 7, 2, 4, 6, then again: 'A' 0x41 rotated left by 1 is 0x82.
  for (Case c : {Case{"AB", "!8212~"}, Case{"", "!~"}, Case{"secret", "!E62B6C399547~"}}) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.plain);
    ASSERT_TRUE(scramblePassword(ScrambleDirection::kScramble, text, sizeof text));
    EXPECT_STREQ(c.stored, text);
    ASSERT_TRUE(scramblePassword(ScrambleDirection::kUnscramble, text, sizeof text));
    // The empty password is the exception to the round trip: its stored form "!~" holds no digits
    // and is left as it is.
    EXPECT_STREQ(c.plain[0] != '\0' ? c.plain : "!~", text);
  }
  // Texts not in the stored form stay as they are; a trailing odd digit is ignored.
  for (const char* same : {"!A~", "abc", "!ZZ9~", "!4142", "4142~"}) {
    // In turn: no whole pair of digits, not a stored form at all, digits that are not hex, no
    // closing mark, no opening mark.
    char text[16];
    std::snprintf(text, sizeof text, "%s", same);
    scramblePassword(ScrambleDirection::kUnscramble, text, sizeof text);
    EXPECT_STREQ(same, text);
  }
  // The pairs 82 and 12 are decoded and the single 7 is dropped.
  char odd[] = "!82127~";
  scramblePassword(ScrambleDirection::kUnscramble, odd, sizeof odd);
  EXPECT_STREQ("AB", odd);
  // A stored form that does not fit the buffer is refused and the text kept.
  char tight[6] = "ABC";
  // Three characters need 2 marks, 6 digits and a NUL, 9 bytes against the 6 here.
  EXPECT_FALSE(scramblePassword(ScrambleDirection::kScramble, tight, sizeof tight));
  EXPECT_STREQ("ABC", tight);
}

TEST_F(RelationalTest, TheRotationScheduleIsASetting) {
  // The settings must be in place before the call. With a rotation of 0 the digits are those of
  // the plain bytes, 0x41 and 0x42.
  fx::KernelSettings settings("[Quennetics]\nPasswordRotation=0\n");
  char text[16] = "AB";
  scramblePassword(ScrambleDirection::kScramble, text, sizeof text);
  EXPECT_STREQ("!4142~", text);
}

}  // namespace
}  // namespace razud::relational::test
