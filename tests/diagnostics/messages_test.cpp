// Message texts of status codes and the message box behind displayed errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/api_error.h"
#include "core/shared_area.h"
#include "razud32/diagnostics.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted_ui.h"

namespace razud::testing {
namespace {

// Turns status codes into text and checks where that text ends up: in a caller's buffer, in the
// thread's message area or in a message box. The helper here fetches one message and checks the
// returned length on the way, so each lookup in the tests also covers the count. KernelSettings
// objects supply the [Messages] and [General] sections and apply while they are in scope, and
// ScriptedUi records the boxes shown.
std::string message(uint32_t code) {
  char text[RZ_MESSAGE_TEXT_SIZE];
  int32_t n = GetAPIMsg(&code, text, nullptr);
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)));
  return text;
}

TEST(GetAPIMsg, CodesFrom10000AreStandardErrorTexts) {
  // The offset 10000 is taken off to get the C error number: 10002 gives 2, the missing file.
  EXPECT_EQ(message(10002), "No such file or directory");
  EXPECT_EQ(message(10013), "Permission denied");
  EXPECT_EQ(message(10000 + 99999), "Unknown error");
  // Error number 0 counts as unknown, not as a success text.
  EXPECT_EQ(message(10000), "Unknown error");
}

TEST(GetAPIMsg, OtherCodesComeFromSectionMessages) {
  std::string longText(100, 'L');
  // 9999 is the highest code still looked up in the settings and not among the standard errors.
  KernelSettings settings("[Messages]\n9999=Code nine nine nine nine\n58=Refused\n77=" + longText + "\n");
  EXPECT_EQ(message(9999), "Code nine nine nine nine");
  EXPECT_EQ(message(58), "Refused");
  EXPECT_EQ(message(77), std::string(79, 'L'));  // cut to 79 characters
  EXPECT_EQ(message(4242), "Message 4242 not found in " + settings.path() + " file.");
  // A lookup also leaves its text in the calling thread's message area.
  EXPECT_STREQ(core::threadMessageText().data(), message(58).c_str());
}

TEST(GetAPIMsg, WritesNothingIntoABufferThatCannotTakeIt) {
  uint32_t code = 10002;
  EXPECT_EQ(GetAPIMsg(&code, nullptr, nullptr), 0);
  char text[4] = "abc";
  EXPECT_EQ(GetAPIMsg(nullptr, text, nullptr), 0);
  EXPECT_STREQ(text, "abc");
}

TEST(ShowAPIMsg, ShowsTheMessageUnderTheKernelsCaption) {
  KernelSettings settings("[General]\nDefaultMsgOption=4112\n[Messages]\n21=Bad handle\n");
  ScriptedUi ui;
  uint32_t code = 21;
  uint32_t style = 0x31;
  EXPECT_EQ(ShowAPIMsg(&code, &style, nullptr), 1);
  // Without a style the box takes DefaultMsgOption, 4112; the call before shows that a given style
  // wins over it.
  EXPECT_EQ(ShowAPIMsg(&code, nullptr, nullptr), 1);
  auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Bad handle");
  EXPECT_EQ(boxes[0].caption, "DAVEZIVAD");
  EXPECT_EQ(boxes[0].style, 0x31u);
  EXPECT_EQ(boxes[1].style, 4112u);
}

TEST(SetApiError, ShowsNothingUnlessDisplayErrorsAsks) {
  // Outlives both settings scopes, so its record spans the quiet and the loud calls. Two boxes in
  // total means that the quiet call showed none.
  ScriptedUi ui;
  uint32_t status = 0;
  {
    KernelSettings quiet("[General]\nDisplayErrors=0\n");
    SetApiError(58, &status);
  }
  {
    KernelSettings loud("[General]\nDisplayErrors=1\n[Messages]\n58=Refused\n");
    SetApiError(58, &status);
    SetApiError(10002, &status);
  }
  auto boxes = ui.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Refused");
  EXPECT_EQ(boxes[1].text, "No such file or directory");
  EXPECT_EQ(status, 10002u);
}

TEST(GetAPIVersion, GivesTheProductVersionOfTheKernel) {
  char text[256];
  int32_t n = GetAPIVersion(text);
  EXPECT_GT(n, 0);
  // The count leaves out the terminator.
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(text)));
  EXPECT_STRNE(text, "(Unknown)");
  EXPECT_NE(std::strchr(text, '.'), nullptr);
  EXPECT_EQ(GetAPIVersion(nullptr), 0);
  EXPECT_EQ(GetAPIInfo(nullptr, text, nullptr), 0u);
}

TEST(ShowInfoForm, ChecksTheLinkOnly) {
  RzLink none{3, 0};
  // Both an unusable link and a null one give 21.
  EXPECT_EQ(ShowInfoForm(&none), 21u);
  EXPECT_EQ(ShowInfoForm(nullptr), 21u);
  EXPECT_EQ(xCentreDialogFromWindow(nullptr, nullptr), 0u);
  EXPECT_EQ(xSetAllChildWindowFont(nullptr), 0u);
}

}  // namespace
}  // namespace razud::testing
