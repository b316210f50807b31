// The session's buffers: resident only where written, and handed back after a large reply once
// small requests follow.
#include <gtest/gtest.h>

#include <cstring>

#include "host/server/session_buffers.h"

namespace razud::host::testing {
namespace {

TEST(SessionBuffersTest, ALargeReplyThenSmallOnesLeaveTheBuffersShrunk) {
  SessionBuffers buffers;
  const size_t start = buffers.resident();
  EXPECT_LE(start, 4 * SessionBuffers::kSmall) << "a fresh session holds nothing yet";

  // Small requests and replies touch only the start of each buffer.
  std::memset(buffers.received(), 'q', 300);
  std::memset(buffers.replyFrame(), 'r', 500);
  buffers.finished(500);
  EXPECT_LE(buffers.resident(), 4 * SessionBuffers::kSmall);

  // A page of 60 KB in the reply and in its compressed form.
  std::memset(buffers.replyFrame(), 'R', 60000);
  std::memset(buffers.packedFrame(), 'P', 60000);
  buffers.finished(60000);
  EXPECT_GE(buffers.resident(), 120000u);

  // The large reply is over once a few small ones follow in a row; until then the pages stay,
  // so a run of large pages does not pay for faults each time.
  for (int i = 1; i < SessionBuffers::kQuietRequests; ++i) {
    buffers.finished(100);
    EXPECT_GE(buffers.resident(), 120000u) << "after " << i << " small requests";
  }
  buffers.finished(100);
  EXPECT_EQ(buffers.shrinks(), 1u);
  EXPECT_LE(buffers.resident(), 4 * SessionBuffers::kSmall);
  // What was kept is intact; what was handed back reads as zero.
  EXPECT_EQ(buffers.replyFrame()[100], 'R');
  EXPECT_EQ(buffers.replyFrame()[59999], 0);

  // Small requests alone never shrink anything.
  for (int i = 0; i < 10; ++i) buffers.finished(100);
  EXPECT_EQ(buffers.shrinks(), 1u);
}

}  // namespace
}  // namespace razud::host::testing
