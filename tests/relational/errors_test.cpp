// Error texts from their three sources (kernel messages, the relational message file, the
// server), the decimal form of a status field, and the circuit id.
#include "tests/relational/relational_fixture.h"

namespace razud::relational::test {
namespace {

// Checks how qeerror turns the code in a status block into text. Codes of the 17000 range take the
// kernel message numbered code minus 17000; others are looked up in the message file, and the
// server is asked when the file lacks the code and the status names a connection. Tests that need
// texts call useSettings first, then set the code and call qeerror with text_. The last two tests
// cover ConvertQEStatus and the circuit id, and need no settings.
class ErrorText : public RelationalTest {
 protected:
  void useSettings(const std::string& messageFile) {
    // The message file is written first because the settings carry its path in QEGlobal.
    std::string file = dir_.write("QEMSG.INI", messageFile);
    settings_ = std::make_unique<fx::KernelSettings>(
        "[Messages]\n1=Network trouble.\n11=The option string was not accepted.\n"
        "[Quennetics]\nQEGlobal=" + file + "\n");
  }
  // Kept as a member so that the settings outlive useSettings and last for the test.
  std::unique_ptr<fx::KernelSettings> settings_;
  // qeerror is given no size, so the caller's buffer must hold the 255 characters and NUL it may
  // write.
  char text_[256];
};

TEST_F(ErrorText, KernelCodeGivesTheKernelMessageAndClearsTheCode) {
  useSettings("");
  std::memset(&status_, 0, sizeof status_);
  status_.code = 17011;
  // Compares addresses: the return value is the caller's own buffer.
  EXPECT_EQ(text_, qeerror(&status_, "", text_));
  const std::string expected = "*QE API [11]* The option string was not accepted.\n";
  EXPECT_EQ(expected, text_);
  EXPECT_EQ(0, status_.code);
  // For a kernel message the length includes the NUL; for message file texts it does not.
  EXPECT_EQ(static_cast<int32_t>(expected.size() + 1), status_.dataLength);
  EXPECT_EQ(0u, requestCount());
}

TEST_F(ErrorText, PendingServerMessageAddsItsLines) {
  useSettings("");
  connect();  // the last link used is a TCP link: its socket error is the server message
  std::memset(&status_, 0, sizeof status_);
  status_.code = 17001;
  qeerror(&status_, "", text_);
  std::string text = text_;
  // Only the start is compared, as the socket error that follows can vary.
  EXPECT_EQ(0u, text.find("*QE API [1]* Network trouble.\n*QE API * WinSock Error ")) << text;
  EXPECT_EQ('\n', text.back());
}

TEST_F(ErrorText, MessageFileTextNeedsNoExchange) {
  // The number may follow QEMSG after an underscore or a hyphen, so -5 is found under two hyphens.
  useSettings("[Message QEMSG_4711]\nText=Table is locked.\n[Message QEMSG-0]\nText=All is well.\n"
              "[Message QEMSG--5]\nText=Minus five.\n");
  struct Case {
    int32_t code;
    const char* text;
  };
  for (Case c : {Case{4711, "Table is locked."}, Case{0, "All is well."}, Case{-5, "Minus five."}}) {
    std::memset(&status_, 0, sizeof status_);
    status_.code = c.code;
    qeerror(&status_, "", text_);
    EXPECT_STREQ(c.text, text_);
    EXPECT_EQ(0, status_.code);
    EXPECT_EQ(static_cast<int32_t>(std::strlen(c.text)), status_.dataLength);
  }
  EXPECT_EQ(0u, requestCount());
}

TEST_F(ErrorText, UnknownCodeWithoutAConnectionSaysSo) {
  useSettings("[Message QEMSG_1]\nText=x\n");
  // Zeroing leaves connection 0, which is no valid handle; the original code survives only in the
  // text, as status_.code becomes 17302.
  std::memset(&status_, 0, sizeof status_);
  status_.code = 4711;
  qeerror(&status_, "", text_);
  EXPECT_STREQ("Not connected and QE error 4711 not found locally.", text_);
  EXPECT_EQ(17302, status_.code);
  EXPECT_EQ(static_cast<int32_t>(std::strlen(text_)), status_.dataLength);
}

TEST_F(ErrorText, ServerTextIsBoundedToTheBufferAndTerminated) {
  useSettings("");
  int32_t c = connect();
  std::memset(&status_, 0, sizeof status_);
  status_.code = 4711;
  status_.connection = c;
  script(QeReply().code(4711).data("Locked by another user."));
  qeerror(&status_, "", text_);
  EXPECT_STREQ("Locked by another user.", text_);
  // Unlike the local sources, a server text leaves the code set, so the next calls can reuse
  // status_ as it stands.
  EXPECT_EQ(4711, status_.code);
  EXPECT_EQ(c, status_.connection);

  // 300 bytes without a NUL: 255 of them and a terminator.
  std::memset(text_, 'z', sizeof text_);
  std::vector<char> guard(64, 'g');
  script(QeReply().code(4711).data(std::string(300, 'L')));
  qeerror(&status_, "", text_);
  EXPECT_EQ(std::string(255, 'L'), std::string(text_));

  // An exchange that fails leaves the text as it was.
  std::memcpy(text_, "before", 7);
  fx::Reply drop;
  drop.fault = fx::Fault::kCloseInsteadOfReply;
  script(drop);
  qeerror(&status_, "", text_);
  EXPECT_STREQ("before", text_);
  EXPECT_GT(status_.code, 17000);
}

TEST_F(RelationalTest, ConvertQEStatusWritesOneElementAsDecimal) {
  int32_t fields[23] = {};
  fields[3] = -12;
  char text[16] = {};
  EXPECT_EQ(0u, ConvertQEStatus(fields, 3, text, nullptr));
  EXPECT_STREQ("-12", text);
  EXPECT_EQ(-12, fields[3]);
  fields[0] = 17302;
  EXPECT_EQ(0u, ConvertQEStatus(fields, 0, text, nullptr));
  EXPECT_STREQ("17302", text);

  ReadOnlyPage page;
  std::strcpy(text, "same");
  // The status is refused when it cannot be written, even though it is passed as const and was
  // left unchanged above.
  EXPECT_EQ(43u, ConvertQEStatus(static_cast<const int32_t*>(page.get()), 0, text, nullptr));
  EXPECT_EQ(43u, ConvertQEStatus(nullptr, 0, text, nullptr));
  EXPECT_STREQ("same", text);
}

TEST_F(RelationalTest, CircuitIdIsTheLinkIndexAndAZeroWord) {
  // Occupy links 0 and 1 so that the connection gets link 2.
  int32_t handle = -1;
  qeconnect(dq_.c_str(), "S=alpha", &status_, "", "", &handle);
  qeconnect(dq_.c_str(), "S=alpha", &status_, "", "", &handle);
  int32_t c = connect();
  uint8_t circuit[4] = {9, 9, 9, 9};
  std::memset(&status_, 0x55, sizeof status_);
  EXPECT_EQ(0u, qe_ExtractCircuitId(c, &status_, reinterpret_cast<RzLink*>(circuit)));
  // The explicit length keeps the zero bytes in the comparison: index 2 low byte first, then the
  // zero word.
  EXPECT_EQ(std::string("\x02\x00\x00\x00", 4), std::string(reinterpret_cast<char*>(circuit), 4));
  EXPECT_EQ(0, status_.code);
  // Only the code is reset here; the detail keeps its old filling.
  EXPECT_EQ(0x55555555, status_.detail);
  EXPECT_EQ(0, core::linkEntry(2)->useCount);
}

}  // namespace
}  // namespace razud::relational::test
