// File transfer on a session's connection, both directions, against a running server.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <iterator>
#include <thread>
#include <utility>

#include "wire/byte_codec.h"
#include "host/server/file_transfer.h"
#include "tests/host/host_test_client.h"
#include "tests/host/running_server.h"
#include "platform/testing/test_system.h"
#include "wire/frame.h"

namespace razud::host::testing {
namespace {

std::vector<uint8_t> control(uint32_t state, uint32_t length) {
  std::vector<uint8_t> block(20, 0);
  storeLe32(block.data(), state);
  storeLe32(block.data() + 4, length);
  return block;
}

struct Control {
  uint32_t state = 0xFFFFFFFF, length = 0, done = 0, total = 0, error = 0;
};

std::optional<Control> readControl(TestClient& client) {
  uint8_t raw[20];
  if (!client.readBlock(raw, sizeof raw)) return std::nullopt;
  return Control{loadLe32(raw), loadLe32(raw + 4), loadLe32(raw + 8), loadLe32(raw + 12),
                 loadLe32(raw + 16)};
}

bool startTransfer(TestClient& client, int16_t mode, const std::string& hostFile) {
  wire::MessageHeader h;
  h.messageClass = 2;
  std::vector<uint8_t> header(12);
  wire::encodeHeader(h, header.data());
  std::vector<uint8_t> request(130, 0);
  storeLe16(request.data(), static_cast<uint16_t>(mode));
  std::copy(hostFile.begin(), hostFile.end(), request.begin() + 2);
  return client.sendBlock(header) && client.sendBlock(request);
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return data;
}

class FileTransferTest : public ::testing::TestWithParam<bool> {};

TEST_P(FileTransferTest, SendsAndReceivesFilesInFilesDir) {
  HostConfig config = testConfig();
  config.scramble = GetParam();
  RunningServer server(config);
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  std::vector<uint8_t> content = pattern(150000);  // three data blocks

  // Client to host (units digit odd).
  ASSERT_TRUE(startTransfer(client, 101, "upload.bin"));
  auto first = readControl(client);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->state, 1u);
  for (size_t at = 0; at < content.size(); at += 65534) {
    size_t n = std::min<size_t>(65534, content.size() - at);
    ASSERT_TRUE(client.sendBlock(control(0, static_cast<uint32_t>(n))));
    ASSERT_TRUE(client.sendBlock(std::vector<uint8_t>(content.begin() + at, content.begin() + at + n)));
    auto ack = readControl(client);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->state, 1u);
    EXPECT_EQ(ack->done, at + n);
  }
  ASSERT_TRUE(client.sendBlock(control(2, 0)));

  // The session goes on: an ordinary request is answered.
  auto reply = client.call(kStubEcho, {'k'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 0);
  std::ifstream stored(config.filesDir + "/upload.bin", std::ios::binary);
  std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(stored)), {});
  EXPECT_EQ(onDisk, content);

  // Host to client (units digit even).
  ASSERT_TRUE(startTransfer(client, 100, "upload.bin;"));
  auto accepted = readControl(client);
  ASSERT_TRUE(accepted);
  ASSERT_EQ(accepted->state, 1u);
  EXPECT_EQ(accepted->total, content.size());
  std::vector<uint8_t> received;
  for (;;) {
    auto block = readControl(client);
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->state == 0 || block->state == 2) << block->state;
    ASSERT_LE(block->length, 65534u);
    std::vector<uint8_t> data(block->length);
    if (!data.empty()) {
      ASSERT_TRUE(client.readBlock(data.data(), data.size()));
    }
    received.insert(received.end(), data.begin(), data.end());
    if (block->state == 2) break;
    EXPECT_EQ(block->done, received.size());
    ASSERT_TRUE(client.sendBlock(control(1, 0)));
  }
  EXPECT_EQ(received, content);
  reply = client.call(kStubEcho, {'k'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 0);
  client.close();
  ASSERT_TRUE(server.waitForActive(0));
  // Greeting answer and status block; the upload's acceptance and three acknowledgements; the
  // download's acceptance, three blocks (control and data together) and its end; two replies: 2 + 4 + 5 + 2.
  EXPECT_TRUE(server.logContains("4 requests (13 sends,"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndScrambled, FileTransferTest, ::testing::Bool());

TEST(FileTransferRefusalTest, NamesOutsideFilesDirAndMissingFilesFail) {
  RunningServer server(testConfig());
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  struct Case {
    int16_t mode;
    const char* name;
    uint32_t error;
  } cases[] = {
      {101, "../escape.bin", EACCES},
      {100, "/etc/passwd", EACCES},
      {100, "missing.bin", ENOENT},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(startTransfer(client, c.mode, c.name));
    auto answer = readControl(client);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_NE(answer->state, 1u) << c.name;
    EXPECT_EQ(answer->error, c.error) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(server.config().filesDir + "/../escape.bin"));
  auto reply = client.call(kStubEcho, {'k'});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->condition(), 0);
}

// An upload that breaks off leaves the files directory as it was: no partial file, and a file
// of the same name untouched.
TEST(FileTransferRefusalTest, AnUploadBrokenOffLeavesNothingBehind) {
  RunningServer server(testConfig());
  const std::string dir = server.config().filesDir;
  std::ofstream(dir + "/report.txt") << "old report";
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> blocks;  // sent after the accepted answer
  } cases[] = {
      {"connection ends after a block", {control(0, 4), {'a', 'b', 'c', 'd'}}},
      {"connection ends inside a block", {control(0, 10), {'a', 'b'}}},
      {"a block announcing 65,535 bytes", {control(0, 65535), std::vector<uint8_t>(65535, 'x')}},
      {"the client gives up", {control(0, 4), {'a', 'b', 'c', 'd'}, control(999, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient client;
    ASSERT_TRUE(client.open(server.port()));
    ASSERT_TRUE(startTransfer(client, 101, "report.txt"));
    auto first = readControl(client);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->state, 1u);
    for (const auto& block : c.blocks) client.sendBlock(block);
    if (c.blocks.back().size() == 20) {
      // After the client's failure the session goes on.
      auto reply = client.call(kStubEcho, {'k'});
      ASSERT_TRUE(reply);
    }
    client.close();
    // The session ends in its own time.
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
      names.clear();
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
      }
      if (names.size() == 1 && server.server().activeConnections() == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(names, std::vector<std::string>{"report.txt"});
    std::ifstream stored(dir + "/report.txt");
    std::string text((std::istreambuf_iterator<char>(stored)), {});
    EXPECT_EQ(text, "old report");
  }
}

// Uploads one small file; the host's first answer's state (1 accepted) and error number.
std::pair<uint32_t, uint32_t> upload(TestClient& client, const std::string& name) {
  if (!startTransfer(client, 101, name)) return {0xFFFFFFFF, 0};
  auto first = readControl(client);
  if (!first) return {0xFFFFFFFF, 0};
  if (first->state == 1) {
    client.sendBlock(control(2, 4));
    client.sendBlock({'d', 'a', 't', 'a'});
    readControl(client);
  }
  return {first->state, first->error};
}

// Symbolic links inside FilesDir are never followed: not one that dangles (an upload through it
// would create its target outside), nor one to a directory or a file outside.
TEST(FileTransferRefusalTest, ALinkInsideFilesDirNeverLeadsOut) {
  namespace fs = std::filesystem;
  RunningServer server(testConfig());
  const std::string files = server.config().filesDir;
  const std::string outside = makeTempDir("outside");
  std::ofstream(outside + "/secret.txt") << "outside";
  fs::create_symlink(outside + "/created.bin", files + "/dangling");
  fs::create_symlink(outside, files + "/away");
  fs::create_symlink(outside + "/secret.txt", files + "/secret");
  fs::create_directory(files + "/sub");
  fs::create_symlink(outside, files + "/sub/deeper");
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  for (const char* name : {"dangling", "away/created.bin", "secret", "sub/deeper/created.bin"}) {
    auto [state, error] = upload(client, name);
    EXPECT_EQ(state, 3u) << name;
    EXPECT_EQ(error, static_cast<uint32_t>(EACCES)) << name;
    ASSERT_TRUE(startTransfer(client, 100, name));
    auto answer = readControl(client);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->state, 3u) << name;
  }
  EXPECT_FALSE(fs::exists(outside + "/created.bin"));
  std::ifstream secret(outside + "/secret.txt");
  std::string text((std::istreambuf_iterator<char>(secret)), {});
  EXPECT_EQ(text, "outside");
  EXPECT_EQ(upload(client, "sub/inside.bin").first, 1u);  // a real subdirectory is fine
}

// A directory inside FilesDir swapped for a link to the outside and back, again and again,
// while uploads into it run: whatever moment the swap hits, nothing is written outside.
TEST(FileTransferRefusalTest, ALinkSwappedInDuringTransfersNeverLeadsOut) {
  namespace fs = std::filesystem;
  RunningServer server(testConfig());
  const std::string files = server.config().filesDir;
  const std::string outside = makeTempDir("outside");
  fs::create_directory(files + "/box");
  fs::create_symlink(outside, files + "/spare");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // One exchange swaps the two names at once: "box" is a directory one moment and a link to
    // the outside the next, never missing.
    const std::string box = files + "/box", spare = files + "/spare";
    while (!stop.load())
      razud::testing::exchangePaths(box, spare);
  });
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  int accepted = 0;
  for (int i = 0; i < 3000; ++i) {
    if (upload(client, "box/f" + std::to_string(i) + ".bin").first == 1u) ++accepted;
  }
  stop.store(true);
  swapper.join();
  EXPECT_TRUE(fs::is_empty(outside)) << accepted << " uploads accepted";
}

TEST(FileTransferRefusalTest, NoTransferBeforeTheLogon) {
  HostConfig config = testConfig();
  config.requireLogon = true;
  RunningServer server(config);
  std::ofstream(config.filesDir + "/secret.txt") << "not for strangers";
  TestClient client;
  ASSERT_TRUE(client.open(server.port()));
  ASSERT_TRUE(startTransfer(client, 100, "secret.txt"));
  auto answer = readControl(client);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->state, 3u);
  EXPECT_EQ(answer->error, static_cast<uint32_t>(EACCES));
  EXPECT_EQ(answer->length, 0u);
}

}  // namespace
}  // namespace razud::host::testing
