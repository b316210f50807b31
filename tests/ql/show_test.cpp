// SHOW through the kernel's search family with this library, as an application runs it: the
// kernel loads libroduv.so, the form is answered by the application's function (or by nobody),
// and the found set the form leaves on the host is what FETCH reads next.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "razud32/razud32.h"
#include "razud32/search.h"
#include "tests/ql/sample_source.h"

namespace razud::ql::test {
namespace {

class Show : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sample_ = new SampleSource(); }
  static void TearDownTestSuite() {
    delete sample_;
    sample_ = nullptr;
  }
  void SetUp() override {
    const std::string options =
        "DQOPTIONS='INI=" + sample_->dataSourceFile() + "' PROJECT=" + sample_->project();
    ASSERT_EQ(0u, dqsRegister("SALES", options.c_str(), &context_));
    answerFormsByScript();
  }
  void TearDown() override {
    dqsUnregister(0xFFFF, "UNREGALL");
    RzSetUserInterface(RZ_UI_HEADLESS, nullptr);
  }

  RzStatus show(const char* command, const char* options, std::string* result) {
    char buffer[64];
    std::memset(buffer, 0, sizeof buffer);
    RzStatus rc = dqsCommand(context_, command, options, sizeof buffer - 1, buffer);
    *result = buffer;
    return rc;
  }
  // The hit count of index queries of CUSTOMERS (column, value, options, in turn) through the
  // data query family on a registration of its own.
  int32_t hits(const std::vector<std::array<const char*, 3>>& queries) {
    uint16_t reg = 0xFFFF, source = 0xFFFF;
    EXPECT_EQ(0u, dqRegister(("INI=" + sample_->dataSourceFile()).c_str(), &reg));
    EXPECT_EQ(0u, dqOpenDataSource(reg, "SALES", nullptr, &source));
    int32_t found = -1;
    for (const auto& q : queries) {
      EXPECT_EQ(0u, dqQueryViaIndex(reg, source, "CUSTOMERS", q[0], q[1], q[2], &found));
    }
    dqUnregister(reg, nullptr);
    return found;
  }

  static SampleSource* sample_;
  uint16_t context_ = 0xFFFF;
};
SampleSource* Show::sample_ = nullptr;

TEST_F(Show, TheFormsSearchIsTheContextsFoundSet) {
  const int32_t smiths = hits({{"NAME", "SMITH;", ""}});
  ASSERT_GT(smiths, 3);
  std::string result;
  ASSERT_EQ(0u, show("SHOW CUSTOMERS", "ASSIGN='NAME=SMITH' AUTOSEARCH POSITION=3", &result));
  EXPECT_EQ(std::to_string(smiths) + " 3", result);
  EXPECT_TRUE(gScript.shown.empty()) << "AUTOSEARCH with a field filled shows no form";

  // The record at the position chosen is one of the form's found set.
  char record[300] = {};
  ASSERT_EQ(0u, dqsCommand(context_, "FETCH @ x CUSTOMERS x x 3", nullptr, sizeof record - 1, record));
  EXPECT_NE(nullptr, std::strstr(record, "SMITH")) << record;

  // The form filled by the application: the values kept from the display before, a city added.
  const int32_t inOslo = hits({{"NAME", "SMITH;", ""}, {"CITY", "OSLO", "MODE=101"}});
  ASSERT_GT(inOslo, 0);
  ASSERT_LT(inOslo, smiths);
  gScript.answers = {Answer{0, {"SMITH", "OSLO"}, 1}};
  ASSERT_EQ(0u, show("show customers", "POSITION=2", &result));
  EXPECT_EQ(std::to_string(inOslo) + " 1", result);
  ASSERT_EQ(1u, gScript.shown.size());
  EXPECT_EQ("SMITH", gScript.shown[0].values[0]);
  EXPECT_EQ(2, gScript.shown[0].position);
}

TEST_F(Show, TheLibrarysRefusalsReachTheCallerAs4000AndMore) {
  std::string result = "untouched";
  gScript.answers = {Answer{100, {}, -1}};
  EXPECT_EQ(4100u, show("SHOW CUSTOMERS", "RESET", &result));
  EXPECT_EQ("", result);
  EXPECT_EQ(4006u, show("SHOW SUPPLIERS", "RESET", &result));
  EXPECT_EQ(4007u, show("SHOW CUSTOMERS", "ASSIGN='COLOUR=RED'", &result));
  RzSetUserInterface(RZ_UI_HEADLESS, nullptr);
  EXPECT_EQ(4013u, show("SHOW CUSTOMERS", "RESET", &result));

  uint16_t other = 0xFFFF;
  const std::string missing = "DQOPTIONS='INI=" + sample_->dataSourceFile() + "' PROJECT=" +
                              sample_->folder() + "/none.qlp";
  ASSERT_EQ(0u, dqsRegister("SALES", missing.c_str(), &other));
  char buffer[16] = {};
  EXPECT_EQ(4002u, dqsCommand(other, "SHOW CUSTOMERS", "RESET", sizeof buffer, buffer));
}

}  // namespace
}  // namespace razud::ql::test
