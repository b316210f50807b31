// The communications monitor of a link while MonitorComms is set: what an update shows of the
// record, and the window of a link opened, used and closed against the scripted host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/link_table.h"
#include "diagnostics/comms_monitor.h"
#include "razud32/database.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/form_ui.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"

namespace razud::testing {
namespace {

namespace d = razud::diagnostics;

// Each lamp has its own pair of images: 0 and 1 for sending, 2 and 3 for receiving, the higher one
// being lit. Direction 1 therefore gives 1 and 2.
TEST(CommsMonitorForm, AnUpdateShowsTheRecordAsTheRulesSay) {
  d::CommsMonitorForm form;
  core::MonitorRecord r;
  r.title = "TCPSockets Connection to Host h";
  r.status = "Sending 14 bytes ...";
  r.direction = 1;
  r.wireCode = 1020;
  form.apply(r);
  EXPECT_EQ(form.title(), "TCPSockets Connection to Host h");
  EXPECT_EQ(form.pane(d::kPaneStatus), "Sending 14 bytes ...");
  EXPECT_EQ(form.pane(d::kPaneOperation), "ra_CloseDB");
  EXPECT_EQ(form.lampImage(d::kPaneSendLamp), 1);
  EXPECT_EQ(form.lampImage(d::kPaneReceiveLamp), 2);

  // An empty title, status or time leaves what was shown; an unknown wire code reads "Unknown".
  core::MonitorRecord next;
  // Title and status stay unset here, so the values checked below can only come from the first
  // update. Direction 2 moves the light across: the send lamp falls back to 0 and the receive lamp
  // goes to 3.
  next.direction = 2;
  next.wireCode = 7777;
  next.elapsed = "12 ms";
  form.apply(next);
  EXPECT_EQ(form.title(), "TCPSockets Connection to Host h");
  EXPECT_EQ(form.pane(d::kPaneStatus), "Sending 14 bytes ...");
  EXPECT_EQ(form.pane(d::kPaneOperation), "Unknown");
  EXPECT_EQ(form.pane(d::kPaneTime), "12 ms");
  EXPECT_EQ(form.lampImage(d::kPaneSendLamp), 0);
  EXPECT_EQ(form.lampImage(d::kPaneReceiveLamp), 3);

  // ra_SetHostParm's exchanges change only the lamps.
  core::MonitorRecord parm;
  // Status and time are filled in on purpose: the panes must stay as they are because of the wire
  // code, not because the fields are empty. With no direction set, both lamps go out, giving 0 and
  // 2.
  parm.status = "Waiting for data.";
  parm.wireCode = d::kWireSetHostParm;
  parm.elapsed = "1 ms";
  form.apply(parm);
  EXPECT_EQ(form.pane(d::kPaneStatus), "Sending 14 bytes ...");
  EXPECT_EQ(form.pane(d::kPaneOperation), "Unknown");
  EXPECT_EQ(form.pane(d::kPaneTime), "12 ms");
  EXPECT_EQ(form.lampImage(d::kPaneSendLamp), 0);
  EXPECT_EQ(form.lampImage(d::kPaneReceiveLamp), 2);
}

// Closing by hand does not end the form: its panes can still be read through the old handle until
// closeCommsMonitor is called. In between, an update returns -1, as it does for a null handle, and
// shows nothing.
TEST(CommsMonitorForm, AnUpdateOfAWindowClosedByHandChangesNothing) {
  FormUi ui;
  core::MonitorRecord r;
  r.title = "Initialization ...";
  r.status = "Connecting ...";
  void* w = d::openCommsMonitor(&r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(r.window, w);
  ui.closeByHand(ui.snapshots().back().window);
  r.status = "Connected.";
  // Counted after the close by hand, so that only a refresh caused by the update could change the
  // number.
  size_t before = ui.snapshots().size();
  EXPECT_EQ(d::updateCommsMonitor(w, r), -1);
  EXPECT_EQ(ui.snapshots().size(), before);
  EXPECT_EQ(d::commsMonitorForm(w)->pane(d::kPaneStatus), "Connecting ...");
  d::closeCommsMonitor(w);
  EXPECT_EQ(ui.openWindows(), 0);
  EXPECT_EQ(d::updateCommsMonitor(nullptr, r), -1);
}

// Pane 1 and the lamps as they were shown, one line per refresh.
std::vector<std::string> steps(const std::vector<FormUi::Snapshot>& shots) {
  // A lit receive lamp gives "Waiting for data. |03| ra_CloseDB". Without an operation the line
  // ends in the blank after the second bar, which the expected strings must keep.
  std::vector<std::string> out;
  for (const FormUi::Snapshot& s : shots) {
    out.push_back(s.text(d::kPaneStatus) + " |" + std::to_string(s.value(d::kPaneSendLamp)) +
                  std::to_string(s.value(d::kPaneReceiveLamp)) + "| " + s.text(d::kPaneOperation));
  }
  return out;
}

// Compares whole lines, so text, lamps and operation must agree within one refresh; the order of
// the lines is not checked.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Follows one window through open, call and close. The snapshots accumulate over the whole test,
// so each stage is judged by its place in the list.
TEST(CommsMonitor, ALinkShowsItsStepsWhileMonitorCommsIsSet) {
  KernelSettings settings("[Debug]\nMonitorComms=1\nTimeComms=1\n");
  FormUi ui;
  WireFixture host;
  RzServerDescription desc = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&desc, &link), 0u);
  ASSERT_EQ(ui.openWindows(), 1);
  std::vector<FormUi::Snapshot> shots = ui.snapshots();
  EXPECT_EQ(shots.front().caption, "Initialization ...");
  EXPECT_EQ(shots.front().text(d::kMonitorTitle), "Initialization ...");
  EXPECT_EQ(shots.front().text(d::kPaneStatus), "Connecting ...");
  bool titled = false;
  // The window opens under "Initialization ..." and gets the host's title in some later refresh,
  // so one match anywhere is enough.
  for (const FormUi::Snapshot& s : shots) {
    titled |= s.text(d::kMonitorTitle) == "TCPSockets Connection to Host 127.0.0.1";
  }
  EXPECT_TRUE(titled);
  std::vector<std::string> opened = steps(shots);
  EXPECT_TRUE(contains(opened, "Verifying details. |02| "));
  EXPECT_TRUE(contains(opened, "Connected. |02| "));

  // Marks where the open's refreshes end; the slice taken from here holds those of the database
  // call alone.
  size_t before = shots.size();
  int16_t mode = 1;
  int16_t status[21] = {};
  ASSERT_EQ(ra_CloseDB(&link, "  SALES;", "", &mode, status), 0u);
  shots = ui.snapshots();
  std::vector<FormUi::Snapshot> call(shots.begin() + static_cast<long>(before), shots.end());
  std::vector<std::string> lines = steps(call);
  // At least one refresh each for sending, sent, waiting, received and finished.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 8), "Sending ");
  EXPECT_NE(lines[0].find("|12| ra_CloseDB"), std::string::npos) << lines[0];  // send lamp lit
  EXPECT_TRUE(contains(lines, "Sent 12 bytes. |02| ra_CloseDB"));
  EXPECT_TRUE(contains(lines, "Waiting for data. |03| ra_CloseDB"));  // receive lamp lit
  EXPECT_TRUE(contains(lines, "Finished receiving. |02| ra_CloseDB"));
  EXPECT_EQ(lines.back(), "Finished. |02| ra_CloseDB");
  EXPECT_NE(call.back().text(d::kPaneTime).find(" ms"), std::string::npos);

  int32_t reserved = 0;
  ASSERT_EQ(na_CloseServer(link.index, &reserved), 0u);
  EXPECT_EQ(ui.openWindows(), 0);
  // The snapshots outlive the window. The operation pane still names the last call, since closing
  // the socket puts no other there.
  EXPECT_EQ(steps(ui.snapshots()).back(), "Closing socket. |02| ra_CloseDB");
}

TEST(CommsMonitor, NoWindowWithoutMonitorCommsOrWhenTheOpenFails) {
  {
    // The inner block ends these settings, the form recorder and the host before the second half
    // sets up its own.
    KernelSettings settings("[Debug]\nMonitorComms=0\n");
    FormUi ui;
    WireFixture host;
    RzServerDescription desc = loopback(host.port());
    RzLink link{};
    ASSERT_EQ(na_OpenServer(&desc, &link), 0u);
    EXPECT_TRUE(ui.snapshots().empty());
    EXPECT_EQ(core::linkEntry(link.index)->monitorWindow, nullptr);
    int32_t reserved = 0;
    na_CloseServer(link.index, &reserved);
  }
  KernelSettings settings("[Debug]\nMonitorComms=1\n");
  FormUi ui;
  // No host is started for this port, so the open fails after its window has appeared. The last
  // refresh reads "Not connected." with an empty operation, and the window must be gone although
  // no link was ever there to close.
  RzServerDescription desc = loopback(freeLoopbackPort());
  RzLink link{};
  EXPECT_NE(na_OpenServer(&desc, &link), 0u);
  EXPECT_EQ(steps(ui.snapshots()).back(), "Not connected. |02| ");
  EXPECT_EQ(ui.openWindows(), 0);
}

}  // namespace
}  // namespace razud::testing
