// RzShowForm: the caller's form checked before it is shown, handed to the application's
// function as the kernel's own copy, and written back only on OK, cut to the fields' widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "razud32/diagnostics.h"

namespace razud::testing {
namespace {

struct Seen {
  std::string caption, message;
  std::vector<std::string> captions, values;
  std::vector<uint32_t> widths;
  int32_t position = 0;
  int calls = 0;
};
Seen gSeen;
int32_t gAnswer = 0;

// Writes each value as long as its buffer allows, so cutting is the kernel's business.
int32_t fill(void*, RzForm* form) {
  ++gSeen.calls;
  gSeen.caption = form->caption;
  gSeen.message = form->message;
  gSeen.captions.clear();
  gSeen.values.clear();
  gSeen.widths.clear();
  for (int32_t i = 0; i < form->fieldCount; ++i) {
    RzFormField& f = form->fields[i];
    gSeen.captions.push_back(f.caption);
    gSeen.values.push_back(f.value);
    gSeen.widths.push_back(f.width);
    std::memset(f.value, 'A' + i, f.width);
    f.value[f.width] = '\0';
  }
  gSeen.position = form->position;
  form->position = 42;
  return gAnswer;
}

class ShowForm : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen{};
    gAnswer = 0;
    RzUserInterfaceCallbacks callbacks{};
    callbacks.formDialog = fill;
    ASSERT_EQ(0u, RzSetUserInterface(RZ_UI_CALLBACKS, &callbacks));
    std::strcpy(name_, "SMITH");
    std::memset(city_, 'c', sizeof city_);  // no terminator within the width + 1 bytes
    fields_[0] = {"Customer name", 8, name_};
    fields_[1] = {"City", 3, city_};
    form_.caption = "Find customers";
    form_.message = nullptr;
    form_.fieldCount = 2;
    form_.fields = fields_;
    form_.position = 7;
  }
  void TearDown() override { RzSetUserInterface(RZ_UI_HEADLESS, nullptr); }

  char name_[9] = {};
  char city_[4] = {};
  RzFormField fields_[2] = {};
  RzForm form_{};
};

TEST_F(ShowForm, TheApplicationFillsACopyAndTheValuesComeBackCutToTheirWidths) {
  ASSERT_EQ(0u, RzShowForm(&form_));
  EXPECT_EQ(1, gSeen.calls);
  EXPECT_EQ("Find customers", gSeen.caption);
  EXPECT_EQ("", gSeen.message) << "a null message is shown as none";
  EXPECT_EQ((std::vector<std::string>{"Customer name", "City"}), gSeen.captions);
  EXPECT_EQ((std::vector<uint32_t>{8, 3}), gSeen.widths);
  EXPECT_EQ((std::vector<std::string>{"SMITH", "ccc"}), gSeen.values)
      << "a value is read within its width";
  EXPECT_EQ(7, gSeen.position);
  EXPECT_STREQ("AAAAAAAA", name_);
  EXPECT_STREQ("BBB", city_);
  EXPECT_EQ(42, form_.position);
}

TEST_F(ShowForm, CancelledOrNotShownLeavesTheFormAsItWas) {
  for (int32_t answer : {100, 13}) {
    gAnswer = answer;
    EXPECT_EQ(static_cast<uint32_t>(answer), RzShowForm(&form_));
    EXPECT_STREQ("SMITH", name_);
    EXPECT_EQ(7, form_.position);
  }
  RzSetUserInterface(RZ_UI_HEADLESS, nullptr);
  EXPECT_EQ(13u, RzShowForm(&form_));
  RzUserInterfaceCallbacks none{};
  RzSetUserInterface(RZ_UI_CALLBACKS, &none);
  EXPECT_EQ(13u, RzShowForm(&form_)) << "an application without a form function";
  EXPECT_STREQ("SMITH", name_);
}

// A program built against the first layout of the callbacks (context and four dialogs) passes
// a shorter structure: the kernel must not read the members that came later, whatever lies
// behind it.
TEST_F(ShowForm, TheFirstLayoutOfTheCallbacksIsReadWithoutTheLaterMembers) {
  RzUserInterfaceCallbacks whole;
  std::memset(&whole, 0xA5, sizeof whole);  // what lies past an older program's structure
  whole.context = nullptr;
  whole.messageBox = nullptr;
  whole.logonDialog = nullptr;
  whole.passwordDialog = nullptr;
  whole.aboutBox = nullptr;
  ASSERT_EQ(0u, RzSetUserInterface(RZ_UI_CALLBACKS_1, &whole));
  EXPECT_EQ(13u, RzShowForm(&form_)) << "no form function in the first layout";
  EXPECT_STREQ("SMITH", name_);
}

TEST_F(ShowForm, AFormThatCannotBeShownIsRefusedBeforeAnythingIsShown) {
  struct Case {
    const char* what;
    void (*spoil)(RzForm&);
    uint32_t code;
  };
  const Case cases[] = {
      {"no caption", [](RzForm& f) { f.caption = nullptr; }, 57},
      {"no fields", [](RzForm& f) { f.fields = nullptr; }, 57},
      {"a null value", [](RzForm& f) { f.fields[1].value = nullptr; }, 57},
      {"a null field caption", [](RzForm& f) { f.fields[0].caption = nullptr; }, 57},
      {"a negative count", [](RzForm& f) { f.fieldCount = -1; }, 11},
      {"65 fields", [](RzForm& f) { f.fieldCount = RZ_FORM_MAX_FIELDS + 1; }, 11},
      {"width 0", [](RzForm& f) { f.fields[0].width = 0; }, 11},
      {"width 256", [](RzForm& f) { f.fields[0].width = RZ_FORM_MAX_WIDTH + 1; }, 11},
  };
  EXPECT_EQ(57u, RzShowForm(nullptr));
  for (const Case& c : cases) {
    SetUp();
    c.spoil(form_);
    EXPECT_EQ(c.code, RzShowForm(&form_)) << c.what;
    EXPECT_EQ(0, gSeen.calls) << c.what;
  }
  SetUp();
  form_.fieldCount = 0;
  form_.fields = nullptr;
  EXPECT_EQ(0u, RzShowForm(&form_)) << "a form without fields is shown";
}

}  // namespace
}  // namespace razud::testing
