/*
 * Checks when and in what order the kernel's cleanup hooks run, and that the shipped settings file
 * has a text for each listed code. The first test lets hooks record their names in a shared
 * vector, lowers the attach count to zero, compares the order and then restores the count. The
 * second reads the file directly through the profile functions.
 */
#include "core/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared_area.h"
#include "core/status_codes.h"
#include "platform/profile.h"

namespace razud::core {
namespace {

std::vector<std::string> order;

TEST(Lifecycle, CleanUpRunsOnceTheLastUserDetachesInStageOrder) {
  // The hooks are registered in another order than the one expected below, so the result shows
  // that the stage decides and not the registration.
  onKernelCleanup(CleanupStage::kSockets, [] { order.push_back("sockets"); });
  onKernelCleanup(CleanupStage::kSearch, [] { order.push_back("search"); });
  onKernelCleanup(CleanupStage::kRelational, [] { order.push_back("relational"); });
  uint32_t before = sharedArea().attachCount;
  ASSERT_GE(before, 1u);  // the library's own load hook counted this process in
  processAttach();
  EXPECT_EQ(sharedArea().attachCount, before + 1);
  processDetach();
  // The count is back at its starting value, which is at least 1, so no hook may have run yet.
  EXPECT_TRUE(order.empty());
  while (sharedArea().attachCount > 0) processDetach();
  EXPECT_EQ(order, (std::vector<std::string>{"search", "relational", "sockets"}));
  // Leave the count and the hooks as the library's unload hook expects them.
  processAttach();
  for (auto stage : {CleanupStage::kSockets, CleanupStage::kSearch, CleanupStage::kRelational})
    onKernelCleanup(stage, nullptr);
}

TEST(ShippedSettings, EveryKernelCodeHasAMessage) {
  const uint32_t codes[] = {
      code::kSocketError, code::kNotTcp, code::kNoFreeLink, code::kBadLinkIndex,
      code::kRequestTooLong, code::kNoBuffers, code::kServerVersion, code::kBadLinkHandle,
      code::kLockFailed, code::kReplyTooLong, code::kNotOverTcp, code::kNoSocketsLibrary,
      code::kMissingSocketsFunction, code::kSocketsVersion, code::kConnectionClosed,
      code::kShortSend, code::kServerStatus1, code::kServerStatus2, code::kReconnectFailed,
      code::kLinkBusy, code::kLocalFile, code::kBuffersLocked, code::kNotWritable,
      code::kServerStatus3, code::kServerStatusOther, code::kNoHostAddress, code::kNoPort,
      code::kNoHostName, code::kNoPortId, code::kServerMessage, code::kNullArgument,
      code::kRefused, code::kDebugForm};
  std::string ini = RAZUD_SOURCE_DIR "/config/RAZUD32.INI";
  for (uint32_t c : codes) {
    char text[404];
    // The default is empty, so a code without a message gives length 0 and fails the check below.
    size_t n = platform::getProfileString("Messages", std::to_string(c).c_str(), "", text,
                                          sizeof text, ini.c_str());
    EXPECT_GT(n, 0u) << "no message for " << c;
    EXPECT_LT(n, 80u) << "message for " << c << " is longer than a message box line";
  }
}

}  // namespace
}  // namespace razud::core
