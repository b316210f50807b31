// The File Transfer Monitor's record and texts, and the terminal provider's progress line on a
// pseudo-terminal standing in for standard error.
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/transfer_monitor.h"
#include "platform/user_interface.h"
#include "platform/testing/child_process.h"

namespace razud::diagnostics {
namespace {

TEST(TransferMonitorTest, TheGaugeNeedsBothCountsAndHoldsForLargeFiles) {
  struct Case {
    int64_t done, total;
    int percent;
  } cases[] = {
      {0, 0, -1}, {0, 70000, -1}, {65534, 0, -1}, {65534, 70000, 93}, {70000, 70000, 100},
      // done x 100 no longer fits 32 bits
      {3000000000, 4000000000, 75},
      {5000, 4000, 100},
  };
  for (const Case& c : cases) {
    TransferMonitor m;
    m.setStatus("S");
    m.setDone(c.done);
    m.setTotal(c.total);
    platform::TransferMonitorView v = m.view();
    EXPECT_EQ(v.percent, c.percent) << c.done << "/" << c.total;
    EXPECT_EQ(v.total, "TOTAL: " + std::to_string(c.total));
  }
}

// Standard error on a pseudo-terminal while the object lives; what was written is read back.
using PtyStderr = razud::testing::StandardErrorOnTerminal;

TEST(TransferMonitorTest, TheTerminalRedrawsOneLineInPlaceAndEndsIt) {
  platform::setUserInterface(&platform::terminalInterface());
  std::string text;
  {
    PtyStderr pty;
    ASSERT_TRUE(pty.ok());
    {
      TransferMonitor m;
      m.open(kTransferCaption, kTransferInitiating);
      ASSERT_TRUE(m.shown());
      m.setStatus("SENDING 'a' TO 'b'");
      m.setTotal(100);
      m.setDone(100);
      m.update();  // the end is drawn however soon it comes
    }
    pty.restore();
    text = pty.drain();
  }
  platform::setUserInterface(nullptr);
  // Two drawings of the one line, each cleared to its end, and the line ended at the close.
  EXPECT_EQ(text.rfind("\rInitiating ...  0 bytes", 0), 0u) << text;
  size_t second = text.find("\rSENDING 'a' TO 'b'  100/100 bytes  100%");
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.find("\x1b[K"), second - 3) << text;
  ASSERT_GE(text.size(), 5u);
  EXPECT_EQ(text.substr(text.size() - 5), "\x1b[K\r\n") << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

}  // namespace
}  // namespace razud::diagnostics
