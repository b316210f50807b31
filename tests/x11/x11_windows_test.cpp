// The windowed provider (librazud32-x11.so) under Xvfb: each dialog and window opened by the
// kernel's calls, driven with synthetic input through XTest, its effect on the settings file or
// on the call's result asserted, and a screenshot kept in build/test-artefacts/x11/. Skipped
// with a message when Xvfb is not installed.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <thread>

#include "core/api_table.h"
#include "diagnostics/comms_monitor.h"
#include "diagnostics/dialogs.h"
#include "diagnostics/transfer_monitor.h"
#include "platform/forms.h"
#include "platform/profile.h"
#include "platform/user_interface.h"
#include "razud32/database.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"
#include "platform/testing/x11_driver.h"
#include "wire/codes.h"

namespace razud::testing {
namespace {

// Lamp colours as 24-bit RGB pixel values, compared with what the display shows.
constexpr uint32_t kSendLit = 0x00c000, kReceiveLit = 0xe00000, kLampOff = 0x606060;

// A call that blocks while its window is open, run on a thread of its own; a test that fails
// half-way lets it go (the process ends with the test).
class Background {
 public:
  explicit Background(std::function<void()> call) : thread_(std::move(call)) {}
  // An ASSERT that fails returns from the test before join(). Destroying a std::thread that is
  // still joinable would call std::terminate and take the other tests down with it.
  ~Background() {
    if (thread_.joinable()) thread_.detach();
  }
  void join() { thread_.join(); }

 private:
  std::thread thread_;
};

// A click position, measured from the top left corner of the window it is used with.
struct Centre {
  int x, y;
};
Centre centre(int x, int y, int w, int h) { return {x + w / 2, y + h / 2}; }
// Takes the tab's rectangle from the form code itself, so clicks follow a change of the tab
// layout. The index counts from 0.
Centre tab(int formWidth, size_t pages, size_t index) {
  platform::FormRect r = platform::tabRect(formWidth, pages, index);
  return centre(r.x, r.y, r.width, r.height);
}

// One virtual display serves the whole suite, while the windowed interface is chosen afresh for
// each test and put back to headless afterwards. Tests therefore have to close their windows,
// since the next one searches the same display by title.
class X11Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!display_->ok()) GTEST_SKIP() << "no virtual display: " << display_->why();
    // The library is named before windows are asked for, so that the choice of interface refers to
    // the provider under test.
    platform::setWindowedLibrary(RAZUD_X11_LIBRARY);
    ASSERT_EQ(RzSetUserInterface(RZ_UI_WINDOWS, nullptr), 0u);
  }
  void TearDown() override { RzSetUserInterface(RZ_UI_HEADLESS, nullptr); }

  VirtualDisplay& x() { return *display_; }
  static VirtualDisplay* display_;
};
VirtualDisplay* X11Windows::display_ = nullptr;

// The spy settings dialog's buttons (control positions of the form).
const Centre kSave = centre(20, 360, 124, 30), kExit = centre(152, 360, 124, 30),
             kCheckAll = centre(308, 360, 124, 30), kUncheckAll = centre(440, 360, 124, 30),
             kChoose = centre(468, 92, 100, 28);

// Checks all entries on one page and saves, then expects just that page to be switched on in the
// file. MonitorComms was already 1 and must stay so.
TEST_F(X11Windows, SpySettingsCheckAllOnAPageAndSave) {
  KernelSettings settings("[Debug]\nMonitorComms=1\n");
  // 99 is not a result expected here, so the later check for 0 also shows that the call returned
  // and stored its status.
  RzStatus rc = 99;
  Background dialog([&] { rc = RzShowSpySettings(nullptr); });
  Window w = x().find("Debug Properties");
  ASSERT_NE(w, 0u);
  x().screenshot(w, "spy-destination");
  // The third of eight tabs on a form 584 pixels wide.
  Centre ra = tab(584, 8, 2);
  x().click(w, ra.x, ra.y);
  x().click(w, kCheckAll.x, kCheckAll.y);
  x().screenshot(w, "spy-ra-checked");
  x().click(w, kSave.x, kSave.y);
  x().click(w, kExit.x, kExit.y);
  // rc belongs to the dialog's thread until join() returns; reading it earlier would be a data
  // race.
  dialog.join();
  EXPECT_EQ(rc, 0u);
  EXPECT_TRUE(x().gone("Debug Properties"));
  const char* ini = settings.path().c_str();
  for (const core::ApiEntry& e : core::apiTable()) {
    int expected = e.page == 2004 || std::string(e.name) == "MonitorComms" ? 1 : 0;
    // The default of -1 makes a key missing from the file fail, so unchecked entries must have
    // been written as 0.
    EXPECT_EQ(platform::getProfileInt("Debug", e.name, -1, ini), expected) << e.name;
  }
  EXPECT_EQ(GetSpyFlag(wire::kApiOpenDB), 1);
}

TEST_F(X11Windows, SpySettingsAskOnTheDestinationPageAndExitWritesNothing) {
  std::string original = "[Debug]\nra_CloseDB=1\n";
  KernelSettings settings(original);
  RzStatus rc = 99;
  Background dialog([&] { rc = RzShowSpySettings(nullptr); });
  Window w = x().find("Debug Properties");
  ASSERT_NE(w, 0u);
  // No tab is clicked first: on the page shown at opening, this button asks for confirmation
  // before it clears anything.
  x().click(w, kUncheckAll.x, kUncheckAll.y);
  Window box = x().find("DAVEZIVAD");
  ASSERT_NE(box, 0u);
  x().screenshot(box, "spy-confirm");
  // Synthetic keys carry no target window, so the pointer is moved into the box before typing. The
  // other dialogs here are handled the same way.
  x().moveTo(box, 20, 20);
  x().type("y");
  EXPECT_TRUE(x().gone("DAVEZIVAD"));
  // Everything unchecked now, but E&xit saves nothing.
  x().click(w, kExit.x, kExit.y);
  dialog.join();
  EXPECT_EQ(rc, 0u);
  std::ifstream in(settings.path());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Comparing the whole text also catches a save that changes only the layout or adds keys.
  EXPECT_EQ(text, original);
}

// Follows a chosen file name from the chooser through the overwrite box to the saved FileSpec and
// FileMode. The name is typed without an extension and comes back with .txt.
TEST_F(X11Windows, SpySettingsChooseTheOutputFile) {
  KernelSettings settings("[Debug]\n");
  std::string target = settings.dir().path() + "/spy";
  RzStatus rc = 99;
  Background dialog([&] { rc = RzShowSpySettings(nullptr); });
  Window w = x().find("Debug Properties");
  ASSERT_NE(w, 0u);
  x().click(w, kChoose.x, kChoose.y);
  Window chooser = x().find("Save As");
  ASSERT_NE(chooser, 0u);
  x().moveTo(chooser, 20, 20);
  x().type(target);  // the default extension is added
  x().screenshot(chooser, "spy-save-as");
  x().key(XK_Return);
  // The chooser has to be gone before the next click is sent to the settings form.
  EXPECT_TRUE(x().gone("Save As"));
  // The overwrite box, then save.
  x().click(w, 36, 210);
  x().screenshot(w, "spy-chosen");
  x().click(w, kSave.x, kSave.y);
  x().click(w, kExit.x, kExit.y);
  dialog.join();
  char spec[64] = {};
  platform::getProfileString("Debug", "FileSpec", "", spec, sizeof spec, settings.path().c_str());
  // spec holds 63 characters and the terminator. The scratch directory's path may be longer, so
  // the expected name is cut to the same length.
  EXPECT_EQ(std::string(spec), (target + ".txt").substr(0, 63));
  EXPECT_EQ(platform::getProfileInt("Debug", "FileMode", -1, settings.path().c_str()), 1);
}

// Runs the logon form twice on the same buffers: Return stores what was typed, and Escape must
// leave the earlier user name alone.
TEST_F(X11Windows, TheLogonDialogTakesWhatIsTyped) {
  KernelSettings settings("");
  // Room for 16 characters and the terminator.
  char user[17] = "";
  char password[17] = "";
  RzStatus rc = 99;
  Background dialog([&] { rc = ShowSecurityForm(user, password); });
  Window w = x().find("API SECURITY SCREEN");
  ASSERT_NE(w, 0u);
  x().moveTo(w, 180, 20);
  x().type("ABCDEFGHIJKLMNOPQ");  // the 17th is refused; 15 are kept
  x().key(XK_Tab);
  x().type("Hidden99");
  x().screenshot(w, "logon");
  x().key(XK_Return);
  dialog.join();
  EXPECT_EQ(rc, 0u);
  EXPECT_STREQ(user, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(password, "Hidden99");

  // rc is still 0 from the first call, so the 100 expected below can only come from this one.
  Background cancelled([&] { rc = ShowSecurityForm(user, password); });
  w = x().find("API SECURITY SCREEN");
  ASSERT_NE(w, 0u);
  x().moveTo(w, 180, 20);
  x().type("OTHER");
  x().key(XK_Escape);
  cancelled.join();
  EXPECT_EQ(rc, 100u);
  EXPECT_STREQ(user, "ABCDEFGHIJKLMNO");
}

// The field opens with the old password in it, and the result gains the semicolon that ends names
// and passwords in the database calls.
TEST_F(X11Windows, TheDatabasePasswordDialogAppendsTheTerminator) {
  KernelSettings settings("");
  std::string typed;
  uint32_t rc = 99;
  Background dialog([&] { rc = diagnostics::promptDatabasePassword("SALES", "OLD", {}, &typed); });
  Window w = x().find("API SECURITY SCREEN");
  ASSERT_NE(w, 0u);
  x().moveTo(w, 200, 20);
  // Three backspaces remove the three letters of OLD; otherwise the new text would be added to
  // them.
  for (int i = 0; i < 3; ++i) x().press(XK_BackSpace);
  x().type("new1");
  x().screenshot(w, "database-password");
  x().key(XK_Return);
  dialog.join();
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(typed, "new1;");
}

// Visits the four pages in order and then returns to the first. The same point is sampled on the
// last page and on the first, so the change of colour proves that the page really turned.
TEST_F(X11Windows, TheAboutBoxTurnsItsPages) {
  KernelSettings settings("");
  RzStatus rc = 99;
  Background dialog([&] { rc = TarnAPIAbout(nullptr, nullptr, "Order Entry", "(c) Example Ltd", nullptr); });
  Window w = x().find("About Order Entry");
  ASSERT_NE(w, 0u);
  const char* names[] = {"about-copyright", "about-support", "about-system", "about-connections"};
  for (size_t i = 0; i < 4; ++i) {
    Centre t = tab(540, 4, i);
    x().click(w, t.x, t.y);
    x().screenshot(w, names[i]);
  }
  // A list row's area is white; the Copyright page has none there.
  EXPECT_EQ(x().pixel(w, 100, 200), 0xffffffu);
  Centre first = tab(540, 4, 0);
  x().click(w, first.x, first.y);
  // The click returns before the page is necessarily repainted, so the colour is waited for
  // instead of read once.
  EXPECT_TRUE(x().waitPixel(w, 100, 200, 0xd4d0c8));
  x().key(XK_Return);
  dialog.join();
  EXPECT_EQ(rc, 0u);
}

// Drives the monitor directly, without a link. Direction 1 lights the left lamp for sending and 2
// the right one for receiving, and the other lamp must be dark each time.
TEST_F(X11Windows, TheMonitorLampsShowSendingAndReceiving) {
  core::MonitorRecord record;
  record.title = "Lamp test";
  record.status = "Sending 12 bytes ...";
  record.direction = 1;
  record.wireCode = 1020;
  void* monitor = diagnostics::openCommsMonitor(&record);
  ASSERT_NE(monitor, nullptr);
  Window w = x().find("Lamp test");
  ASSERT_NE(w, 0u);
  // Waiting for the lit lamp first makes sure the window has been painted; after that the dark one
  // can be read at once.
  EXPECT_TRUE(x().waitPixel(w, 471, 33, kSendLit));
  EXPECT_EQ(x().pixel(w, 490, 33), kLampOff);
  x().screenshot(w, "comms-sending");
  record.status = "Waiting for data.";
  record.direction = 2;
  EXPECT_EQ(diagnostics::updateCommsMonitor(monitor, record), 0);
  EXPECT_TRUE(x().waitPixel(w, 490, 33, kReceiveLit));
  EXPECT_EQ(x().pixel(w, 471, 33), kLampOff);
  x().screenshot(w, "comms-receiving");
  diagnostics::closeCommsMonitor(monitor);
  EXPECT_TRUE(x().gone("Lamp test"));
}

// Follows the monitor through the life of a real link: it appears with na_OpenServer, shows the
// wait for a reply and disappears with na_CloseServer.
TEST_F(X11Windows, ALinkHasItsMonitorWhileItIsOpen) {
  // The settings are in place before the link is opened, as its monitor depends on MonitorComms.
  KernelSettings settings("[Debug]\nMonitorComms=1\nTimeComms=1\n");
  WireFixture host;
  host.setResponder([](const RecordedRequest& request) {
    Reply reply = Reply::status(0);
    // Code 1020 alone is answered late. The 1.5 seconds give the test time to see the receiving
    // lamp lit; an immediate reply could switch it off before it was sampled.
    if (request.header.wireCode == 1020) {
      reply.fault = Fault::kSlowReply;
      reply.delayMs = 1500;
    }
    return reply;
  });
  RzServerDescription desc = loopback(host.port());
  RzLink link{};
  ASSERT_EQ(na_OpenServer(&desc, &link), 0u);
  Window w = x().find("Initialization ...");
  ASSERT_NE(w, 0u);
  x().screenshot(w, "comms-connected");
  int16_t mode = 1;
  int16_t status[21] = {};
  RzStatus rc = 99;
  // The call blocks until the reply arrives, so it needs its own thread while this one watches the
  // lamp.
  Background call([&] { rc = ra_CloseDB(&link, "  SALES;", "", &mode, status); });
  EXPECT_TRUE(x().waitPixel(w, 490, 33, kReceiveLit));  // waiting for the slow reply
  x().screenshot(w, "comms-waiting");
  call.join();
  EXPECT_EQ(rc, 0u);
  EXPECT_TRUE(x().waitPixel(w, 490, 33, kLampOff));
  x().screenshot(w, "comms-finished");
  int32_t reserved = 0;
  EXPECT_EQ(na_CloseServer(link.index, &reserved), 0u);
  EXPECT_TRUE(x().gone("Initialization ..."));
}

// With 500 of 1000 done the gauge is half full: the point at x = 100 lies in the filled part and
// the one at x = 400 in the empty part. These calls return at once, so no second thread is needed.
TEST_F(X11Windows, TheTransferMonitorShowsItsGauge) {
  diagnostics::TransferMonitor monitor;
  monitor.open(diagnostics::kTransferCaption, diagnostics::kTransferInitiating);
  ASSERT_TRUE(monitor.shown());
  monitor.setStatus("SENDING 'orders.txt' TO 'ORDERS'");
  monitor.setTotal(1000);
  monitor.setDone(500);
  monitor.update();
  Window w = x().find("File Transfer Monitor");
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(x().waitPixel(w, 100, 15, 0x0a246a));
  EXPECT_EQ(x().pixel(w, 400, 15), 0xffffffu);
  x().screenshot(w, "transfer-half");
  monitor.close();
  EXPECT_TRUE(x().gone("File Transfer Monitor"));
}

// The window utilities move a window of the display: centred on the screen, then on another.
TEST_F(X11Windows, CentreDialogFromWindowMovesTheWindow) {
  Display* d = x().display();
  auto make = [&](int px, int py, unsigned w, unsigned h) {
    XSetWindowAttributes a{};
    // Override-redirect keeps a window manager from placing or framing the window, so it stands
    // exactly where it was asked to.
    a.override_redirect = True;
    Window win = XCreateWindow(d, DefaultRootWindow(d), px, py, w, h, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(d, win);
    // The server must have created the window before the kernel is given its id.
    XSync(d, False);
    return win;
  };
  auto origin = [&](Window win) {
    int rx = 0, ry = 0;
    Window child;
    XSync(d, False);
    // Translates the window's own corner to root coordinates, which gives its position on the
    // screen.
    XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
    return std::pair<int, int>(rx, ry);
  };
  Window dialog = make(0, 0, 200, 100);
  Window reference = make(600, 500, 300, 200);
  // The X window id travels inside the pointer-sized handle; it is not an address.
  auto handle = [](Window w) { return reinterpret_cast<RzWindow>(static_cast<uintptr_t>(w)); };
  EXPECT_EQ(xCentreDialogFromWindow(handle(dialog), nullptr), 0u);
  x().settle();
  EXPECT_EQ(origin(dialog), (std::pair<int, int>(412, 334)));  // (1024 - 200) / 2, (768 - 100) / 2
  EXPECT_EQ(xCentreDialogFromWindow(handle(dialog), handle(reference)), 0u);
  x().settle();
  // Centred on the reference window: 600 + (300 - 200) / 2 and 500 + (200 - 100) / 2.
  EXPECT_EQ(origin(dialog), (std::pair<int, int>(650, 550)));
  EXPECT_EQ(xSetAllChildWindowFont(handle(dialog)), 0u);  // not one of the kernel's: unchanged
  XDestroyWindow(d, dialog);
  XDestroyWindow(d, reference);
  XSync(d, False);
}

TEST_F(X11Windows, WindowsZeroForbidsTheProvider) {
  // SetUp has already selected windows, so the test goes back to headless before the setting that
  // forbids them is written.
  RzSetUserInterface(RZ_UI_HEADLESS, nullptr);
  KernelSettings settings("[General]\nWindows=0\n");
  EXPECT_EQ(RzSetUserInterface(RZ_UI_WINDOWS, nullptr), 13u);
  char user[17] = "", password[17] = "";
  // The form is refused without opening a window, so the call can run on the test's own thread.
  EXPECT_EQ(ShowSecurityForm(user, password), 13u);  // still headless
}

}  // namespace
}  // namespace razud::testing
