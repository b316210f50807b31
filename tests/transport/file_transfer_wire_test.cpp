// File transfer against a scripted host: the header, the transfer request and the control
// blocks byte for byte, the split of a file into data blocks, and hosts that misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "wire/byte_codec.h"
#include "wire/frame.h"
#include "razud32/database.h"
#include "platform/local_file.h"
#include "razud32/netaccess.h"
#include "tests/support/local_file_fault.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"

namespace razud::testing {
namespace {

struct Control {
  uint32_t state = 0, length = 0, done = 0, total = 0, error = 0;
};

std::vector<uint8_t> control(uint32_t state, uint32_t length, uint32_t done = 0,
                             uint32_t total = 0, uint32_t error = 0) {
  std::vector<uint8_t> b(20, 0);
  storeLe32(b.data(), state);
  storeLe32(b.data() + 4, length);
  storeLe32(b.data() + 8, done);
  storeLe32(b.data() + 12, total);
  storeLe32(b.data() + 16, error);
  return b;
}

bool readControl(TransferIo& io, Control* c) {
  uint8_t raw[20];
  if (!io.read(raw, sizeof raw)) return false;
  *c = {loadLe32(raw), loadLe32(raw + 4), loadLe32(raw + 8), loadLe32(raw + 12), loadLe32(raw + 16)};
  return true;
}

void expectControls(const std::vector<Control>& got, const std::vector<Control>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].state, want[i].state);
    EXPECT_EQ(got[i].length, want[i].length);
    EXPECT_EQ(got[i].done, want[i].done);
    EXPECT_EQ(got[i].total, want[i].total);
    EXPECT_EQ(got[i].error, want[i].error);
  }
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// What the scripted host saw of one transfer.
struct Seen {
  std::mutex mutex;
  std::vector<uint8_t> request;
  std::vector<Control> blocks;
  std::string data;
};

class FileTransferWireTest : public ::testing::Test {
 protected:
  void SetUp() override { link_ = attachLink(fixture_); }
  void TearDown() override { detachLink(link_); }
  RzStatus copy(int16_t mode, const std::string& local, const char* host) {
    return na_CopyFile(&link_, &mode, local.c_str(), host);
  }
  // One ordinary exchange: answered only once the scripted host has finished the transfer
  // (and only if the kernel sent nothing the host did not expect).
  void expectInStep() {
    uint32_t condition = 99;
    uint16_t length = 4;
    EXPECT_EQ(ra_DoHostCmd(&link_, "   ", &length, "NOOP", &condition), 0u);
    EXPECT_EQ(condition, 0u);
  }
  // A transfer with one local file call failing from its (failAfter + 1)th use on (install puts
  // LocalFault's call in place); the link is in step afterwards.
  RzStatus copyFailing(int16_t mode, const std::string& local, void (*install)(), int failAfter,
                       int error) {
    LocalFault::countdown = failAfter;
    LocalFault::error = error;
    install();
    RzStatus status = copy(mode, local, "F");
    platform::localFileCalls() = platform::systemLocalFileCalls();
    expectInStep();
    return status;
  }

  WireFixture fixture_;
  RzLink link_{};
  ScratchDir dir_;
  Seen seen_;
};

// The host's side of a file sent to it: accepts, acknowledges every data block, stops at the
// end block.
bool acceptUpload(TransferIo& io, Seen& seen) {
  std::vector<uint8_t> request(130);
  if (!io.read(request.data(), request.size()) || !io.write(control(1, 0))) return false;
  std::lock_guard<std::mutex> lock(seen.mutex);
  seen.request = request;
  for (;;) {
    Control c;
    if (!readControl(io, &c)) return false;
    seen.blocks.push_back(c);
    if (c.length > 0) {
      std::string data(c.length, '\0');
      if (!io.read(reinterpret_cast<uint8_t*>(data.data()), data.size())) return false;
      seen.data += data;
    }
    if (c.state == 2) return true;
    if (!io.write(control(1, 0, static_cast<uint32_t>(seen.data.size())))) return false;
  }
}

TEST_F(FileTransferWireTest, AFileSentGoesAsFullBlocksThenTheRestThenTheEndBlock) {
  fixture_.setTransferPeer([this](TransferIo& io) { return acceptUpload(io, seen_); });
  std::string content(70000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
  std::string local = dir_.write("seventy.bin", content);
  ASSERT_EQ(copy(101, local, "UPLOAD.BIN"), 0u);
  expectInStep();

  auto requests = fixture_.requests();
  ASSERT_GE(requests.size(), 1u);
  const auto& h = requests[0].header;
  EXPECT_EQ(h.messageClass, 2);
  EXPECT_EQ(h.dataLength, 0u);
  EXPECT_EQ(h.flags, 0);
  EXPECT_EQ(h.fixed, 0);
  EXPECT_EQ(h.wireCode, 0);
  std::lock_guard<std::mutex> lock(seen_.mutex);
  std::vector<uint8_t> request(130, 0);
  storeLe16(request.data(), 101);
  std::memcpy(request.data() + 2, "UPLOAD.BIN", 10);
  EXPECT_EQ(seen_.request, request);
  ASSERT_EQ(seen_.blocks.size(), 3u);
  EXPECT_EQ(seen_.blocks[0].state, 0u);
  EXPECT_EQ(seen_.blocks[0].length, 65534u);
  EXPECT_EQ(seen_.blocks[1].state, 0u);
  EXPECT_EQ(seen_.blocks[1].length, 4466u);
  EXPECT_EQ(seen_.blocks[2].state, 2u);
  EXPECT_EQ(seen_.blocks[2].length, 0u);
  for (const Control& c : seen_.blocks) {
    EXPECT_EQ(c.done + c.total + c.error, 0u);  // fields a block does not use are 0
  }
  EXPECT_TRUE(seen_.data == content);
}

TEST_F(FileTransferWireTest, AnEmptyFileIsOneEndBlockAwaitingNoAnswer) {
  fixture_.setTransferPeer([this](TransferIo& io) { return acceptUpload(io, seen_); });
  std::string local = dir_.write("empty.bin", "");
  ASSERT_EQ(copy(1, local, "E"), 0u);
  expectInStep();  // the kernel waited for no acknowledgement that never came
  std::lock_guard<std::mutex> lock(seen_.mutex);
  ASSERT_EQ(seen_.blocks.size(), 1u);
  EXPECT_EQ(seen_.blocks[0].state, 2u);
  EXPECT_EQ(seen_.blocks[0].length, 0u);
}

TEST_F(FileTransferWireTest, ALongHostNameIsCutToTheField) {
  fixture_.setTransferPeer([this](TransferIo& io) { return acceptUpload(io, seen_); });
  std::string local = dir_.write("x.bin", "x");
  std::string name(200, 'N');
  ASSERT_EQ(copy(101, local, name.c_str()), 0u);
  expectInStep();
  std::lock_guard<std::mutex> lock(seen_.mutex);
  ASSERT_EQ(seen_.request.size(), 130u);
  EXPECT_EQ(std::string(seen_.request.begin() + 2, seen_.request.end() - 1), std::string(127, 'N'));
  EXPECT_EQ(seen_.request.back(), 0);
}

TEST_F(FileTransferWireTest, TheLastBlockMayCarryDataAndGetsNoAcknowledgement) {
  fixture_.setTransferPeer([](TransferIo& io) {
    std::vector<uint8_t> request(130);
    if (!io.read(request.data(), request.size())) return false;
    std::vector<uint8_t> data = {'h', 'e', 'l', 'l', 'o'};
    return io.write(control(1, 0, 0, 5)) && io.write(control(2, 5, 5, 5)) && io.write(data);
  });
  std::string local = dir_.file("hello.txt");
  ASSERT_EQ(copy(100, local, "HELLO"), 0u);
  EXPECT_EQ(readFile(local), "hello");
  expectInStep();
}

TEST_F(FileTransferWireTest, HostsThatFailOrAnnounceTooMuchEndTheTransfer) {
  std::string local = dir_.write("kept.bin", "kept");
  struct Case {
    const char* name;
    int16_t mode;
    std::vector<std::vector<uint8_t>> blocks;  // what the host sends after the request
    RzStatus status;
    int32_t socketError;  // the link's last socket error afterwards (-1: not looked at)
  } cases[] = {
      {"refused with another state", 100, {control(2, 0, 0, 0, 2)}, 10002, 2},
      {"failing while sending", 100,
       {control(1, 0, 0, 9), control(0, 4, 4, 9), {'a', 'b', 'c', 'd'}, control(3, 0, 0, 0, 5)},
       10005, 5},
      {"announcing 65,535 bytes", 100, {control(1, 0, 0, 70000), control(0, 65535, 65535, 70000)},
       23, -1},
      {"refusing an acknowledged block", 101, {control(1, 0), control(7, 0, 0, 0, 28)}, 10028, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_.setTransferPeer([&c](TransferIo& io) {
      std::vector<uint8_t> request(130);
      if (!io.read(request.data(), request.size())) return false;
      for (const auto& block : c.blocks) {
        if (!io.write(block)) return false;
      }
      // Take whatever the kernel still sends until the test closes the link.
      uint8_t sink[4096];
      while (io.read(sink, 1)) {
      }
      return false;
    });
    EXPECT_EQ(copy(c.mode, local, "F"), c.status);
    if (c.socketError >= 0) {
      EXPECT_EQ(na_GetServerMsgId(link_.index), c.socketError);
    }
    EXPECT_EQ(readFile(local), "kept");
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"kept.bin"});
    detachLink(link_);
    link_ = attachLink(fixture_);
  }
}

// A host that breaks the dialogue part-way leaves bytes in the connection that belong to no
// exchange (here the rest of a block announced too long, then what looks like a reply). The
// connection is dropped: the next call on the link gets 30 and never takes those bytes for its
// answer, and a transfer is not started on it.
TEST_F(FileTransferWireTest, ATransferBrokenOffPartWayDropsTheConnection) {
  // The left-over reply answers a host command as the real one would.
  uint32_t condition = 99;
  uint16_t length = 4;
  ASSERT_EQ(ra_DoHostCmd(&link_, "   ", &length, "NOOP", &condition), 0u);
  const uint16_t commandCode = fixture_.requests().back().header.wireCode;
  fixture_.setTransferPeer([commandCode](TransferIo& io) {
    std::vector<uint8_t> request(130);
    if (!io.read(request.data(), request.size())) return false;
    if (!io.write(control(1, 0, 0, 70000)) || !io.write(control(0, 65535, 65535, 70000)))
      return false;
    std::vector<uint8_t> stale = Reply::status(77).data;
    wire::MessageHeader header;
    header.fixed = 1;
    header.wireCode = commandCode;
    header.dataLength = static_cast<uint32_t>(stale.size());
    std::vector<uint8_t> head(wire::kHeaderSize);
    wire::encodeHeader(header, head.data());
    return io.write(head) && io.write(stale);
  });
  std::string local = dir_.path() + "/never.bin";
  EXPECT_EQ(copy(100, local, "F"), 23u);
  EXPECT_FALSE(std::filesystem::exists(local));

  condition = 99;
  EXPECT_EQ(ra_DoHostCmd(&link_, "   ", &length, "NOOP", &condition), 30u);
  EXPECT_NE(condition, 77u) << "a reply left over from the transfer was taken for the answer";
  EXPECT_EQ(copy(100, local, "F"), 30u);
  EXPECT_EQ(fixture_.requests().size(), 2u) << "something was sent on the dropped connection";
}

// A block received is acknowledged at once and written while the host sends the next one: a
// failure to write it is the next acknowledgement (state 999 and the error number), or, after
// the last block, the transfer's result. A failure of the host's that follows the local one
// does not hide it. The local file is never replaced.
TEST_F(FileTransferWireTest, AFailedWriteGoesWithTheNextAcknowledgementOrEndsTheTransfer) {
  std::string local = dir_.write("kept.bin", "kept");
  const std::vector<uint8_t> data = {'a', 'b', 'c', 'd'};
  struct Step {
    std::vector<uint8_t> control;
    bool acknowledged;  // the host waits for an acknowledgement after it
  };
  struct Case {
    const char* name;
    int failAfter;  // writes that succeed before the failing one (-1: none fails)
    std::vector<Step> steps;
    std::vector<Control> acks;  // what the host gets
    RzStatus status;
  } cases[] = {
      {"first of two blocks", 0,
       {{control(0, 4, 4, 8), true}, {control(0, 4, 8, 8), true}},
       {{1, 0, 0, 0, 0}, {999, 0, 0, 0, ENOSPC}}, 10000 + ENOSPC},
      {"last block", 1,
       {{control(0, 4, 4, 8), true}, {control(0, 4, 8, 8), true}, {control(2, 0, 8, 8), false}},
       {{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}}, 10000 + ENOSPC},
      {"last block carrying data", 0,
       {{control(0, 4, 4, 8), true}, {control(2, 4, 8, 8), false}},
       {{1, 0, 0, 0, 0}}, 10000 + ENOSPC},
      {"host failing after it", 0,
       {{control(0, 4, 4, 8), true}, {control(3, 0, 0, 0, 5), false}},
       {{1, 0, 0, 0, 0}}, 10000 + ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Control> acks;
    std::mutex mutex;
    fixture_.setTransferPeer([&](TransferIo& io) {
      std::vector<uint8_t> request(130);
      if (!io.read(request.data(), request.size()) || !io.write(control(1, 0, 0, 8))) return false;
      for (const Step& step : c.steps) {
        if (!io.write(step.control)) return false;
        if (loadLe32(step.control.data() + 4) > 0 && !io.write(data)) return false;
        if (!step.acknowledged) break;
        Control ack;
        if (!readControl(io, &ack)) return false;
        std::lock_guard<std::mutex> lock(mutex);
        acks.push_back(ack);
        if (ack.state != 1) break;
      }
      return true;
    });
    EXPECT_EQ(copyFailing(100, local, [] { platform::localFileCalls().write = LocalFault::write; },
                          c.failAfter, ENOSPC),
              c.status);
    std::lock_guard<std::mutex> lock(mutex);
    expectControls(acks, c.acks);
    EXPECT_EQ(readFile(local), "kept");
    EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"kept.bin"});
  }
}

// The next block is read while the one before awaits its acknowledgement; a failure to read it
// still reaches the host only after that acknowledgement, and a host that refused the block
// before gives its own error.
TEST_F(FileTransferWireTest, AFailedReadAheadIsReportedAfterTheAcknowledgement) {
  std::string content(70000, 'r');
  std::string local = dir_.write("two.bin", content);
  struct Case {
    const char* name;
    std::vector<uint8_t> ack;        // the host's answer to the first block
    std::vector<Control> afterAck;   // what the host gets after it
    RzStatus status;
  } cases[] = {
      {"acknowledged", control(1, 0, 65534), {{999, 0, 0, 0, EIO}}, 10000 + EIO},
      {"refused", control(3, 0, 0, 0, 28), {}, 10028},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Control> seen;
    std::mutex mutex;
    fixture_.setTransferPeer([&](TransferIo& io) {
      std::vector<uint8_t> request(130);
      if (!io.read(request.data(), request.size()) || !io.write(control(1, 0))) return false;
      Control first;
      std::vector<uint8_t> block(65534);
      if (!readControl(io, &first) || first.length != 65534 || !io.read(block.data(), block.size()) ||
          !io.write(c.ack)) {
        return false;
      }
      if (loadLe32(c.ack.data()) != 1) return true;
      Control next;
      if (!readControl(io, &next)) return false;
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(next);
      return true;
    });
    EXPECT_EQ(copyFailing(101, local, [] { platform::localFileCalls().read = LocalFault::read; }, 1,
                          EIO),
              c.status);
    std::lock_guard<std::mutex> lock(mutex);
    expectControls(seen, c.afterAck);
  }
}

}  // namespace
}  // namespace razud::testing
