// The host logon dialog and the database password dialog: captions, initial contents, field
// limits, cancel and no dialog.
#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics/dialogs.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"

namespace razud::testing {
namespace {

// Runs the logon and database password dialogs against a ScriptedUi, which gives queued answers in
// place of a person and records every dialog it was asked to show. A test queues an answer, calls
// the kernel function, then checks both the returned code and the recorded dialog, so what went in
// and what came out are covered. Captions are built-in texts unless a KernelSettings object,
// created before the call, supplies others. The chosen user interface is state shared by the whole
// process, so object lifetimes and the closing resets decide which provider answers a call.
TEST(ShowSecurityForm, FillsBothBuffersWithAtMostFifteenCharacters) {
  ScriptedUi ui;
  ui.answerOk("ABCDEFGHIJKLMNOPQRS", "short");
  char user[17] = "OLDUSER";
  char password[17] = "OLDPASS";
  ASSERT_EQ(ShowSecurityForm(user, password), 0u);
  // Nineteen letters were typed and fifteen come back, A to O. The cut is made after the dialog,
  // since the limit handed to it is 16.
  EXPECT_STREQ(user, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(password, "short");
  auto dialogs = ui.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].user, "OLDUSER");
  EXPECT_EQ(dialogs[0].password, "OLDPASS");
  EXPECT_EQ(dialogs[0].fieldLimit, 16u);
  EXPECT_EQ(dialogs[0].windowTitle, "API SECURITY SCREEN");
  EXPECT_EQ(dialogs[0].logonTitle, "Please type in your user-name and password.");
  EXPECT_EQ(dialogs[0].userNameTitle, "USER NAME:");
  EXPECT_EQ(dialogs[0].passwordTitle, "PASSWORD:");
}

TEST(ShowSecurityForm, UnterminatedInitialContentsAreReadWithinTheirSeventeenBytes) {
  ScriptedUi ui;
  ui.answerOk("U", "P");
  char user[17];
  char password[17];
  // All 17 bytes are filled, so no terminator exists anywhere. Sixteen characters reach the
  // dialog: the last byte is not taken as text, and nothing behind the array is read.
  std::memset(user, 'u', sizeof user);
  std::memset(password, 'p', sizeof password);
  ASSERT_EQ(ShowSecurityForm(user, password), 0u);
  EXPECT_EQ(ui.dialogs()[0].user, std::string(16, 'u'));
  EXPECT_EQ(ui.dialogs()[0].password, std::string(16, 'p'));
}

TEST(ShowSecurityForm, CancelAndNoDialogLeaveTheBuffersAlone) {
  char user[17] = "KEEP";
  char password[17] = "THIS";
  {
    ScriptedUi ui;
    // The answer carries texts along with code 100. They must not reach the buffers, because only
    // code 0 writes back.
    ui.answer({100, "X", "Y"});
    EXPECT_EQ(ShowSecurityForm(user, password), 100u);
  }
  // The inner scope has ended the scripted provider, so this call finds no one to show a dialog.
  EXPECT_EQ(ShowSecurityForm(user, password), 13u);  // headless: no dialog
  EXPECT_STREQ(user, "KEEP");
  EXPECT_STREQ(password, "THIS");
  // Still headless here, yet the result is 57 and not 13: the null buffer is noticed before the
  // provider's answer counts.
  EXPECT_EQ(ShowSecurityForm(nullptr, password), 57u);
}

TEST(ShowSecurityForm, CaptionsComeFromSectionSecurityWindow) {
  KernelSettings settings(
      "[Security Window]\nWindowTitle=Logon\nLogonTitle=Who are you?\nUserNameTitle=Name\nPasswordTitle=Secret\n");
  ScriptedUi ui;
  char user[17] = "";
  char password[17] = "";
  // No answer was queued, and the scripted provider then reports a cancel. The dialog is recorded
  // all the same, which is all the caption checks need.
  EXPECT_EQ(ShowSecurityForm(user, password), 100u);
  auto d = ui.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].windowTitle, "Logon");
  EXPECT_EQ(d[0].logonTitle, "Who are you?");
  EXPECT_EQ(d[0].userNameTitle, "Name");
  EXPECT_EQ(d[0].passwordTitle, "Secret");
}

TEST(RzSetUserInterface, ChoosesTheProvider) {
  EXPECT_EQ(RzSetUserInterface(RZ_UI_CALLBACKS, nullptr), 57u);
  EXPECT_EQ(RzSetUserInterface(9, nullptr), 11u);
  EXPECT_EQ(RzSetUserInterface(RZ_UI_HEADLESS, nullptr), 0u);
  // Callbacks left null behave as headless: no dialog.
  RzUserInterfaceCallbacks none{};
  ASSERT_EQ(RzSetUserInterface(RZ_UI_CALLBACKS, &none), 0u);
  char user[17] = "";
  char password[17] = "";
  EXPECT_EQ(ShowSecurityForm(user, password), 13u);
  // Puts the headless provider back so that later tests in this process do not inherit the empty
  // callbacks.
  EXPECT_EQ(RzSetUserInterface(RZ_UI_HEADLESS, nullptr), 0u);
}

// The provider in force before any is chosen. The suites run without a display (the Windows
// suite under Wine with no X display): every dialog answers at once that it was not shown,
// message boxes take their default button, and the transfer monitor shows nothing.
TEST(RzSetUserInterface, TheDefaultWithoutADisplayShowsNothingAndNeverWaits) {
  // Null drops whatever provider an earlier test chose and brings back the default.
  platform::setUserInterface(nullptr);
  char user[17] = "KEEP";
  char password[17] = "THIS";
  EXPECT_EQ(ShowSecurityForm(user, password), 13u);
  EXPECT_STREQ(user, "KEEP");
  std::string typed = "unchanged";
  EXPECT_EQ(diagnostics::promptDatabasePassword("SALES", "", {}, &typed), 13u);
  EXPECT_EQ(typed, "unchanged");
  EXPECT_EQ(TarnAPIAbout(nullptr, nullptr, "Test", "", nullptr), 13u);
  // With nobody to answer, a Yes/No question comes back as No.
  EXPECT_EQ(platform::userInterface().messageBox(nullptr, "text", "DAVEZIVAD",
                                                 platform::kMbYesNo | platform::kMbIconWarning),
            platform::kIdNo);
  EXPECT_EQ(platform::userInterface().openTransferMonitor({}), nullptr);
}

}  // namespace
}  // namespace razud::testing

namespace razud::testing {
namespace {

TEST(DatabasePasswordDialog, ReturnsFifteenTypedCharactersAndASemicolon) {
  struct Case {
    std::string typed, expected;
  };
  // The semicolon is added after the cut. Seventeen characters typed become fifteen plus the
  // semicolon, sixteen in all, and an empty entry still yields the semicolon alone.
  const Case cases[] = {{"SECRET", "SECRET;"}, {"", ";"}, {"0123456789ABCDEFG", "0123456789ABCDE;"}};
  for (const Case& c : cases) {
    // A fresh provider for each case keeps the recorded dialog count at one.
    ScriptedUi ui;
    ui.answerOk("", c.typed);
    std::string password;
    ASSERT_EQ(diagnostics::promptDatabasePassword("SALES", "OLD", {}, &password), 0u);
    EXPECT_EQ(password, c.expected);
    auto d = ui.dialogs();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].database, "SALES");
    EXPECT_EQ(d[0].password, "OLD");  // the current password when no DEFAULT is given
    EXPECT_EQ(d[0].windowTitle, "API SECURITY SCREEN");
    EXPECT_EQ(d[0].logonTitle, "Please type in your database password.");
    EXPECT_EQ(d[0].passwordTitle, "PASSWORD:");
  }
}

TEST(DatabasePasswordDialog, OptionsOverrideTheSettingsCaptions) {
  // Both captions are set here but only the title is also given as an option, so the test shows
  // each being resolved on its own: "Sales" wins over "From file", while "Key:" stays.
  KernelSettings settings("[Base Security Window]\nWindowTitle=From file\nPasswordTitle=Key:\n");
  ScriptedUi ui;
  ui.answer({100, "", ""});
  diagnostics::PasswordPromptOptions options;
  options.title = "Sales";
  options.defaultValue = "guess";
  std::string password = "unchanged";
  EXPECT_EQ(diagnostics::promptDatabasePassword("SALES", "", options, &password), 100u);
  // On cancel not even the semicolon is stored.
  EXPECT_EQ(password, "unchanged");
  auto d = ui.dialogs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].windowTitle, "Sales");
  EXPECT_EQ(d[0].passwordTitle, "Key:");
  EXPECT_EQ(d[0].password, "guess");
}

}  // namespace
}  // namespace razud::testing
