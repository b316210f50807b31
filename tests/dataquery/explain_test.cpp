// dqExplainStatus: the kernel line, the database and relational lines of a 2008 and the
// composite status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dataquery/family.h"
#include "razud32/diagnostics.h"
#include "tests/dataquery/dataquery_fixture.h"

namespace razud::dataquery::test {
namespace {

using Explain = DataQueryTest;

std::string explain(uint32_t reg, uint32_t source, int32_t code, uint32_t* composite,
                    int32_t length = 1024) {
  char text[1024];
  std::memset(text, 'x', sizeof text);
  int32_t n = dqExplainStatus(reg, source, code, 0, length, text, composite);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(text));
  return std::string(text, static_cast<size_t>(n));
}

TEST_F(Explain, CodesOtherThan2008GiveTheKernelLineOnly) {
  uint32_t composite = 7;
  char message[RZ_MESSAGE_TEXT_SIZE];
  const uint32_t zero = 0;
  GetAPIMsg(&zero, message, nullptr);
  EXPECT_EQ("*DQERR [0]* " + std::string(message) + "\n", explain(0xFFFF, 0xFFFF, 0, &composite));
  EXPECT_EQ(0u, composite);
  composite = 7;
  EXPECT_EQ("*DQERR [2012]* The data source has no table of that name.\n",
            explain(0xFFFF, 0xFFFF, 2012, &composite));
  EXPECT_EQ(0u, composite);
}

TEST_F(Explain, BeforeAnyOperationTheLastStatusIsClean) {
  // The process's last status as it stands before any data source was used (earlier tests in
  // this process may have left one).
  lastStatus() = LastStatus{};
  uint32_t composite = 7;
  const std::string text = explain(0xFFFF, 0xFFFF, 2008, &composite);
  EXPECT_NE(std::string::npos, text.find("\n*DBERR [0,0]* Last error was ''\n")) << text;
  EXPECT_EQ(0x0A00u, composite) << "condition 0, the handle check's operation code 10";
}

TEST_F(Explain, TextIsCutAtTheCallersLength) {
  uint32_t composite = 0;
  EXPECT_EQ("*DQERR [2", explain(0xFFFF, 0xFFFF, 2012, &composite, 10));
  // Without a composite output nothing is written: the result is the length already there.
  char text[32] = "kept";
  EXPECT_EQ(4, dqExplainStatus(0xFFFF, 0xFFFF, 2012, 0, sizeof text, text, nullptr));
  EXPECT_STREQ("kept", text);
}

class ExplainOpen : public DataQueryTest {
 protected:
  void SetUp() override {
    DataQueryTest::SetUp();
    reg_ = registerFile(standardFile());
    source_ = open(reg_, "IMG");
  }
  uint16_t reg_ = 0;
  uint16_t source_ = 0;
};

TEST_F(ExplainOpen, ADataSourcesStatusIsExplainedByTheHostsMessage) {
  script(wire::kWireFindTVNSet, DbReply().condition(888).secondary(41));
  int32_t hits = 0;
  EXPECT_EQ(2008u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "", &hits));
  script(wire::kWireGetDBMsg,
         DbReply().condition(888).secondary(41).data(le16(11) + "NO SUCH KEY"));
  uint32_t composite = 0;
  const std::string text = explain(reg_, source_, 2008, &composite);
  // The database line is the last one and has no line end.
  EXPECT_EQ("\n*DBERR [888,41]* NO SUCH KEY", text.substr(text.find('\n'))) << text;
  EXPECT_EQ((41u << 16) | (10u << 8) | 1u, composite);
  // The message request carried the data source's status area.
  const std::string request = lastRequestOf(wire::kWireGetDBMsg);
  ASSERT_EQ(42u, request.size());
  EXPECT_EQ(888, loadLe16(reinterpret_cast<const uint8_t*>(request.data())));
}

TEST_F(ExplainOpen, AFailingMessageRequestIsShownInTheText) {
  script(wire::kWireFindTVNSet, DbReply().condition(-52));
  int32_t hits = 0;
  EXPECT_EQ(2008u, dqQueryViaIndex(reg_, source_, "CUSTOMERS", "NAME", "SMITH", "", &hits));
  fx::Reply broken = fx::Reply::status(0);
  broken.fault = fx::Fault::kCloseInsteadOfReply;
  script(wire::kWireGetDBMsg, broken);
  uint32_t composite = 0;
  const std::string text = explain(reg_, source_, 2008, &composite);
  EXPECT_NE(std::string::npos,
            text.find("\n*DBERR [65484,0]* API ERROR, unable to get DB error message.\n*DQERR ["))
      << text;
  EXPECT_EQ((65484u << 16) | (10u << 8), composite);
}

}  // namespace
}  // namespace razud::dataquery::test
