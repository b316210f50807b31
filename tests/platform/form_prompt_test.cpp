// The search form as console questions: what each typed line does to a field, the position
// asked until it is a number, and the end of input cancelling without touching the answer.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/form_prompt.h"

namespace razud::platform {
namespace {

struct Console {
  std::deque<std::string> typed;  // lines; when they run out, the input has ended
  std::string shown;
  int fill(const FormDialogRequest& request, FormDialogAnswer* answer) {
    return fillForm(
        request, answer, [this](const std::string& text) { shown += text; },
        [this](std::string* line, size_t limit) {
          if (typed.empty()) return false;
          *line = typed.front().substr(0, limit);
          typed.pop_front();
          return true;
        });
  }
};

FormDialogRequest customers() {
  FormDialogRequest r;
  r.caption = "Find customers";
  r.message = "City takes one word.";
  r.fields = {{"Customer name", 5, "SMITH"}, {"City", 4, "NEW YORK"}, {"Note", 10, "keep"}};
  r.position = 3;
  return r;
}

TEST(FormPrompt, EnterKeepsADashClearsAndTextReplacesWithinTheWidth) {
  Console c;
  c.typed = {"-", "", "anything longer", "x", "12"};
  FormDialogAnswer a;
  ASSERT_EQ(kDialogOk, c.fill(customers(), &a));
  EXPECT_EQ((std::vector<std::string>{"", "NEW ", "anything l"}), a.values)
      << "a kept value is cut to its field's width too";
  EXPECT_EQ(12, a.position);
  EXPECT_EQ(
      "\n[Find customers]\nCity takes one word.\n"
      "(Enter keeps a value, - clears it, end of input cancels)\n"
      "Customer name [SMITH]: City [NEW YORK]: Note [keep]: Position [3]: "
      "A position is a number.\nPosition [3]: ",
      c.shown);
}

TEST(FormPrompt, AnEmptyPositionKeepsTheOneShown) {
  Console c;
  c.typed = {"", "", "", ""};
  FormDialogAnswer a;
  ASSERT_EQ(kDialogOk, c.fill(customers(), &a));
  EXPECT_EQ(3, a.position);
}

TEST(FormPrompt, TheEndOfInputAnywhereCancels) {
  for (size_t lines = 0; lines < 4; ++lines) {
    Console c;
    for (size_t i = 0; i < lines; ++i) c.typed.push_back("x");
    FormDialogAnswer a;
    a.position = -7;
    EXPECT_EQ(kDialogCancelled, c.fill(customers(), &a)) << lines;
    EXPECT_TRUE(a.values.empty()) << lines;
    EXPECT_EQ(-7, a.position) << lines;
  }
}

}  // namespace
}  // namespace razud::platform
