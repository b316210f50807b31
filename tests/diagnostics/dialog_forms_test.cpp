// The dialogs as forms, driven as a user would: the spy settings (pages, check and uncheck,
// save to section Debug, exit without saving), the logon and password fields, the About box's
// pages, and the exports that run them through a provider that draws forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/api_table.h"
#include "core/settings.h"
#include "diagnostics/dialog_forms.h"
#include "diagnostics/dialogs.h"
#include "diagnostics/spy_settings.h"
#include "platform/profile.h"
#include "razud32/diagnostics.h"
#include "tests/support/form_ui.h"
#include "tests/support/scratch.h"
#include "wire/codes.h"

namespace razud::testing {
namespace {

using diagnostics::SpySettingsForm;
namespace d = razud::diagnostics;

// Reads the file in binary mode so that line ends are compared as they are stored. A file that
// cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns copies, so the result shows the boxes as they were at the call; fetch it again after a
// button has been pressed.
std::vector<platform::FormControl> boxesOfPage(const platform::Form& form, uint16_t page) {
  std::vector<platform::FormControl> out;
  for (const platform::FormControl& c : form.controls()) {
    if (c.kind == platform::ControlKind::kCheckbox && c.page == page) out.push_back(c);
  }
  return out;
}

// Counts the ticked boxes of all pages, not just the current one, which lets a test see a change
// made on the wrong page. The condition adds 1 or 0 for each control.
size_t checkedCount(const platform::Form& form) {
  size_t n = 0;
  for (const platform::FormControl& c : form.controls()) n += c.kind == platform::ControlKind::kCheckbox && c.checked;
  return n;
}

// The form reads its first state from the file alone: a key set to 1 ticks its box, and an absent
// key such as ra_OpenDB leaves it clear. FileMode=1 shows as the overwrite box, and DisplayErrors
// comes from section General.
TEST(SpySettingsForm, OpensWithTheSettingsOnTheDestinationPage) {
  KernelSettings settings(
      "[General]\nDisplayErrors=1\n[Debug]\nFileSpec=trace.txt\nFileMode=1\nra_CloseDB=1\nMonitorComms=1\n");
  SpySettingsForm form(settings.path());
  std::vector<platform::FormPage> pages = form.pages();
  ASSERT_EQ(pages.size(), 8u);
  const char* labels[] = {"Destination", "NA", "RA", "QE", "DQ", "DQS", "Comms.", "Misc."};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pages[i].label, labels[i]);
  EXPECT_EQ(form.currentPage(), d::kSpyPageDestination);
  EXPECT_EQ(form.groupCaption(), "On All Tabs");
  EXPECT_EQ(form.control(d::kSpyFileSpec).text, "trace.txt");
  EXPECT_TRUE(form.control(d::kSpyOverwrite).checked);
  EXPECT_TRUE(form.control(d::kSpyDisplayErrors).checked);
  EXPECT_TRUE(form.control(5002).checked);   // ra_CloseDB
  EXPECT_TRUE(form.control(8004).checked);   // MonitorComms
  EXPECT_FALSE(form.control(5024).checked);  // ra_OpenDB
  // One box per table entry with a checkbox, on its page, labelled as the page shows it.
  size_t withBox = 0;
  // An entry whose checkbox number is 0 has no box on any page, so it is left out of the expected
  // total.
  for (const core::ApiEntry& e : core::apiTable()) withBox += e.checkbox != 0;
  size_t boxes = 0;
  for (const platform::FormControl& c : form.controls()) boxes += c.kind == platform::ControlKind::kCheckbox;
  EXPECT_EQ(boxes, withBox + 2);  // and "Overwrite ..." and "Display Errors"
  // A sample from the pages. For many entries the label is the name without its prefix, as
  // ra_CloseDB becomes "CloseDB", but the QE page keeps "qeconnect" whole, and MonitorComms has
  // wording of its own.
  struct {
    uint16_t id, page;
    const char* label;
  } expected[] = {
      {6004, d::kSpyPageNa, "CheckLink"},       {5004, d::kSpyPageRa, "ExecDBCmd *"},
      {5002, d::kSpyPageRa, "CloseDB"},         {11002, d::kSpyPageQe, "qeconnect"},
      {7003, d::kSpyPageDq, "CloseDataSource"}, {7006, d::kSpyPageDq, "GetItemCount"},
      {13000, d::kSpyPageDqs, "Command"},       {6001, d::kSpyPageMisc, "ConvertNumeric"},
      {8004, d::kSpyPageComms, "Show Comms Monitor Window"},
      {6003, d::kSpyPageComms, "Data Compression"},
  };
  for (const auto& e : expected) {
    platform::FormControl c = form.control(e.id);
    EXPECT_EQ(c.text, e.label) << e.id;
    EXPECT_EQ(c.page, e.page) << e.id;
  }
}

TEST(SpySettingsForm, CheckAndUncheckAllOnAPageTouchOnlyThatPage) {
  KernelSettings settings("[Debug]\nMonitorComms=0\n");
  SpySettingsForm form(settings.path());
  FormUi host;
  // The buttons act on the current page, so the page has to be chosen before the press.
  form.selectPage(d::kSpyPageRa);
  EXPECT_EQ(form.groupCaption(), "On This Tab");
  EXPECT_EQ(form.press(d::kSpyCheckAll, host), platform::kFormStays);
  for (const platform::FormControl& c : boxesOfPage(form, d::kSpyPageRa)) EXPECT_TRUE(c.checked) << c.text;
  // The total over the whole form equals the number of boxes on this page, so no box elsewhere was
  // ticked.
  EXPECT_EQ(checkedCount(form), boxesOfPage(form, d::kSpyPageRa).size());
  EXPECT_TRUE(host.boxTexts.empty());  // no question off the Destination page
  // On "Comms." the monitor switch and "Display Errors" stay as they are.
  form.selectPage(d::kSpyPageComms);
  form.press(d::kSpyCheckAll, host);
  // 6003 is an ordinary box of this page and follows the button, unlike the two exceptions checked
  // next.
  EXPECT_TRUE(form.checked(6003));
  EXPECT_FALSE(form.checked(d::kSpyMonitorComms));
  EXPECT_FALSE(form.checked(d::kSpyDisplayErrors));
  form.selectPage(d::kSpyPageRa);
  form.press(d::kSpyUncheckAll, host);
  for (const platform::FormControl& c : boxesOfPage(form, d::kSpyPageRa)) EXPECT_FALSE(c.checked);
  // Clearing the RA page must leave the box ticked earlier on another page as it was.
  EXPECT_TRUE(form.checked(6003));
}

// On the Destination page the buttons reach all pages, so a question comes first, and No must
// change nothing. The monitor switch is exempt in both directions: it begins ticked here and must
// still be ticked at the end.
TEST(SpySettingsForm, OnTheDestinationPageTheButtonsAskFirst) {
  KernelSettings settings("[Debug]\nMonitorComms=1\n");
  SpySettingsForm form(settings.path());
  FormUi host;
  // One answer for each press, used in order: No to the first check, Yes to the second, Yes to the
  // uncheck.
  host.answerBoxes({platform::kIdNo, platform::kIdYes, platform::kIdYes});
  form.press(d::kSpyCheckAll, host);
  ASSERT_EQ(host.boxTexts.size(), 1u);
  EXPECT_EQ(host.boxTexts[0],
            "You have selected to check each item in every tab, excluding\nthe comms monitor flag "
            "on the 'Comms.' sheet.   Continue?");
  EXPECT_EQ(checkedCount(form), 1u);  // No: only the monitor switch, as it was
  form.press(d::kSpyCheckAll, host);
  size_t all = checkedCount(form);
  // The expected number is worked out from the table by a function called on the spot. It includes
  // the monitor switch, since that is a table entry too.
  EXPECT_EQ(all + 0, [&] {
    size_t n = 0;
    for (const core::ApiEntry& e : core::apiTable()) n += e.checkbox != 0;
    return n;
  }());  // every entry (the monitor switch was on already), not "Display Errors" or overwrite
  EXPECT_FALSE(form.checked(d::kSpyDisplayErrors));
  form.press(d::kSpyUncheckAll, host);
  EXPECT_NE(host.boxTexts.back().find("to uncheck each item"), std::string::npos);
  EXPECT_EQ(checkedCount(form), 1u);  // the monitor switch stays on
}

// Changes live in the form until Save, which writes the file and sets the flags of the running
// process. Sections and keys that do not belong to the dialog must come through unchanged.
TEST(SpySettingsForm, SaveWritesSectionDebugInTableOrderAndAppliesTheFlags) {
  KernelSettings settings("[General]\nDisplayErrors=0\n[Debug]\nqeselect=1\n[Other]\nKeep=yes\n");
  SpySettingsForm form(settings.path());
  FormUi host;
  form.setText(d::kSpyFileSpec, std::string(70, 'f'));  // the field takes 63
  form.setChecked(d::kSpyOverwrite, true);
  form.setChecked(5002, true);             // ra_CloseDB
  form.setChecked(11013, false);           // qeselect
  form.setChecked(d::kSpyDisplayErrors, true);  // shown, never saved
  // The box is ticked but nothing is saved yet, so the flag is still 0.
  EXPECT_EQ(GetSpyFlag(wire::kApiCloseDB), 0);
  EXPECT_EQ(form.press(d::kSpySave, host), platform::kFormStays);  // the dialog stays open
  EXPECT_EQ(GetSpyFlag(wire::kApiCloseDB), 1);
  EXPECT_EQ(GetSpyFlag(wire::kApiQeSelect), 0);

  platform::ProfileDocument doc = platform::ProfileDocument::parse(slurp(settings.path()));
  std::vector<std::string_view> keys = doc.keys("Debug");
  std::span<core::ApiEntry> table = core::apiTable();
  // All table entries are written, those without a box as well, plus FileSpec and FileMode.
  ASSERT_EQ(keys.size(), table.size() + 2);
  // qeselect was there first and keeps its place; the others follow in table order.
  EXPECT_EQ(keys[0], "qeselect");
  EXPECT_EQ(*doc.find("Debug", "FileSpec"), std::string(63, 'f'));
  EXPECT_EQ(*doc.find("Debug", "FileMode"), "1");
  EXPECT_EQ(*doc.find("Debug", "ra_CloseDB"), "1");
  EXPECT_EQ(*doc.find("Debug", "qeselect"), "0");
  EXPECT_EQ(*doc.find("Debug", "MonitorComms"), "0");
  // The box was ticked above, yet section General keeps its 0.
  EXPECT_EQ(*doc.find("General", "DisplayErrors"), "0");
  EXPECT_EQ(*doc.find("Other", "Keep"), "yes");
  // The first key is skipped because it kept its old place. The remainder must be FileSpec,
  // FileMode and then the table's order without qeselect.
  std::vector<std::string> rest(keys.begin() + 1, keys.end());
  std::vector<std::string> order{"FileSpec", "FileMode"};
  for (const core::ApiEntry& e : table) {
    if (std::string(e.name) != "qeselect") order.push_back(e.name);
  }
  EXPECT_EQ(rest, order);
  // The running process uses the name as shortened by the field, the same 63 characters as the
  // file holds.
  EXPECT_EQ(core::spyFileSpec(), std::string(63, 'f'));
}

// The folder does not exist, so the write must fail, while the form itself can still be built on
// such a path with nothing set. The message has to name the file, and the flags take effect even
// so: they will be lost when the process ends.
TEST(SpySettingsForm, ASaveThatCannotBeWrittenIsReportedAndTheDialogStays) {
  ScratchDir dir;
  std::string missing = dir.path() + "/no-such-folder/RAZUD32.INI";
  SpySettingsForm form(missing);
  FormUi host;
  form.setChecked(5002, true);  // ra_CloseDB
  EXPECT_EQ(form.press(d::kSpySave, host), platform::kFormStays);
  ASSERT_EQ(host.boxTexts.size(), 1u);
  EXPECT_NE(host.boxTexts[0].find("could not be written"), std::string::npos) << host.boxTexts[0];
  EXPECT_NE(host.boxTexts[0].find(missing), std::string::npos);
  EXPECT_EQ(GetSpyFlag(wire::kApiCloseDB), 1);  // still applied in this process
}

// The whole file is compared, so a rewrite with the same meaning but another layout would fail as
// well. Leaving by the button and closing the window both give 0.
TEST(SpySettingsForm, ExitAndCloseWriteNothing) {
  std::string original = "[Debug]\nra_CloseDB=1\n";
  KernelSettings settings(original);
  SpySettingsForm form(settings.path());
  FormUi host;
  // The form opens on the Destination page, where unchecking asks first; without a Yes nothing
  // would change and the test would prove little.
  host.answerBoxes({platform::kIdYes});
  form.press(d::kSpyUncheckAll, host);
  form.setText(d::kSpyFileSpec, "other.txt");
  EXPECT_EQ(form.press(d::kSpyExit, host), 0);
  EXPECT_EQ(form.closeResult(), 0);
  EXPECT_EQ(slurp(settings.path()), original);
  EXPECT_EQ(GetSpyFlag(wire::kApiCloseDB), 1);
}

TEST(SpySettingsForm, ChooseAsksForATextFileAndShowsTheName) {
  KernelSettings settings("[Debug]\nFileSpec=old.txt\n");
  SpySettingsForm form(settings.path());
  FormUi host;
  // 5 + 80 + 4 = 89 characters, more than the 63 the field takes. What stays is "/tmp/" and 58
  // times "n", so the extension is lost from the end.
  host.chosenFile = "/tmp/" + std::string(80, 'n') + ".txt";
  form.press(d::kSpyChoose, host);
  ASSERT_EQ(host.choices.size(), 1u);
  EXPECT_EQ(host.choices[0].filter, "Text Files (*.TXT)");
  EXPECT_EQ(host.choices[0].defaultExtension, "txt");
  // The chooser opens at the name the field shows now.
  EXPECT_EQ(host.choices[0].initial, "old.txt");
  EXPECT_TRUE(host.choices[0].confirmOverwrite);
  EXPECT_EQ(form.fileSpec(), host.chosenFile.substr(0, 63));
  host.chosenFile.clear();  // cancelled: the field keeps its text
  form.press(d::kSpyChoose, host);
  EXPECT_EQ(form.fileSpec(), std::string("/tmp/") + std::string(58, 'n'));
}

TEST(RzShowSpySettings, RunsTheFormThroughTheProviderOrIsNotShown) {
  KernelSettings settings("[Debug]\n");
  EXPECT_EQ(RzShowSpySettings(nullptr), 13u);  // headless
  FormUi ui;
  // Plays the user while the export is running: the provider calls it with the form, and the value
  // it returns ends the dialog. It has to be set before the export is called.
  ui.onDialog([](platform::Form& form, platform::FormHost& host) {
    form.selectPage(d::kSpyPageNa);
    form.press(d::kSpyCheckAll, host);
    form.press(d::kSpySave, host);
    return form.press(d::kSpyExit, host);
  });
  EXPECT_EQ(RzShowSpySettings(nullptr), 0u);
  // Exactly one dialog was shown; the first call, without a provider, added none.
  EXPECT_EQ(ui.shownKinds, std::vector<platform::FormKind>{platform::FormKind::kSpySettings});
  platform::ProfileDocument doc = platform::ProfileDocument::parse(slurp(settings.path()));
  EXPECT_EQ(*doc.find("Debug", "na_OpenServer"), "1");
  // Only the NA page was ticked, and the other entries are written as 0 rather than left out.
  EXPECT_EQ(*doc.find("Debug", "ra_OpenDB"), "0");
}

#ifndef _WIN32
// A request for windows that cannot be met must fail with 13 and change nothing: the two dialogs
// called afterwards still find no provider.
TEST(RzSetUserInterface, WindowsWithoutADisplayLeaveTheProviderAsItWas) {
  KernelSettings settings("");
  const char* display = std::getenv("DISPLAY");
  // Copied before the variable is removed, because the pointer from getenv need not stay valid
  // after that.
  std::string saved = display != nullptr ? display : "";
  ::unsetenv("DISPLAY");
  EXPECT_EQ(RzSetUserInterface(RZ_UI_WINDOWS, nullptr), 13u);
  // Puts the variable back for the tests that follow in the same process; if it was absent or
  // empty, it stays removed.
  if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
  char user[17] = "", password[17] = "";
  EXPECT_EQ(ShowSecurityForm(user, password), 13u);  // headless, as before
  EXPECT_EQ(RzShowSpySettings(nullptr), 13u);
}
#endif

// Message 0x0110 opens the dialog for a window, and 0x0111 then presses the control whose number
// it carries. The result is 1 for a message that was handled and 0 otherwise, so the same press
// gives 0 before the opening and again after Exit.
TEST(DebugDlgProc, DrivesTheDialogByMessages) {
  KernelSettings settings("[Debug]\n");
  // The address of a local variable serves as the window; the calls must all pass the same one to
  // reach the same dialog.
  int dialog = 0;
  RzWindow w = &dialog;
  EXPECT_EQ(DebugDlgProc(w, 0x0111, 5002, 0), 0);  // not open yet
  EXPECT_EQ(DebugDlgProc(w, 0x0110, 0, 0), 1);
  // ra_CloseDB is not in the file and starts clear, so a single press ticks it, and the save that
  // follows sets its flag to 1.
  EXPECT_EQ(DebugDlgProc(w, 0x0111, 5002, 0), 1);  // toggles ra_CloseDB
  EXPECT_EQ(DebugDlgProc(w, 0x0111, d::kSpySave, 0), 1);
  EXPECT_EQ(GetSpyFlag(wire::kApiCloseDB), 1);
  EXPECT_EQ(DebugDlgProc(w, 0x0111, d::kSpyExit, 0), 1);
  EXPECT_EQ(DebugDlgProc(w, 0x0111, 5002, 0), 0);  // ended
  EXPECT_EQ(DebugDlgProc(w, 0x0002, 0, 0), 1);
  EXPECT_EQ(DebugDlgProc(w, 0x0005, 0, 0), 0);
}

// The same number selects the text in section Messages and is the return value. A message box is
// shown and no form is run.
TEST(ShowDebugForm, ShowsMessage59AndReturnsIt) {
  KernelSettings settings("[Messages]\n59=Use the spy program.\n");
  FormUi ui;
  EXPECT_EQ(ShowDebugForm(nullptr), 59u);
  EXPECT_EQ(ui.boxTexts, std::vector<std::string>{"Use the spy program."});
  EXPECT_TRUE(ui.shownKinds.empty());
}

// Two limits apply one after the other: the field keeps 16 characters and the answer 15. Typing A
// to Q, 17 letters, shows A to P and answers A to O.
TEST(LogonForm, FieldsTakeSixteenCharactersAndOkKeepsFifteen) {
  platform::LogonDialogRequest request;
  request.windowTitle = "API SECURITY SCREEN";
  request.user = "OLD";
  request.password = "SECRET";
  d::LogonForm form(request);
  FormUi host;
  EXPECT_EQ(form.initialFocus(), d::kLogonUserField);
  EXPECT_EQ(form.control(d::kLogonUserField).text, "OLD");
  EXPECT_TRUE(form.control(d::kLogonPasswordField).masked);
  form.setText(d::kLogonUserField, "ABCDEFGHIJKLMNOPQ");  // a 17th character is refused
  EXPECT_EQ(form.control(d::kLogonUserField).text, "ABCDEFGHIJKLMNOP");
  form.setText(d::kLogonPasswordField, "pw");
  EXPECT_EQ(form.press(d::kDialogOkButton, host), platform::kDialogOk);
  EXPECT_EQ(form.answer().user, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(form.answer().password, "pw");
  // Closing the window counts as Cancel and not as OK.
  EXPECT_EQ(form.press(d::kDialogCancelButton, host), platform::kDialogCancelled);
  EXPECT_EQ(form.closeResult(), platform::kDialogCancelled);
}

TEST(LogonForm, ShowSecurityFormAndThePasswordPromptTypeIntoTheForms) {
  KernelSettings settings("[Security Window]\nUserNameTitle=Who:\n");
  FormUi ui;
  ui.onDialog([](platform::Form& form, platform::FormHost& host) {
    EXPECT_EQ(form.kind(), platform::FormKind::kLogon);
    EXPECT_EQ(form.caption(), "API SECURITY SCREEN");
    // The label may be on any control, so all of them are searched for the text set in the file.
    bool labelled = false;
    for (const platform::FormControl& c : form.controls()) labelled |= c.text == "Who:";
    EXPECT_TRUE(labelled);
    form.setText(d::kLogonUserField, "CLERK");
    // Of the 19 characters typed, the field keeps 16, up to "f", and the answer 15, up to "e".
    form.setText(d::kLogonPasswordField, "0123456789abcdefXYZ");
    return form.press(d::kDialogOkButton, host);
  });
  char user[17] = "";
  char password[17] = "";
  ASSERT_EQ(ShowSecurityForm(user, password), 0u);
  EXPECT_STREQ(user, "CLERK");
  EXPECT_STREQ(password, "0123456789abcde");

  ui.onDialog([](platform::Form& form, platform::FormHost& host) {
    EXPECT_EQ(form.kind(), platform::FormKind::kDatabasePassword);
    EXPECT_EQ(form.control(d::kPasswordField).text, "CURRENT");
    // An emptied field is a valid answer: OK then gives ";" rather than an empty string.
    form.setText(d::kPasswordField, "");
    return form.press(d::kDialogOkButton, host);
  });
  std::string typed;
  ASSERT_EQ(d::promptDatabasePassword("SALES", "CURRENT", {}, &typed), 0u);
  EXPECT_EQ(typed, ";");
  ui.onDialog([](platform::Form& form, platform::FormHost& host) {
    return form.press(d::kDialogCancelButton, host);
  });
  // Cancel gives 100 and must not touch the output, so a caller can keep its earlier password
  // there.
  typed = "unchanged";
  EXPECT_EQ(d::promptDatabasePassword("SALES", "", {}, &typed), 100u);
  EXPECT_EQ(typed, "unchanged");
}

// Turns to each page and gathers what it shows from inside the dialog; the checks on the texts
// follow once the About call has returned.
TEST(AboutForm, PagesTurnAndOkCloses) {
  FormUi ui;
  std::vector<std::vector<std::string>> seen;
  ui.onDialog([&](platform::Form& form, platform::FormHost& host) {
    EXPECT_EQ(form.caption(), "About Order Entry");
    std::vector<uint16_t> ids;
    for (const platform::FormPage& p : form.pages()) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{1020, 1025, 1030, 1040}));
    EXPECT_EQ(form.currentPage(), 1020);
    for (uint16_t id : ids) {
      form.selectPage(id);
      EXPECT_EQ(form.currentPage(), id);
      std::vector<std::string> texts;
      // For each control of the page the order is its text, its column headings in brackets, then
      // its rows. The brackets keep a heading from being taken for a row.
      for (const platform::FormControl& c : form.controls()) {
        if (c.page != id) continue;
        texts.push_back(c.text);
        for (const std::string& col : c.columns) texts.push_back("[" + col + "]");
        for (const std::string& r : c.rows) texts.push_back(r);
      }
      seen.push_back(texts);
    }
    form.selectPage(9999);  // no such page: stays
    EXPECT_EQ(form.currentPage(), 1040);
    return form.press(d::kDialogOkButton, host);
  });
  ASSERT_EQ(TarnAPIAbout(nullptr, nullptr, "Order Entry", "(c) Example Ltd", nullptr), 0u);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].front(), "Order Entry");
  EXPECT_EQ(seen[0].back(), "(c) Example Ltd");
  // On the third page index 0 is the list's own text, 1 and 2 are the two headings, and 3 is the
  // first row.
  EXPECT_EQ(seen[2][1], "[Object]");
  EXPECT_EQ(seen[2][3], "\tSYSTEM\t");
  EXPECT_EQ(seen[3], (std::vector<std::string>{"", "[Type]", "[Description]"}));  // no links
}

}  // namespace
}  // namespace razud::testing
