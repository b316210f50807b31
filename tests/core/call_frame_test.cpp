// The frame every API call runs around its exchange, driven against the scripted host.
#include "transport/call_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/status_codes.h"
#include "platform/user_interface.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"
#include "platform/testing/test_memory.h"

namespace razud::transport {
namespace {

using testing::Reply;
using testing::WireFixture;
using core::LinkEntry;

// Records every message box instead of showing it.
class RecordingInterface : public platform::UserInterface {
 public:
  // Answers as if OK had been pressed, so the code that raised the box simply carries on.
  int messageBox(void*, const std::string& text, const std::string& caption, uint32_t style) override {
    shown.push_back({text, caption, style});
    return platform::kIdOk;
  }
  struct Box {
    std::string text, caption;
    uint32_t style;
  };
  std::vector<Box> shown;
};

constexpr uint16_t kApiGetDBRec = 1080;
constexpr uint16_t kWireGetDBRec = 1070;

// One call as a family function makes it: frame, a 10-byte request, exchange, status copy.
uint32_t simpleCall(const RzLink* link, void* status) {
  CallFrame frame(kApiGetDBRec);
  // Runs before open, so a null argument ends the call while nothing is held on the link.
  if (!frame.require({link, status})) return frame.status();
  if (frame.open(link) != 0) return frame.status();
  std::memset(frame.request(), 'R', 10);
  if (frame.exchange(10) != 0) return frame.status();
  frame.copyStatus(status);
  // Read again after copyStatus, because that step can fail too: a status area that cannot be
  // written turns a completed exchange into kNotWritable.
  return frame.status();
}

class CallFrameTest : public ::testing::Test {
 protected:
  // The link occupies entry 0 of the link table, which is the entry the tests inspect through
  // core::linkEntry.
  void SetUp() override { link_ = testing::attachLink(fixture_, 0); }
  void TearDown() override { testing::detachLink(link_); }
  WireFixture fixture_;
  RzLink link_{};
  uint8_t status_[42] = {};
};

TEST_F(CallFrameTest, CompletesAnExchangeAndCopiesTheStatusArea) {
  // A 17 from the host is data for the caller's status area; the call itself still returns 0.
  fixture_.queue(Reply::status(17, {1, 2}));
  EXPECT_EQ(simpleCall(&link_, status_), 0u);
  EXPECT_EQ(status_[0], 17);
  auto requests = fixture_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header.wireCode, kWireGetDBRec);
  EXPECT_EQ(requests[0].header.fixed, 1);
  EXPECT_EQ(requests[0].data, std::vector<uint8_t>(10, 'R'));
  LinkEntry* e = core::linkEntry(0);
  // The frame inside simpleCall is gone by now, and its destruction has given back both the hold
  // and the buffer lock.
  EXPECT_EQ(e->useCount, 0);
  EXPECT_EQ(e->buffersLocked, 0);
}

TEST_F(CallFrameTest, BadHandlesAndNullArgumentsFailBeforeTheLinkIsTouched) {
  // Entry 0 is the one the fixture attached, so index 3 names no open link either.
  for (int16_t index : {10, 11, -1, 3}) {
    RzLink bad{index, 0};
    EXPECT_EQ(simpleCall(&bad, status_), code::kBadLinkHandle) << index;
  }
  EXPECT_EQ(simpleCall(&link_, nullptr), code::kNullArgument);
  EXPECT_EQ(simpleCall(nullptr, status_), code::kNullArgument);
  EXPECT_EQ(fixture_.requestCount(), 0u);
}

TEST_F(CallFrameTest, ThirdHolderIsRefusedAndANestedCallCannotTakeTheBuffers) {
  CallFrame outer(kApiGetDBRec);
  ASSERT_EQ(outer.open(&link_), 0u);
  {
    CallFrame second(kApiGetDBRec);
    EXPECT_EQ(second.open(&link_), code::kBuffersLocked);  // held, but the buffers are taken
    CallFrame third(kApiGetDBRec);
    EXPECT_EQ(third.open(&link_), code::kLinkBusy);
    // The third frame was turned away without being counted: 2 is the outer frame plus the second,
    // which keeps its hold until it is destroyed.
    EXPECT_EQ(core::linkEntry(0)->useCount, 2);
  }
  // The refused nested calls gave back their hold and left the outer call's buffers locked.
  LinkEntry* e = core::linkEntry(0);
  EXPECT_EQ(e->useCount, 1);
  EXPECT_EQ(e->buffersLocked, 1);
  std::memset(outer.request(), 'Q', 4);
  EXPECT_EQ(outer.exchange(4), 0u);
}

TEST_F(CallFrameTest, UnwritableStatusAreaGives43AfterTheExchange) {
  {
    razud::testing::ReadOnlyPage ro;
    EXPECT_EQ(simpleCall(&link_, ro.get()), code::kNotWritable);
    // The request did go out, so the caller gets an error although the host has already answered.
    EXPECT_EQ(fixture_.requestCount(), 1u);
  }
  EXPECT_EQ(simpleCall(&link_, status_), 0u);  // the link is usable afterwards
}

TEST_F(CallFrameTest, CopyOutNeverReadsPastTheReceivedReply) {
  fixture_.queue(Reply::status(0, {9, 8, 7, 6}));
  CallFrame frame(kApiGetDBRec);
  ASSERT_EQ(frame.open(&link_), 0u);
  ASSERT_EQ(frame.exchange(2), 0u);
  // 42 bytes of status area plus the 4 data bytes queued above.
  EXPECT_EQ(frame.replyLength(), 46u);
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(frame.copyOut(out, 42, 4), 0u);
  EXPECT_EQ(out[0], 9);
  // Offset 42 plus 8 is 50, past the 46 bytes received. The copy is refused as a whole, so the
  // bytes after the first four keep their fill pattern.
  EXPECT_EQ(frame.copyOut(out, 42, 8), code::kReplyTooLong);
  EXPECT_EQ(out[4], 0xEE);
}

// The code is stored in the status whether or not a box appears. DisplayErrors=2 shows none here,
// while 1 shows one with the text from the Messages section and the style from DefaultMsgOption.
// Code 4242 has no text in that section and still raises a box.
TEST(SetApiError, ShowsTheMessageOfTheCodeWhenDisplayErrorsAsks) {
  RecordingInterface ui;
  platform::setUserInterface(&ui);
  uint32_t status = 0;
  {
    testing::KernelSettings quiet("[General]\nDisplayErrors=2\n[Messages]\n21=Bad handle text\n");
    SetApiError(21, &status);
    EXPECT_EQ(status, 21u);
    EXPECT_TRUE(ui.shown.empty());
  }
  {
    testing::KernelSettings loud("[General]\nDisplayErrors=1\nDefaultMsgOption=48\n[Messages]\n21=Bad handle text\n");
    SetApiError(21, &status);
    SetApiError(4242, &status);
  }
  // The interface is a local object, so it is unregistered before the ASSERT below, which could
  // leave the test early.
  platform::setUserInterface(nullptr);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].text, "Bad handle text");
  EXPECT_EQ(ui.shown[0].caption, "DAVEZIVAD");
  EXPECT_EQ(ui.shown[0].style, 48u);
  EXPECT_EQ(status, 4242u);
}

}  // namespace
}  // namespace razud::transport
