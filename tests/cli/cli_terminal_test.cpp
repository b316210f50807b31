// Questions on the terminal: razud runs on a pseudo-terminal, the test types the answers. What
// is typed for a password must not come back as output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "cli_runner.h"
#include "platform/testing/child_process.h"
#include "platform/testing/test_system.h"

namespace razud::cli::test {
namespace {

// razud on a pseudo-terminal of its own.
class TerminalSession {
 public:
  // Without a pseudo-terminal the constructor returns early and started() stays false, which is
  // why each test asserts it before it waits for a prompt.
  explicit TerminalSession(std::vector<std::string> arguments) {
    if (!terminal_.ok()) return;
    arguments.insert(arguments.begin(), RAZUD_CLI);
    razud::testing::ChildSetup setup;
    setup.terminal = &terminal_;
    setup.streamsOnTerminal = true;
    started_ = child_.run(arguments, setup);
  }

  bool started() const { return started_; }

  // Reads until text has appeared times times (true), or the time is up or the program ended
  // (false).
  bool waitFor(const std::string& text, size_t times = 1, int milliseconds = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The count covers the transcript from its beginning, not from the last wait. To see a
    // question asked again, a test must pass times as 2; with 1 it would match the first prompt at
    // once.
    while (count(text) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // The final read may have brought the text along with the end of the program, so the count
      // is taken once more before giving up.
      if (!readSome(50)) return count(text) >= times;
    }
    return true;
  }

  // The text is sent as keystrokes, so an answer needs its own "\n". Wait for the prompt first:
  // before a password question the terminal may still echo, and the typed word would land in the
  // transcript.
  void type(const std::string& text) { terminal_.write(text); }

  // Reads everything up to the end of the program and returns its exit status.
  int finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reading goes on until the terminal closes, since a program that writes to a terminal nobody
    // reads can block before it ends. It also completes the transcript for the checks that follow.
    while (std::chrono::steady_clock::now() < deadline && readSome(50)) {
    }
    return child_.wait().shellStatus();
  }

  const std::string& transcript() const { return transcript_; }

 private:
  size_t count(const std::string& text) const {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count separately.
    for (size_t at = transcript_.find(text); at != std::string::npos; at = transcript_.find(text, at + 1)) ++n;
    return n;
  }

  // False once the terminal is closed (the program ended).
  bool readSome(int milliseconds) {
    bool ended = false;
    transcript_ += razud::testing::readAvailable(terminal_.master(), milliseconds, &ended);
    return !ended;
  }

  // The terminal outlives the program on it: the child is killed and waited for first.
  razud::testing::PseudoTerminal terminal_;
  razud::testing::Child child_;
  bool started_ = false;
  std::string transcript_;
};

class CliTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 20;
    // The host demands a logon and knows one user, so razud has to ask for a user as well as for
    // the database password.
    options.configLines = {"RequireLogon=1"};
    options.users = {"CAROL=tiger-lily"};
    host_ = new HostFixture(options);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static HostFixture* host_;
};
HostFixture* CliTerminal::host_ = nullptr;

TEST_F(CliTerminal, LogonAndDatabasePasswordAreAskedWithoutEcho) {
  // Neither a user nor a password file is given, so all three questions must come, the logon ahead
  // of the database password.
  TerminalSession session({"sets", "SALES", "--host", host_->endpoint()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("User name: ")) << session.transcript();
  session.type("CAROL\n");
  ASSERT_TRUE(session.waitFor("Password for CAROL: ")) << session.transcript();
  session.type("tiger-lily\n");
  ASSERT_TRUE(session.waitFor("Password for database SALES: ")) << session.transcript();
  session.type("CLERK\n");
  EXPECT_EQ(session.finish(), 0) << session.transcript();
  const std::string& t = session.transcript();
  EXPECT_NE(t.find("CUSTOMERS  M     manual master     yes"), std::string::npos) << t;
  // The echoed name shows that typed text does reach the transcript; only then does the absence of
  // both passwords below prove that echo was off for them.
  EXPECT_NE(t.find("CAROL"), std::string::npos) << "the user name is echoed";
  EXPECT_EQ(t.find("tiger-lily"), std::string::npos) << t;
  EXPECT_EQ(t.find("CLERK"), std::string::npos) << t;
}

TEST_F(CliTerminal, ARefusedLogonIsAskedAgain) {
  TerminalSession session({"connect", host_->endpoint(), "--user", "CAROL"});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Password for CAROL: ")) << session.transcript();
  session.type("wrong-one\n");
  ASSERT_TRUE(session.waitFor("did not accept the user name or password; try again.")) << session.transcript();
  // The second prompt is awaited by its count, as the first one is still in the transcript. Typing
  // earlier could send the password before echo is off again.
  ASSERT_TRUE(session.waitFor("Password for CAROL: ", 2)) << session.transcript();
  session.type("tiger-lily\n");
  EXPECT_EQ(session.finish(), 0) << session.transcript();
  EXPECT_NE(session.transcript().find("razud-host keyword index"), std::string::npos)
      << session.transcript();
  EXPECT_EQ(session.transcript().find("tiger-lily"), std::string::npos);
  // A refused password must stay hidden just like the accepted one.
  EXPECT_EQ(session.transcript().find("wrong-one"), std::string::npos);
}

// razud search-form: the query-language library's form on the terminal, filled by typing.
class CliSearchForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.orders = 20;
    host_ = new HostFixture(options);
    ini_ = host_->dataSourceFile();
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // The project file comes from the sample's data folder and the connection from the data source
  // file. The tests give the name once as customers and once as CUSTOMERS, and both must open the
  // same form.
  static std::vector<std::string> form(const std::string& name) {
    return {"search-form", "SALES", host_->folder() + "/data/SALES.QLP", name, "--ini", ini_};
  }
  // The hits of a keyword search through razud search.
  static long hits(const std::string& set, const std::string& index, const std::string& words) {
    RunResult r = host_->run({"search", "SALES", set, index, words, "--format", "csv"});
    std::smatch m;
    // With CSV the count line goes to standard error, so that is where the number is looked for.
    // The result is -1 if the search failed or no count was found, which no test can mistake for a
    // number of hits.
    if (r.status != 0 || !std::regex_search(r.err, m, std::regex("([0-9]+) hits?"))) return -1;
    return std::stol(m[1]);
  }
  static HostFixture* host_;
  static std::string ini_;
};
HostFixture* CliSearchForm::host_ = nullptr;
std::string CliSearchForm::ini_;

TEST_F(CliSearchForm, TheFormIsFilledOnTheTerminalAndTheSearchCounted) {
  const long smiths = hits("CUSTOMERS", "NAME", "SMITH");
  // More than two hits are needed so that position 2, typed below, lies within the result.
  ASSERT_GT(smiths, 2);
  TerminalSession session(form("customers"));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("[Find customers]")) << session.transcript();
  ASSERT_TRUE(session.waitFor("Customer name []: ")) << session.transcript();
  session.type("SMITH\n");
  ASSERT_TRUE(session.waitFor("City []: ")) << session.transcript();
  // An empty answer keeps the value shown in brackets, here none, so the search is by name only.
  session.type("\n");
  ASSERT_TRUE(session.waitFor("Position [0]: ")) << session.transcript();
  // A position that is not a number is refused at once, and only this question is repeated.
  session.type("two\n");
  ASSERT_TRUE(session.waitFor("A position is a number.")) << session.transcript();
  ASSERT_TRUE(session.waitFor("Position [0]: ", 2)) << session.transcript();
  session.type("2\n");
  EXPECT_EQ(session.finish(), 0) << session.transcript();
  // The result line holds the count and the chosen position. The terminal turns the newline into
  // "\r\n" on output.
  EXPECT_NE(session.transcript().find(std::to_string(smiths) + " 2\r\n"), std::string::npos)
      << session.transcript();
}

TEST_F(CliSearchForm, ARefusedFieldIsAskedAgainAndTheEndOfInputCancels) {
  TerminalSession session(form("CUSTOMERS"));
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("Customer name []: ")) << session.transcript();
  session.type("\n");
  ASSERT_TRUE(session.waitFor("City []: ")) << session.transcript();
  // The two words are accepted for now: the refusal comes only after the last question, and then
  // the form starts again from its first field.
  session.type("NEW YORK\n");
  ASSERT_TRUE(session.waitFor("Position [0]: ")) << session.transcript();
  session.type("\n");
  ASSERT_TRUE(session.waitFor("City takes one word.")) << session.transcript();
  ASSERT_TRUE(session.waitFor("Customer name []: ", 2)) << session.transcript();
  session.type("\n");
  // The refused value is offered as the default, so the user can see what to correct.
  ASSERT_TRUE(session.waitFor("City [NEW YORK]: ")) << session.transcript();
  // Control-D means end of input only when nothing has been typed on the line, which is the case
  // right after a prompt.
  session.type("\x04");  // end of input
  EXPECT_EQ(session.finish(), 1) << session.transcript();
  EXPECT_NE(session.transcript().find("4100"), std::string::npos) << session.transcript();
}

TEST_F(CliSearchForm, AProjectThatCannotBeReadIsReported) {
  // Without a terminal the command stops with a message about that; the same arguments on a
  // terminal below get as far as the project file and report it instead.
  RunResult r = runRazud({"search-form", "SALES", host_->folder() + "/none.qlp", "F", "--ini", ini_});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err << " (no terminal to show it on)";
  TerminalSession session({"search-form", "SALES", host_->folder() + "/none.qlp", "F", "--ini", ini_});
  ASSERT_TRUE(session.started());
  EXPECT_EQ(session.finish(), 1) << session.transcript();
  EXPECT_NE(session.transcript().find("4002"), std::string::npos) << session.transcript();
  // A quote would end the name inside the search context's option string.
  r = runRazud({"search-form", "SALES", host_->folder() + "/it's.qlp", "F", "--ini", ini_});
  EXPECT_EQ(2, r.status) << r.err;
}

}  // namespace
}  // namespace razud::cli::test

namespace razud::cli::test {
namespace {

// razud spy's text form on the terminal writes section Debug of the file --config names.
TEST(CliSpy, TheTerminalFormSavesSectionDebugOfTheSettingsFile) {
  // The process number keeps test runs at the same time from sharing a folder.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("razud_spy_" + std::to_string(razud::testing::currentProcessId()));
  std::filesystem::create_directories(dir);
  std::string ini = (dir / "RAZUD32.INI").string();
  // The file starts with a single setting in section Debug, turned off, so the values found
  // afterwards must come from the save. The unnamed stream is closed before razud starts.
  std::ofstream(ini) << "[General]\nDisplayErrors=0\n[Debug]\nqeselect=0\n";
  {
    TerminalSession session({"spy", "--terminal", "--config", ini});
    ASSERT_TRUE(session.started());
    // The newline in front makes sure that this is the prompt at the start of a line and not a >
    // somewhere in the text.
    ASSERT_TRUE(session.waitFor("\n> ")) << session.transcript();
    session.type("qe\n");
    ASSERT_TRUE(session.waitFor("<QE>")) << session.transcript();
    session.type("a\n");
    ASSERT_TRUE(session.waitFor("[x] qeselect")) << session.transcript();
    // The last two commands are sent without a wait between them: the terminal keeps the typed
    // lines until the program reads them.
    session.type("s\n");
    session.type("x\n");
    EXPECT_EQ(session.finish(), 0) << session.transcript();
    EXPECT_NE(session.transcript().find("spy settings of " + ini), std::string::npos)
        << session.transcript();
  }
  std::ifstream in(ini);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The value was 0 in the file and was switched on in the session.
  EXPECT_NE(text.find("qeselect=1\n"), std::string::npos) << text;
  // This setting and FileMode were not in the file before, so saving also writes settings that
  // were left alone, with their value 0.
  EXPECT_NE(text.find("ra_OpenDB=0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("FileMode=0\n"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace razud::cli::test
