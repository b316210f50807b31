// The kernel's dialogs and monitor windows drawn as windows (the Windows build, run under Wine on
// a virtual display by cmake/wine-display-run.sh). Each is opened by the kernel's own call,
// driven from a second thread with synthetic input (typing, clicks, the close command, paging),
// and the call's result checked; a screenshot of each is kept in the run's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/api_table.h"
#include "core/settings.h"
#include "diagnostics/dialogs.h"
#include "diagnostics/spy_settings.h"
#include "diagnostics/transfer_monitor.h"
#include "platform/user_interface.h"
#include "platform/forms.h"
#include "platform/profile.h"
#include "platform/win32/form_dialogs.h"
#include "platform/win32/monitor_windows.h"
#include "platform/win32/resource_ids.h"
#include "razud32/razud32.h"
#include "tests/support/scratch.h"
#include "platform/testing/window_driver.h"
#include "wire/codes.h"

namespace razud::testing {
namespace {

namespace ui = windows;
using ui::Driver;

// Standard ids that Windows gives the OK and Cancel buttons of a dialog; ui::item finds the
// buttons by them.
constexpr int kOk = 1;       // IDOK
constexpr int kCancel = 2;   // IDCANCEL

// Resets the user interface before each test, so that a provider set elsewhere in the process
// cannot answer in place of the real windows. Nothing is undone afterwards, so a test that opens a
// link or a window must close it itself.
class NativeWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default provider: the native windows, since this process has a display.
    platform::setUserInterface(nullptr);
  }
};

// --- host logon dialog ----------------------------------------------------------------------

TEST_F(NativeWindows, LogonDialogTakesWhatIsTypedUpToItsLimits) {
  // The buffers work both ways: their text is what the dialog opens with, and OK writes the typed
  // text back into them. Each has room for sixteen characters and the terminating null.
  char user[17] = "OLDUSER";
  char password[17] = "OLDPASS";
  // The driver is started before the dialog is opened because ShowSecurityForm holds this thread
  // until the dialog ends. The script therefore begins by waiting for the window, and keeps its
  // findings in the driver instead of using the test macros on its own thread.
  Driver driver([](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "API SECURITY SCREEN");
    // Where later steps need the window, the script returns with the failure. A failure that
    // leaves the dialog usable is only recorded, so that the script still reaches the click that
    // closes the dialog and lets the call return.
    if (dialog == nullptr) return d.fail("no logon dialog");
    d.expectEqual("prompt", ui::text(ui::item(dialog, RZ_IDC_LOGON_PROMPT)),
                  "Please type in your user-name and password.");
    d.expectEqual("user label", ui::text(ui::item(dialog, RZ_IDC_LOGON_USER_LABEL)), "USER NAME:");
    d.expectEqual("password label", ui::text(ui::item(dialog, RZ_IDC_LOGON_PASSWORD_LABEL)),
                  "PASSWORD:");
    ui::Window userField = ui::item(dialog, RZ_IDC_LOGON_USER);
    ui::Window passwordField = ui::item(dialog, RZ_IDC_LOGON_PASSWORD);
    d.expectEqual("user field", ui::text(userField), "OLDUSER");
    d.expectEqual("password field", ui::text(passwordField), "OLDPASS");
    // OLDUSER has seven characters, so a selection from 0 to 7 covers the whole name and the first
    // key typed would replace it.
    auto [first, last] = ui::selection(userField);
    if (first != 0 || last != 7) d.fail("the user name is not selected");
    // Seventeen typed characters: the field takes sixteen.
    ui::setText(userField, "");
    ui::type(userField, "ABCDEFGHIJKLMNOPQ");
    d.expectEqual("user field after typing", ui::text(userField), "ABCDEFGHIJKLMNOP");
    ui::setText(passwordField, "");
    ui::type(passwordField, "secret");
    ui::screenshot("logon_dialog");
    ui::click(ui::item(dialog, kOk));
    if (!ui::waitGone(dialog)) d.fail("OK did not close the dialog");
  });
  EXPECT_EQ(ShowSecurityForm(user, password), 0u);
  // The report is read only after the join, when the script has run to its end; an empty report
  // means that no step recorded a failure.
  driver.join();
  EXPECT_EQ(driver.report(), "");
  // The field's limit and the result's limit differ, so both are checked: of the seventeen letters
  // typed the field takes A to P, and the copy back to the caller stops at O.
  EXPECT_STREQ(user, "ABCDEFGHIJKLMNO");  // the first fifteen are kept
  EXPECT_STREQ(password, "secret");
}

TEST_F(NativeWindows, LogonDialogCancelledByButtonOrCloseCommandLeavesTheBuffers) {
  // Both ways out must give the same result, so each pass opens a new dialog with its own buffers
  // and its own driver.
  for (bool byButton : {true, false}) {
    SCOPED_TRACE(byButton ? "Cancel button" : "close command");
    char user[17] = "KEEP";
    char password[17] = "THIS";
    Driver driver([byButton](Driver& d) {
      ui::Window dialog = ui::waitForWindow("#32770", "API SECURITY SCREEN");
      if (dialog == nullptr) return d.fail("no logon dialog");
      // Something is typed before cancelling, so that a dialog which copied its fields back on
      // every exit would be caught by the buffer checks below.
      ui::type(ui::item(dialog, RZ_IDC_LOGON_USER), "XYZ");
      if (byButton) {
        d.expectEqual("cancel button", ui::text(ui::item(dialog, kCancel)), "&Cancel");
        ui::click(ui::item(dialog, kCancel));
      } else {
        ui::close(dialog);
      }
      if (!ui::waitGone(dialog)) d.fail("the dialog stayed");
    });
    // The result tells the two endings apart: 100 for a cancelled dialog, 0 for one ended with OK.
    EXPECT_EQ(ShowSecurityForm(user, password), 100u);
    driver.join();
    EXPECT_EQ(driver.report(), "");
    EXPECT_STREQ(user, "KEEP");
    EXPECT_STREQ(password, "THIS");
  }
}

TEST_F(NativeWindows, LogonDialogShowsTheCaptionsOfItsSettingsSection) {
  // Made before the dialog is opened and kept until the test ends, so that the captions are in
  // force whenever the dialog reads them.
  KernelSettings settings(
      "[Security Window]\nWindowTitle=Host logon\nLogonTitle=Who are you?\nUserNameTitle=Name\n"
      "PasswordTitle=Secret\n");
  char user[17] = "";
  char password[17] = "";
  Driver driver([](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "Host logon");
    if (dialog == nullptr) return d.fail("no dialog captioned from the settings");
    d.expectEqual("prompt", ui::text(ui::item(dialog, RZ_IDC_LOGON_PROMPT)), "Who are you?");
    d.expectEqual("user label", ui::text(ui::item(dialog, RZ_IDC_LOGON_USER_LABEL)), "Name");
    d.expectEqual("password label", ui::text(ui::item(dialog, RZ_IDC_LOGON_PASSWORD_LABEL)),
                  "Secret");
    // Centred on the screen.
    std::vector<int> r = ui::rectangle(dialog);
    // The rectangle is left, top, right, bottom. Halving whole numbers can lose half a pixel on
    // either side, hence the tolerance of one: a dialog from 313 to 712 has its middle at 512.5,
    // which is computed as 512.
    int dx = (r[0] + r[2]) / 2 - ui::screenWidth() / 2;
    int dy = (r[1] + r[3]) / 2 - ui::screenHeight() / 2;
    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) d.fail("the dialog is not centred");
    ui::type(ui::item(dialog, RZ_IDC_LOGON_USER), "ALICE");
    ui::type(ui::item(dialog, RZ_IDC_LOGON_PASSWORD), "pw");
    ui::click(ui::item(dialog, kOk));
    ui::waitGone(dialog);
  });
  EXPECT_EQ(ShowSecurityForm(user, password), 0u);
  driver.join();
  EXPECT_EQ(driver.report(), "");
  EXPECT_STREQ(user, "ALICE");
  EXPECT_STREQ(password, "pw");
}

// --- database password dialog ---------------------------------------------------------------

TEST_F(NativeWindows, DatabasePasswordDialogAppendsTheTerminator) {
  // Each case gives the keys and the whole expected result with its semicolon. Fifteen letters are
  // kept and the terminator comes as a sixteenth character, so it does not use up one of the
  // fifteen; an emptied field gives the terminator alone.
  struct Case {
    const char* name;
    const char* typed;  // null: the field is left as it opened
    const char* want;
  } cases[] = {
      {"sixteen typed, fifteen kept", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNO;"},
      {"field emptied", "", ";"},
      {"field left with the current password", nullptr, "OLDPW;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics::PasswordPromptOptions options;
    options.title = "Open SALES";
    // The script holds the case by reference, which works because the driver is joined before the
    // loop moves on to the next one.
    Driver driver([&c](Driver& d) {
      ui::Window dialog = ui::waitForWindow("#32770", "Open SALES");
      if (dialog == nullptr) return d.fail("no password dialog");
      d.expectEqual("database", ui::text(ui::item(dialog, RZ_IDC_BASE_DATABASE)), "SALES");
      d.expectEqual("prompt", ui::text(ui::item(dialog, RZ_IDC_BASE_PROMPT)),
                    "Please type in your database password.");
      ui::Window field = ui::item(dialog, RZ_IDC_BASE_PASSWORD);
      d.expectEqual("initial field", ui::text(field), "OLDPW");
      // A null pointer skips the typing altogether, which is not the same as typing nothing: the
      // field then keeps OLDPW and OK must return it as if it had been typed.
      if (c.typed != nullptr) {
        ui::setText(field, "");
        ui::type(field, c.typed);
      }
      // Takes the picture for the first case only: its result is 16 characters long, the others
      // are 1 and 6.
      if (std::strlen(c.want) > 10) ui::screenshot("database_password_dialog");
      ui::click(ui::item(dialog, kOk));
      ui::waitGone(dialog);
    });
    std::string password;
    EXPECT_EQ(diagnostics::promptDatabasePassword("SALES", "OLDPW", options, &password), 0u);
    driver.join();
    EXPECT_EQ(driver.report(), "");
    EXPECT_EQ(password, c.want);
  }
}

TEST_F(NativeWindows, DatabasePasswordDialogCancelled) {
  Driver driver([](Driver& d) {
    // With default options the password dialog has the same caption as the logon dialog, so the
    // caption alone does not tell the two apart.
    ui::Window dialog = ui::waitForWindow("#32770", "API SECURITY SCREEN");
    if (dialog == nullptr) return d.fail("no password dialog");
    ui::click(ui::item(dialog, kCancel));
    ui::waitGone(dialog);
  });
  // Filled beforehand so that a cancelled prompt which cleared the string, or stored a lone
  // terminator in it, would be noticed.
  std::string password = "unchanged";
  EXPECT_EQ(diagnostics::promptDatabasePassword("SALES", "", {}, &password), 100u);
  driver.join();
  EXPECT_EQ(driver.report(), "");
  EXPECT_EQ(password, "unchanged");
}

// --- About box --------------------------------------------------------------------------------

TEST_F(NativeWindows, AboutBoxPagesThroughItsFourPages) {
  Driver driver([](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "About Order Entry");
    if (dialog == nullptr) return d.fail("no About box");
    ui::Window tabs = ui::item(dialog, RZ_IDC_ABOUT_TABS);
    // The script ends here on a wrong count, because the steps below address the tabs by index
    // from 0 to 3.
    if (ui::tabCount(tabs) != 4) return d.fail("not four pages");
    // The order matters beyond the labels: the indexes given to clickTab below and the offsets of
    // the list ids follow it, for example 2 for System Info.
    const char* labels[] = {"Copyright", "Support Centres", "System Info", "Connection Info"};
    for (int i = 0; i < 4; ++i) d.expectEqual("page label", ui::tabLabel(tabs, i), labels[i]);
    if (ui::currentTab(tabs) != 0) d.fail("not opened on the first page");
    d.expectEqual("title", ui::text(ui::item(dialog, RZ_IDC_ABOUT_TITLE)), "Order Entry");
    d.expectEqual("caller's copyright", ui::text(ui::item(dialog, RZ_IDC_ABOUT_CALLER_COPYRIGHT)),
                  "(C) Order Entry Ltd");
    if (ui::text(ui::item(dialog, RZ_IDC_ABOUT_KERNEL_COPYRIGHT)).find("Copyright") ==
        std::string::npos) {
      d.fail("no kernel copyright");
    }
    if (!ui::visible(ui::item(dialog, RZ_IDC_ABOUT_TITLE))) d.fail("Copyright page not shown");
    ui::screenshot("about_copyright");

    ui::clickTab(tabs, 2);
    if (ui::currentTab(tabs) != 2) d.fail("the click did not page");
    // The list of a page has the id RZ_IDC_ABOUT_LIST plus the index of its tab, so reordering the
    // pages moves the ids as well. The first page has single controls, such as the title, in place
    // of a checked list.
    ui::Window system = ui::item(dialog, RZ_IDC_ABOUT_LIST + 2);
    if (!ui::visible(system)) d.fail("System Info list not shown");
    // Showing the new page is only half of paging; the controls of the page that was left must be
    // hidden too, or the two would be drawn over each other.
    if (ui::visible(ui::item(dialog, RZ_IDC_ABOUT_TITLE))) d.fail("Copyright page still shown");
    d.expectEqual("column", ui::listColumnTitle(system, 0), "Object");
    d.expectEqual("column", ui::listColumnTitle(system, 1), "Description");
    d.expectEqual("first row", ui::listCell(system, 0, 0), "SYSTEM");
    // The rows are searched instead of being read at fixed places, so other rows may come before
    // or between them. The or-assignment keeps a match once it has been found.
    bool version = false, kernel = false;
    for (int row = 0; row < ui::listRows(system); ++row) {
      version |= ui::listCell(system, row, 0) == "Windows Version";
      kernel |= ui::listCell(system, row, 0) == "RAZUD32 INFO";
    }
    if (!version || !kernel) d.fail("System Info lacks its rows");
    ui::screenshot("about_system_info");

    ui::clickTab(tabs, 1);
    ui::Window support = ui::item(dialog, RZ_IDC_ABOUT_LIST + 1);
    d.expectEqual("column", ui::listColumnTitle(support, 0), "Location");
    if (ui::listRows(support) < 1) d.fail("no support centre");

    ui::clickTab(tabs, 3);
    ui::Window connections = ui::item(dialog, RZ_IDC_ABOUT_LIST + 3);
    d.expectEqual("column", ui::listColumnTitle(connections, 0), "Type");
    // This test opens no link, so the list has to be empty. A test that left a link open in the
    // same process could upset this.
    if (ui::listRows(connections) != 0) d.fail("connections listed without links");
    ui::click(ui::item(dialog, kOk));
    if (!ui::waitGone(dialog)) d.fail("OK did not close the About box");
  });
  // The program's name is used twice, after "About" in the caption and alone as the title on the
  // first page, which is why the script checks both.
  EXPECT_EQ(TarnAPIAbout(nullptr, nullptr, "Order Entry", "(C) Order Entry Ltd", nullptr), 0u);
  driver.join();
  EXPECT_EQ(driver.report(), "");
}

// --- monitor windows --------------------------------------------------------------------------

TEST_F(NativeWindows, TransferMonitorShowsStatusTotalAndGauge) {
  // A monitor window does not hold its caller the way a dialog does, so this thread can change it
  // and read it in turn and no driver is needed.
  diagnostics::TransferMonitor monitor;
  monitor.open(diagnostics::kTransferCaption, diagnostics::kTransferInitiating);
  ASSERT_TRUE(monitor.shown());
  ui::Window window = ui::waitForWindow("TarnFTPMon", "File Transfer Monitor", 2000);
  ASSERT_NE(window, nullptr);
  std::vector<int> r = ui::rectangle(window);
  EXPECT_EQ(r[2] - r[0], 500);
  EXPECT_EQ(r[3] - r[1], 85);
  // The window keeps 30 pixels from the right and the bottom edge. On a screen of 1024 by 768 its
  // left is 494 and its right 994, its top 653 and its bottom 738. A change of width or height
  // must change these offsets too.
  EXPECT_EQ(r[0], ui::screenWidth() - 530);
  EXPECT_EQ(r[1], ui::screenHeight() - 115);
  platform::win32::MonitorWindowState state;
  // The state is a copy taken at this moment and does not follow the window, so it has to be read
  // again after every change that is to be checked.
  ASSERT_TRUE(platform::win32::readMonitorWindow(window, &state));
  EXPECT_EQ(state.panes[0], "Initiating ...");
  EXPECT_EQ(state.panes[1], "TOTAL: 0");
  EXPECT_EQ(state.percent, 0);

  monitor.setStatus("SENDING 'orders.txt' TO 'ORDERS'");
  monitor.setTotal(200000);
  monitor.setDone(130000);
  // The new status and both byte counts are handed over first and brought to the window by this
  // one update; the window is read only after it.
  monitor.update();
  ASSERT_TRUE(platform::win32::readMonitorWindow(window, &state));
  EXPECT_EQ(state.caption, "File Transfer Monitor");
  EXPECT_EQ(state.panes[0], "SENDING 'orders.txt' TO 'ORDERS'");
  EXPECT_EQ(state.panes[1], "TOTAL: 200000");
  // 130000 of 200000 bytes done is 65 in a hundred.
  EXPECT_EQ(state.percent, 65);
  ui::screenshot("transfer_monitor");
  monitor.close();
  // Closing has to destroy the window itself; one that was merely hidden would still exist under
  // this handle.
  EXPECT_FALSE(ui::exists(window));
}

TEST_F(NativeWindows, CommsMonitorPanesAndLamps) {
  namespace w = platform::win32;
  w::CommsMonitorView view;
  view.title = "Initialization ...";
  view.status = "Connecting ...";
  w::MonitorWindow window = w::openCommsWindow(view);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ui::className(window), "TarnCommsMon");
  std::vector<int> r = ui::rectangle(window);
  EXPECT_EQ(r[2] - r[0], 500);
  EXPECT_EQ(r[0], ui::screenWidth() - 530);
  // The right margin is 30 pixels as for the transfer monitor, but this window starts lower, 80
  // pixels above the bottom of the screen. Its height is not checked.
  EXPECT_EQ(r[1], ui::screenHeight() - 80);
  w::MonitorWindowState state;
  ASSERT_TRUE(w::readMonitorWindow(window, &state));
  EXPECT_EQ(state.title, "Initialization ...");
  EXPECT_EQ(state.panes[0], "Connecting ...");
  // The two lamps use different pairs of values: the send lamp is 0 when off and 1 when lit, the
  // receive lamp 2 when off and 3 when lit. An idle link therefore reads 0 and 2, not 0 and 0.
  EXPECT_EQ(state.lamps[3], 0);  // send lamp off
  EXPECT_EQ(state.lamps[4], 2);  // receive lamp off

  // One update and what the window shows after it. The rows run in order on the same window, so
  // expected panes may hold text left by an earlier row and rows cannot be reordered freely. The
  // host parameter row brings its own status and a time of 3 ms, yet "Finished." and "12 ms" from
  // the row before must stay, and only the lamps move.
  struct Step {
    const char* name;
    uint32_t direction, wireCode;
    const char* operation;
    const char* status;
    const char* elapsed;
    // what the panes and lamps show afterwards
    const char* pane1;
    const char* pane2;
    const char* pane3;
    int sendLamp, receiveLamp;
  } steps[] = {
      {"sending", 1, 1300, "ra_GetDBRec", "Sending 120 bytes ...", "", "Sending 120 bytes ...",
       "ra_GetDBRec", "", 1, 2},
      {"receiving", 2, 1300, "ra_GetDBRec", "Waiting for data.", "", "Waiting for data.",
       "ra_GetDBRec", "", 0, 3},
      {"finished", 0, 1300, "ra_GetDBRec", "Finished.", "12 ms", "Finished.", "ra_GetDBRec",
       "12 ms", 0, 2},
      {"host parameter: lamps only", 1, 1200, "ra_SetHostParm", "Sending 4 bytes ...", "3 ms",
       "Finished.", "ra_GetDBRec", "12 ms", 1, 2},
      {"no table entry", 2, 7777, "", "Received 8 bytes.", "", "Received 8 bytes.", "Unknown",
       "12 ms", 0, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    w::CommsMonitorView v;
    v.direction = s.direction;
    v.wireCode = s.wireCode;
    v.operation = s.operation;
    v.status = s.status;
    v.elapsed = s.elapsed;
    // An update returns 0 as long as the window is there; the end of this test has the other
    // result, -1.
    EXPECT_EQ(w::updateCommsWindow(window, v), 0);
    ASSERT_TRUE(w::readMonitorWindow(window, &state));
    EXPECT_EQ(state.panes[0], s.pane1);
    EXPECT_EQ(state.panes[1], s.pane2);
    EXPECT_EQ(state.panes[2], s.pane3);
    EXPECT_EQ(state.lamps[3], s.sendLamp);
    EXPECT_EQ(state.lamps[4], s.receiveLamp);
    // Direction 1 with code 1300 occurs in the first row only, so one picture is taken, with the
    // send lamp lit.
    if (s.direction == 1 && s.wireCode == 1300) ui::screenshot("comms_monitor_sending");
  }
  // Closed by other means: an update changes nothing and says so.
  ui::destroy(window);
  EXPECT_EQ(w::updateCommsWindow(window, view), -1);
  // The handle is closed although its window has already been destroyed, so closing must cope with
  // a window that went away by itself.
  w::closeCommsWindow(window);
}

// A transfer over a link to the razud-host the runner started (RAZUD_TEST_HOST_PORT): a mode
// below 100 shows the monitor window for the transfer's duration, 100 and more shows none.
TEST_F(NativeWindows, FileTransferShowsItsMonitorOnlyWhenTheModeAsks) {
  const char* port = std::getenv("RAZUD_TEST_HOST_PORT");
  // Without a host the test is skipped and not failed, so the rest of the suite can run on its
  // own.
  if (port == nullptr) GTEST_SKIP() << "no razud-host given in RAZUD_TEST_HOST_PORT";
  RzServerDescription description{};
  description.protocol = 1;
  std::strcpy(description.host, "127.0.0.1");
  // Copies at most one byte less than the field holds. The description was zeroed when it was
  // made, so the last byte stays null and the port is terminated even if the variable is too long.
  std::strncpy(description.port, port, sizeof description.port - 1);
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&description, &link), 0u);
  ScratchDir dir;
  std::string contents;
  // Numbered lines make every part of the file different, so a block that was lost, repeated or
  // swapped on the way shows up in the comparison at the end.
  for (int i = 0; contents.size() < 200000; ++i) contents += "line " + std::to_string(i) + "\n";
  std::string local = dir.write("orders.txt", contents);
  std::string back = dir.file("back.txt");
  struct Case {
    int16_t mode;
    const char* localFile;
    // Modes 1 and 101 send the local file and mode 0 fetches it into another one, so the fetch
    // must come after a send. Mode 101 does the work of mode 1 without the window.
    int windows;  // monitor windows made by the transfer
  } cases[] = {{1, local.c_str(), 1}, {101, local.c_str(), 0}, {0, back.c_str(), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The window opens and closes inside na_CopyFile, where this thread cannot look for it, so
    // creations are counted instead. A new counter for each case starts the count again.
    ui::CreationCounter made("TarnFTPMon");
    // The call takes the mode through a pointer to a writable value, so it is given a copy and the
    // table stays constant.
    int16_t mode = c.mode;
    char host[] = "ORDERS.TXT";
    EXPECT_EQ(na_CopyFile(&link, &mode, c.localFile, host), 0u);
    EXPECT_EQ(made.count(), c.windows);
    EXPECT_EQ(ui::waitForWindow("TarnFTPMon", nullptr, 0), nullptr);  // closed with the transfer
  }
  // Opened as binary because text mode on Windows turns CR LF into LF on reading and would hide a
  // line end changed by the transfer.
  std::ifstream in(back, std::ios::binary);
  std::string received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(received, contents);
  int32_t reserved = 0;
  na_CloseServer(link.index, &reserved);
}

// --- forms -----------------------------------------------------------------------------------

// A form of two pages with the kinds of controls the kernel's forms use, recording what the
// dialog hands it.
class SampleForm final : public platform::Form {
 public:
  // Pages have ids of their own, which are not tab indexes: a click on tab 1 has to reach
  // selectPage as 20.
  static constexpr uint16_t kFirst = 10, kSecond = 20;
  static constexpr uint16_t kAlpha = 101, kBeta = 201, kName = 102, kAsk = 103, kChoose = 104;

  platform::FormKind kind() const override { return platform::FormKind::kSpySettings; }
  std::string caption() const override { return "Sample form"; }
  int width() const override { return 420; }
  int height() const override { return 260; }
  std::vector<platform::FormPage> pages() const override { return {{kFirst, "First"}, {kSecond, "Second"}}; }
  uint16_t currentPage() const override { return page_; }
  void selectPage(uint16_t id) override { page_ = id; }
  // Builds the whole list anew from the fields at each call. That is how a change made in press
  // reaches the screen: the dialog has to ask again and redraw, and a field changed without this
  // would not show.
  std::vector<platform::FormControl> controls() const override {
    using K = platform::ControlKind;
    // Fills in what all controls have in common; a check mark, a text limit or the default button
    // is set on the result by the lines that need it. The group, Ask and OK are given page 0,
    // which is the id of neither page.
    auto make = [](uint16_t id, K kind, std::string text, uint16_t page, int x, int y, int w, int h) {
      platform::FormControl c;
      c.id = id;
      c.kind = kind;
      c.text = std::move(text);
      c.page = page;
      c.x = x, c.y = y, c.width = w, c.height = h;
      return c;
    };
    std::vector<platform::FormControl> out;
    out.push_back(make(0, K::kLabel, "Answer: " + answer_, kFirst, 20, 44, 300, 18));
    platform::FormControl alpha = make(kAlpha, K::kCheckbox, "Alpha", kFirst, 20, 70, 150, 18);
    alpha.checked = alpha_;
    out.push_back(alpha);
    platform::FormControl beta = make(kBeta, K::kCheckbox, "Beta", kSecond, 20, 70, 150, 18);
    beta.checked = beta_;
    out.push_back(beta);
    platform::FormControl name = make(kName, K::kEdit, name_, kFirst, 20, 100, 300, 22);
    name.limit = 63;
    out.push_back(name);
    out.push_back(make(kChoose, K::kButton, "&Choose ...", kFirst, 330, 100, 70, 22));
    out.push_back(make(0, K::kGroup, group_, 0, 8, 190, 404, 62));
    out.push_back(make(kAsk, K::kButton, "&Ask", 0, 20, 214, 100, 26));
    platform::FormControl ok = make(1, K::kButton, "OK", 0, 300, 214, 100, 26);
    ok.isDefault = true;
    out.push_back(ok);
    return out;
  }
  // Text for an id other than the name field is ignored, so the form's state changes only through
  // controls it knows.
  void setText(uint16_t id, const std::string& text) override {
    if (id == kName) name_ = text;
  }
  void setChecked(uint16_t id, bool checked) override {
    if (id == kAlpha) alpha_ = checked;
    if (id == kBeta) beta_ = checked;
  }
  int press(uint16_t id, platform::FormHost& host) override {
    // Ends the dialog with a result that differs from closeResult's 0, so the caller of the dialog
    // can tell OK from the close command.
    if (id == 1) return 7;
    if (id == kAsk) {
      // Waits for the answer before going on, so the button's press is still being handled while
      // the question is open. Only Yes gives "yes"; anything else counts as no, and the group
      // caption changes either way.
      int answer = host.messageBox("Continue?", "DAVEZIVAD", platform::kMbYesNo | platform::kMbIconWarning);
      answer_ = answer == platform::kIdYes ? "yes" : "no";
      group_ = "Asked";
    }
    if (id == kChoose) {
      platform::FileChoice choice{"Text Files (*.TXT)", "*.TXT", "txt", name_, true, 63};
      std::string chosen;
      // The name is replaced only if the chooser was confirmed; a cancelled one leaves the field
      // as it was.
      if (host.chooseSaveFile(choice, &chosen)) name_ = chosen;
    }
    return platform::kFormStays;
  }
  int closeResult() const override { return 0; }

  uint16_t page_ = kFirst;
  // Beta starts checked and lies on the second page, so the test can see that a control that is
  // still hidden already has its state, and then that unchecking it reaches the form.
  bool alpha_ = false, beta_ = true;
  std::string name_ = "first.txt", answer_ = "none", group_ = "Buttons";
};

TEST_F(NativeWindows, FormDialogHandsInputToTheFormAndRedrawsFromIt) {
  SampleForm form;
  ScratchDir dir;
  // Given without an extension, so that the chooser has to add one, and with a full path, so that
  // the folder the chooser happens to open in does not matter.
  std::string chosen = dir.file("trace");
  Driver driver([&form, &chosen](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "Sample form");
    if (dialog == nullptr) return d.fail("no form dialog");
    ui::Window tabs = ui::childOfClass(dialog, "SysTabControl32");
    if (ui::tabCount(tabs) != 2) return d.fail("not two tabs");
    d.expectEqual("tab", ui::tabLabel(tabs, 1), "Second");
    ui::Window alpha = ui::item(dialog, SampleForm::kAlpha);
    ui::Window beta = ui::item(dialog, SampleForm::kBeta);
    if (!ui::visible(alpha) || ui::visible(beta)) d.fail("the first page does not show alone");
    if (!ui::checked(beta)) d.fail("Beta is not drawn checked");
    ui::click(alpha);
    // The form's own field is read straight after the click, which relies on the click having been
    // handled by the time ui::click returns.
    if (!form.alpha_) d.fail("checking Alpha did not reach the form");
    ui::Window name = ui::item(dialog, SampleForm::kName);
    ui::setText(name, "");
    ui::type(name, "orders.txt");
    // The text must be in the form while the dialog is still open, since input is handed over as
    // it is made and not gathered at OK.
    d.expectEqual("typed name", form.name_, "orders.txt");
    ui::screenshot("form_first_page");

    ui::clickTab(tabs, 1);
    if (form.page_ != SampleForm::kSecond) d.fail("the tab did not select the page");
    if (ui::visible(alpha) || !ui::visible(beta)) d.fail("the second page does not show alone");
    ui::click(beta);
    if (form.beta_) d.fail("unchecking Beta did not reach the form");
    ui::clickTab(tabs, 0);

    // A question over the dialog; its answer changes what the form shows.
    ui::clickLater(ui::item(dialog, SampleForm::kAsk));
    // The button was clicked with clickLater because its handler does not finish until the
    // question is answered. A click that waited for the handler would hold up this thread, which
    // is the one that has to answer.
    ui::Window box = ui::waitForWindow("#32770", "DAVEZIVAD");
    if (box == nullptr) return d.fail("no question");
    ui::click(ui::item(box, 6));  // Yes
    ui::waitGone(box);
    // The box is gone before press has finished and the dialog has redrawn itself, so the script
    // gives them a moment before it looks.
    ui::wait(200);
    d.expectEqual("answer", form.answer_, "yes");
    // Labels have the id 0 and cannot be told apart by it, so they are found by their text.
    if (ui::childWithText(dialog, "Answer: yes") == nullptr) d.fail("the answer is not drawn");
    if (ui::childWithText(dialog, "Asked") == nullptr) d.fail("the group caption is not redrawn");

    // The save-as chooser: a name typed there comes back into the field.
    ui::clickLater(ui::item(dialog, SampleForm::kChoose));
    ui::Window chooser = ui::waitForWindow("#32770", "Save As");
    if (chooser == nullptr) return d.fail("no save-as chooser");
    ui::screenshot("form_save_as");
    ui::Window field = ui::item(chooser, 0x480);  // the file name field
    // Choosers differ in how they build the name field: it is either an edit control of its own or
    // the edit control inside a combo box, so the second form is tried when the first is not
    // there.
    if (field == nullptr) field = ui::childOfClass(ui::item(chooser, 0x47C), "Edit");
    if (field == nullptr) return d.fail("no file name field in the chooser");
    ui::setText(field, chosen);
    ui::clickLater(ui::item(chooser, 1));
    ui::waitGone(chooser);
    ui::wait(200);
    // The field is compared with the form and not with the typed path, because the chooser may
    // have changed the name. The extension is checked after the dialog has ended.
    d.expectEqual("field after choosing", ui::text(name), form.name_);
    ui::click(ui::item(dialog, 1));
    ui::waitGone(dialog);
  });
  // The 7 that press gives for OK must come through unchanged as the dialog's result.
  EXPECT_EQ(platform::win32::runFormDialog(nullptr, form, nullptr), 7);
  driver.join();
  EXPECT_EQ(driver.report(), "");
  EXPECT_TRUE(form.alpha_);
  EXPECT_FALSE(form.beta_);
  // The chooser adds the default extension.
  EXPECT_NE(form.name_.find("trace.txt"), std::string::npos) << form.name_;
}

// A search form of the query-language library: a field per request field, limited to its
// width, and the position, which must be a number.
TEST_F(NativeWindows, SearchFormTakesItsFieldsAndPosition) {
  platform::FormDialogRequest request;
  request.caption = "Find customers";
  request.message = "Fill in what you know.";
  // Each field has a label, a width in characters and the text it opens with. The answer gives the
  // values in this same order.
  request.fields = {{"Name", 8, "SMITH"}, {"City", 12, ""}};
  request.position = 1;
  Driver driver([](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "Find customers");
    if (dialog == nullptr) return d.fail("no search form");
    // The form numbers its fields from 100 in the order of the request, and the position has 99,
    // just below them.
    ui::Window name = ui::item(dialog, 100);
    ui::Window city = ui::item(dialog, 101);
    ui::Window position = ui::item(dialog, 99);
    d.expectEqual("name", ui::text(name), "SMITH");
    if (ui::childWithText(dialog, "Fill in what you know.") == nullptr) d.fail("no message line");
    ui::setText(name, "");
    ui::type(name, "JOHNSTONE");  // nine typed, eight taken
    ui::type(city, "LEEDS");
    ui::setText(position, "");
    ui::type(position, "x");
    ui::click(ui::item(dialog, 1));
    // A position that is not a number must keep the form open with a message, so the script can
    // put in 3 and press OK a second time. Only that second OK may end the form.
    if (ui::childWithText(dialog, "A position is a number.") == nullptr) d.fail("bad position taken");
    ui::setText(position, "3");
    ui::screenshot("search_form");
    ui::click(ui::item(dialog, 1));
    if (!ui::waitGone(dialog)) d.fail("OK did not close the form");
  });
  platform::FormDialogAnswer answer;
  // Goes through the installed provider and not to the dialog directly, so this also covers the
  // provider's choice of native windows.
  EXPECT_EQ(platform::userInterface().formDialog(request, &answer), platform::kDialogOk);
  driver.join();
  EXPECT_EQ(driver.report(), "");
  // The ninth letter of JOHNSTONE is over the field's width of 8, so the value that comes back
  // ends in N.
  EXPECT_EQ(answer.values, (std::vector<std::string>{"JOHNSTON", "LEEDS"}));
  EXPECT_EQ(answer.position, 3);
}

// --- the spy settings dialog -------------------------------------------------------------------

// The settings file's section Debug, as the dialog saved it.
std::string debugSetting(const std::string& ini, const char* key) {
  // A key that is not in the file comes back as "(none)", so it cannot be mistaken for a saved
  // "0". Values over 127 characters are cut, which would matter for a very long scratch path in
  // FileSpec.
  char value[128] = {};
  platform::getProfileString("Debug", key, "(none)", value, sizeof value, ini.c_str());
  return value;
}

constexpr uint16_t kNaCopyFileBox = 4003, kRaCloseDbBox = 5002, kRaGetDbRecBox = 5008;
// The first box shows that Check All on page RA leaves other pages alone; the second is the one
// that unchecking every page has to spare.
constexpr uint16_t kTimeCommsBox = 8001, kMonitorCommsBox = 8004;

// The spy program's way: the kernel's "Debug Properties" template run with DebugDlgProc.
TEST_F(NativeWindows, SpySettingsDialogChecksUnchecksChoosesAndSaves) {
  ScratchDir dir;
  // Starts with settings that each have something to lose: FileMode=1 opens the dialog with
  // overwriting checked, and na_CopyFile=1 has to end as 0.
  KernelSettings settings("[Debug]\nFileSpec=C:\\old.txt\nFileMode=1\nna_CopyFile=1\n");
  // Asked for after the settings object is made, so that it names the file this test's dialog
  // reads and writes.
  std::string ini = core::settingsFilePath();
  std::string trace = dir.file("spy");
  Driver driver([&](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "Debug Properties");
    if (dialog == nullptr) return d.fail("no Debug Properties dialog");
    ui::Window tabs = ui::childOfClass(dialog, "SysTabControl32");
    const char* labels[] = {"Destination", "NA", "RA", "QE", "DQ", "DQS", "Comms.", "Misc."};
    if (ui::tabCount(tabs) != 8) return d.fail("not eight pages");
    for (int i = 0; i < 8; ++i) d.expectEqual("page", ui::tabLabel(tabs, i), labels[i]);
    d.expectEqual("file spec", ui::text(ui::item(dialog, diagnostics::kSpyFileSpec)), "C:\\old.txt");
    if (!ui::checked(ui::item(dialog, diagnostics::kSpyOverwrite))) d.fail("overwrite not checked");
    d.expectEqual("group", ui::text(ui::item(dialog, diagnostics::kSpyCheckGroup)), "On All Tabs");
    ui::screenshot("spy_destination");

    // "Check All" on page RA checks the RA boxes only.
    ui::clickTab(tabs, 2);
    d.expectEqual("group", ui::text(ui::item(dialog, diagnostics::kSpyCheckGroup)), "On This Tab");
    ui::click(ui::item(dialog, diagnostics::kSpyCheckAll));
    // Two boxes of the page are looked at, since a single one would not show that Check All
    // reaches more than the first.
    if (!ui::checked(ui::item(dialog, kRaCloseDbBox)) || !ui::checked(ui::item(dialog, kRaGetDbRecBox))) {
      d.fail("Check All left RA boxes unchecked");
    }
    if (ui::checked(ui::item(dialog, kTimeCommsBox))) d.fail("Check All on RA reached Comms.");
    ui::screenshot("spy_ra_checked");

    // On "Destination" it asks first: No changes nothing, Yes unchecks every page but the
    // monitor's box.
    ui::clickTab(tabs, 6);
    // The box is not set in the settings file, so this click checks it. It must outlast the
    // unchecking of every page below and be saved as 1.
    ui::click(ui::item(dialog, kMonitorCommsBox));
    ui::clickTab(tabs, 0);
    // No has to come first: after Yes there would be no checked box left to show that No changes
    // nothing.
    for (int answer : {7, 6}) {  // No, Yes
      ui::clickLater(ui::item(dialog, diagnostics::kSpyUncheckAll));
      ui::Window box = ui::waitForWindow("#32770", "DAVEZIVAD");
      if (box == nullptr) return d.fail("no question before unchecking every page");
      if (ui::childWithText(box, "You have selected to uncheck each item in every tab, excluding\n"
                                 "the comms monitor flag on the 'Comms.' sheet.   Continue?") == nullptr) {
        d.fail("the question's text");
      }
      ui::click(ui::item(box, answer));
      ui::waitGone(box);
      ui::wait(200);
      bool still = ui::checked(ui::item(dialog, kRaCloseDbBox));
      // After 7 the RA box must still be checked and after 6 it must not; any other pairing is a
      // failure, and the message says which way it went wrong.
      if (still != (answer == 7)) d.fail(answer == 7 ? "No unchecked" : "Yes left a box checked");
    }
    if (!ui::checked(ui::item(dialog, kMonitorCommsBox))) d.fail("Uncheck All reached the monitor's box");

    // "&Choose ...": the save-as chooser names the output file.
    ui::clickLater(ui::item(dialog, diagnostics::kSpyChoose));
    ui::Window chooser = ui::waitForWindow("#32770", "Save As");
    if (chooser == nullptr) return d.fail("no save-as chooser");
    ui::Window field = ui::item(chooser, 0x480);
    if (field == nullptr) field = ui::childOfClass(ui::item(chooser, 0x47C), "Edit");
    ui::setText(field, trace);
    ui::clickLater(ui::item(chooser, 1));
    ui::waitGone(chooser);
    ui::wait(200);
    ui::click(ui::item(dialog, diagnostics::kSpyOverwrite));  // off
    // Saving does not end the dialog, so the exit button is still needed after it. The file is
    // read only once the dialog has gone.
    ui::click(ui::item(dialog, diagnostics::kSpySave));
    ui::screenshot("spy_saved");
    ui::click(ui::item(dialog, diagnostics::kSpyExit));
    if (!ui::waitGone(dialog)) d.fail("E&xit did not end the dialog");
  });
  EXPECT_EQ(ui::runDialog("Debug Properties", reinterpret_cast<void*>(&DebugDlgProc)), 0);
  driver.join();
  EXPECT_EQ(driver.report(), "");
  // The typed path has no extension and the saved one ends in .txt, so the chooser's result went
  // through the dialog into the file.
  EXPECT_EQ(debugSetting(ini, "FileSpec"), trace + ".txt");
  EXPECT_EQ(debugSetting(ini, "FileMode"), "0");
  // Two different histories end in 0 here: ra_CloseDB was checked in the dialog and then unchecked
  // by Yes, while na_CopyFile came checked from the file and the save had to overwrite it.
  EXPECT_EQ(debugSetting(ini, "ra_CloseDB"), "0");
  EXPECT_EQ(debugSetting(ini, "na_CopyFile"), "0");
  EXPECT_EQ(debugSetting(ini, "MonitorComms"), "1");
  EXPECT_EQ(GetSpyFlag(wire::kApiMonitorComms), 1);  // at once in this process
}

// This kernel's own call runs the same dialog through the provider: E&xit without saving
// leaves the file alone.
TEST_F(NativeWindows, SpySettingsThroughTheProviderExitWithoutSaving) {
  KernelSettings settings("[Debug]\nra_CloseDB=1\n");
  std::string ini = core::settingsFilePath();
  Driver driver([](Driver& d) {
    ui::Window dialog = ui::waitForWindow("#32770", "Debug Properties");
    if (dialog == nullptr) return d.fail("no Debug Properties dialog");
    ui::clickTab(ui::childOfClass(dialog, "SysTabControl32"), 2);
    if (!ui::checked(ui::item(dialog, kRaCloseDbBox))) d.fail("ra_CloseDB not shown checked");
    // Changes the box in the dialog only. The file still has 1, and the last check of the test
    // fails if closing wrote the change out.
    ui::click(ui::item(dialog, kRaCloseDbBox));
    ui::close(dialog);
    ui::waitGone(dialog);
  });
  EXPECT_EQ(RzShowSpySettings(nullptr), 0u);
  driver.join();
  EXPECT_EQ(driver.report(), "");
  EXPECT_EQ(debugSetting(ini, "ra_CloseDB"), "1");
}

// --- the communications monitor of a link ------------------------------------------------------

TEST_F(NativeWindows, CommsMonitorFollowsItsLink) {
  const char* port = std::getenv("RAZUD_TEST_HOST_PORT");
  if (port == nullptr) GTEST_SKIP() << "no razud-host given in RAZUD_TEST_HOST_PORT";
  // Has to be in force before the link is opened, since the monitor window is expected as soon as
  // the open call returns. TimeComms is on as well because the test expects a time in the third
  // pane.
  KernelSettings settings("[Debug]\nMonitorComms=1\nTimeComms=1\n");
  RzServerDescription description{};
  description.protocol = 1;
  std::strcpy(description.host, "127.0.0.1");
  std::strncpy(description.port, port, sizeof description.port - 1);
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&description, &link), 0u);
  ui::Window window = ui::waitForWindow("TarnCommsMon", nullptr, 2000);
  ASSERT_NE(window, nullptr);
  platform::win32::MonitorWindowState state;
  ASSERT_TRUE(platform::win32::readMonitorWindow(window, &state));
  EXPECT_EQ(state.title, "TCPSockets Connection to Host 127.0.0.1");
  // Which status the opening of a link leaves behind is not fixed here, only that there is one.
  EXPECT_FALSE(state.panes[0].empty());
  EXPECT_EQ(state.lamps[3], 0);
  EXPECT_EQ(state.lamps[4], 2);

  char base[] = "  SALES;";
  int16_t status[21] = {0}, openMode = 5;
  // The call takes a writable pointer, so the constness of the literal is cast away. That holds
  // only as long as the call does not write to this argument, unlike the database name, which is
  // given in an array of its own.
  EXPECT_EQ(ra_OpenDB(&link, base, const_cast<char*>("CLERK;"), &openMode, status), 0u);
  ASSERT_TRUE(platform::win32::readMonitorWindow(window, &state));
  EXPECT_EQ(state.panes[1], "ra_OpenDB");
  EXPECT_EQ(state.panes[0], "Finished.");
  // The time differs from run to run, so only the unit is looked for.
  EXPECT_NE(state.panes[2].find(" ms"), std::string::npos);
  EXPECT_EQ(state.lamps[3], 0);  // idle again
  EXPECT_EQ(state.lamps[4], 2);
  ui::screenshot("comms_monitor_link");
  int32_t reserved = 0;
  na_CloseServer(link.index, &reserved);
  // The window belongs to the link: closing the link must take it away without a separate call.
  EXPECT_FALSE(ui::exists(window));
}

// --- window utilities -------------------------------------------------------------------------

TEST_F(NativeWindows, WindowUtilitiesCentreAndSetTheFont) {
  ui::Window reference = ui::makeWindow(100, 100, 400, 300, 0);
  ui::Window window = ui::makeWindow(0, 0, 200, 100, 3);
  EXPECT_EQ(xCentreDialogFromWindow(window, reference), 0u);
  // The reference window spans 100 to 500 and 100 to 400, so its centre is at 300, 250. Half of
  // 200 by 100 taken off gives 200, 200 as the upper left corner and 400, 300 as the lower right.
  EXPECT_EQ(ui::rectangle(window), (std::vector<int>{200, 200, 400, 300}));
  // Without a reference window the screen takes its place, so a window 200 wide on a screen of
  // 1024 starts at 412.
  EXPECT_EQ(xCentreDialogFromWindow(window, nullptr), 0u);
  std::vector<int> r = ui::rectangle(window);
  EXPECT_EQ(r[0], (ui::screenWidth() - 200) / 2);
  EXPECT_EQ(r[1], (ui::screenHeight() - 100) / 2);
  EXPECT_EQ(r[2] - r[0], 200);  // size kept

  EXPECT_EQ(xSetAllChildWindowFont(window), 0u);
  int children = 0;
  for (ui::Window c = ui::childOfClass(window, "Button"); c != nullptr; c = nullptr) {
    ++children;
    EXPECT_EQ(ui::fontOf(c), ui::variablePitchFont());
  }
  // Makes sure that a button was found at all; without one the font check inside the loop would
  // never have run and the test would pass on nothing.
  EXPECT_EQ(children, 1);
  // A null window counts as success with nothing to do, so callers get 0 here as well.
  EXPECT_EQ(xCentreDialogFromWindow(nullptr, nullptr), 0u);  // no window: nothing moves
  ui::destroy(window);
  ui::destroy(reference);
}

}  // namespace
}  // namespace razud::testing
