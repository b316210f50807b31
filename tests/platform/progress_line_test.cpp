// The terminal's progress line of a file transfer.
#include <gtest/gtest.h>

#include "platform/progress_line.h"
#include "platform/user_interface.h"
#include "platform/testing/test_system.h"

namespace razud::platform {
namespace {

// The percentage is rounded down, so 999 of 1000 is 99%. The rate is bytes per second in steps of
// 1000: 3000000000 bytes in 1500 ms make 2.0 GB/s. It is left out while no time has passed, and a
// total of 0 leaves out both total and percentage. In the last row the shortened status and the
// counts fill exactly 40 columns.
TEST(ProgressLineTest, ShowsBytesPercentageAndRateWithinTheWidth) {
  struct Case {
    const char* status;
    int64_t done, total;
    uint32_t ms;
    size_t width;
    const char* line;
  } cases[] = {
      {"Initiating ...", 0, 0, 0, 79, "Initiating ...  0 bytes"},
      {"SENDING 'a' TO 'b'", 65534, 200000000, 0, 79, "SENDING 'a' TO 'b'  65534/200000000 bytes    0%"},
      {"S", 100000000, 200000000, 1000, 79, "S  100000000/200000000 bytes   50%  100.0 MB/s"},
      {"S", 999, 1000, 1000, 79, "S  999/1000 bytes   99%  999.0 B/s"},
      {"S", 3000000000, 3000000000, 1500, 79, "S  3000000000/3000000000 bytes  100%  2.0 GB/s"},
      // A total the host got wrong never shows more than 100%.
      {"S", 2000, 1000, 1000, 79, "S  2000/1000 bytes  100%  2.0 kB/s"},
      // A long status gives way to the counts.
      {"RECEIVING 'a-very-long-local-name' FROM 'b'", 5, 10, 0, 40, "RECEIVING 'a-very-l...  5/10 bytes   50%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progressLine(c.status, c.done, c.total, c.ms, c.width), c.line);
  }
}

TEST(ProgressLineTest, NoTerminalNoMonitor) {
  // With a terminal on standard error the first check below need not hold, so it is skipped there.
  if (razud::testing::standardErrorIsTerminal()) GTEST_SKIP() << "standard error is a terminal";
  TransferMonitorView view;
  view.caption = "File Transfer Monitor";
  EXPECT_EQ(terminalInterface().openTransferMonitor(view), nullptr);
  EXPECT_EQ(headlessInterface().openTransferMonitor(view), nullptr);
}

}  // namespace
}  // namespace razud::platform
