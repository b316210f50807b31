// SHOW and the query-language library binding, with stand-in libraries built by the tests
// (tests/search/ql_standins) named through [QL] Library= of a test settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/lifecycle.h"
#include "core/shared_area.h"
#include "platform/dynamic_library.h"
#include "razud32/search.h"
#include "search/query_library.h"
#include "tests/search/fake_data_query.h"
#include "tests/support/scratch.h"

namespace razud::search::test {
namespace {

namespace fx = ::razud::testing;

// The log of a stand-in library, read through the library's own StandinLog.
class StandinLog {
 public:
  explicit StandinLog(const char* path) : module_(platform::loadLibrary(path)) {
    if (module_ == nullptr) return;
    read_ = reinterpret_cast<Read>(platform::librarySymbol(module_, "StandinLog"));
    clear_ = reinterpret_cast<Clear>(platform::librarySymbol(module_, "StandinClear"));
    if (clear_ != nullptr) clear_();
  }
  ~StandinLog() { platform::freeLibrary(module_); }
  bool loaded() const { return read_ != nullptr && clear_ != nullptr; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string text = read_();
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      out.push_back(text.substr(at, end - at));
    clear_();
    return out;
  }

 private:
  using Read = const char*(RAZUD_CALL*)();
  using Clear = void(RAZUD_CALL*)();
  platform::LibraryHandle module_;
  Read read_ = nullptr;
  Clear clear_ = nullptr;
};

using Lines = std::vector<std::string>;

class Show : public ::testing::Test {
 protected:
  void TearDown() override {
    dqsUnregister(0, "UNREGALL");
    dqs_QL_Terminate();
  }
  // Settings naming library; the binding already made (if any) is dropped first.
  void useLibrary(const std::string& library) {
    dqs_QL_Terminate();
    settings(library);
  }
  // The settings file in force names library (the previous one is dropped first: dropping it
  // restores the default settings).
  void settings(const std::string& library) {
    settings_.reset();
    settings_ = std::make_unique<fx::KernelSettings>("[QL]\nLibrary=" + library + "\n");
  }
  uint16_t context(const std::string& options) {
    uint16_t handle = 0xFFFF;
    EXPECT_EQ(0u, dqsRegister("SALES", options.c_str(), &handle));
    return handle;
  }
  RzStatus show(uint16_t handle, const char* command, const char* options, uint16_t length = 32) {
    std::memset(result_, '#', sizeof result_);
    return dqsCommand(handle, command, options, length, result_);
  }
  static bool libraryLoaded() {
    return queryLibrary().bound && core::sharedArea().queryLibraryLoaded != 0;
  }

  FakeDataQuery dq_;
  std::unique_ptr<fx::KernelSettings> settings_;
  char result_[64];
};

TEST_F(Show, OpensTheProjectOnceThenShowsTheFormWithTheOptionsGiven) {
  useLibrary(RAZUD_QL_RECORDING);
  StandinLog log(RAZUD_QL_RECORDING);
  ASSERT_TRUE(log.loaded());
  const uint16_t handle = context("PROJECT=SalesProject");
  ASSERT_EQ(0u, show(handle, "show CustForm", "RESET AUTOSEARCH ASSIGN='CITY=OSLO' POSITION=4"));
  EXPECT_STREQ("12 5", result_);
  EXPECT_EQ((Lines{"QLRegister()", "QLOpenProject(SalesProject,0,5,7) -> 100",
                   "QLDisplayForm(100,no window,CustForm,1,1,CITY=OSLO,4)"}),
            log.lines());
  EXPECT_TRUE(libraryLoaded());
  // The project stays open: the next SHOW displays at once.
  ASSERT_EQ(0u, show(handle, "SHOW OrderForm", "p=0"));
  EXPECT_STREQ("12 1", result_);
  EXPECT_EQ((Lines{"QLDisplayForm(100,no window,OrderForm,0,0,(null),0)"}), log.lines());
  // At most result length bytes, terminated; nothing at all for a length of 0.
  ASSERT_EQ(0u, show(handle, "SHOW F", "AU", 3));
  EXPECT_EQ(std::string("12\0#", 4), std::string(result_, 4));
  ASSERT_EQ(0u, show(handle, "SHOW F", "AU", 0));
  EXPECT_EQ('#', result_[0]);
  log.lines();
  // Ending the context ends its project with the library.
  dq_.calls.clear();
  ASSERT_EQ(0u, dqsUnregister(handle, nullptr));
  EXPECT_EQ((Lines{"QLCloseProject(100)", "QLUnregister()"}), log.lines());
  EXPECT_EQ((Lines{"dqCloseDataSource(5,7,(null))", "dqUnregister(5,(null))"}), dq_.calls);
}

TEST_F(Show, RefusalsBeforeTheLibraryIsLoaded) {
  useLibrary(RAZUD_QL_RECORDING);
  const uint16_t withProject = context("PROJECT=P");
  const uint16_t without = context("");
  struct Case {
    uint16_t context;
    const char* command;
    const char* options;
    RzStatus code;
  };
  const Case cases[] = {
      {withProject, "SHOW F", nullptr, 11},    // SHOW needs an option
      {withProject, "SHOW F", "", 11},
      {withProject, "SHOW F", " , ", 11},
      {withProject, "SHOW F", "NOSUCH", 11},
      {withProject, "SHOW F", "POSITION", 11},  // without its value
      {withProject, "SHOW F", "A=1", 11},       // ASSIGN and AUTOSEARCH need two letters
      {without, "SHOW F", nullptr, 11},         // options come first
      {without, "SHOW F", "RESET", 3008},
      {without, "SHOW", "RESET", 3008},         // then the project
      {withProject, "SHOW", "RESET", 3006},     // then the token count
      {withProject, "SHOW F G", "RESET", 3006},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, show(c.context, c.command, c.options)) << c.command << " / " << (c.options ? c.options : "(null)");
    EXPECT_EQ('#', result_[0]);
  }
  EXPECT_FALSE(libraryLoaded());
}

TEST_F(Show, ALibraryThatDoesNotLoadGives54AndALaterShowTriesAgain) {
  const uint16_t handle = context("PROJECT=P");
  fx::ScratchDir dir;
  for (const std::string& library :
       {dir.file("no-such-library.so"), dir.write("not-a-library.so", "plain text\n")}) {
    useLibrary(library);
    EXPECT_EQ(54u, show(handle, "SHOW F", "RESET")) << library;
    EXPECT_FALSE(libraryLoaded());
  }
  // The context did not register with the library: ending it calls none of it, and a later
  // SHOW, with the library now there, registers it.
  useLibrary(RAZUD_QL_RECORDING);
  StandinLog log(RAZUD_QL_RECORDING);
  ASSERT_EQ(0u, show(handle, "SHOW F", "RESET"));
  EXPECT_EQ((Lines{"QLRegister()", "QLOpenProject(P,0,5,7) -> 100",
                   "QLDisplayForm(100,no window,F,1,0,(null),0)"}),
            log.lines());
}

TEST_F(Show, ALibraryWithoutAnEntryPointGives55AndIsFreed) {
  useLibrary(RAZUD_QL_WITHOUT_UNREGISTER);
  StandinLog log(RAZUD_QL_WITHOUT_UNREGISTER);
  ASSERT_TRUE(log.loaded());
  const uint16_t handle = context("PROJECT=P");
  EXPECT_EQ(55u, show(handle, "SHOW F", "RESET"));
  EXPECT_FALSE(libraryLoaded());
  EXPECT_EQ(nullptr, queryLibrary().module);
  EXPECT_EQ(nullptr, queryLibrary().displayForm);
  EXPECT_EQ(Lines{}, log.lines()) << "nothing of a library that failed to bind is called";
  EXPECT_EQ(55u, show(handle, "SHOW F", "RESET")) << "tried again";
  ASSERT_EQ(0u, dqsUnregister(handle, nullptr));
  EXPECT_EQ(Lines{}, log.lines());
}

TEST_F(Show, ALibraryResultOtherThanZeroOrOneIsReportedAs4000PlusIt) {
  useLibrary(RAZUD_QL_RESULT_17);
  const uint16_t handle = context("PROJECT=P");
  EXPECT_EQ(4017u, show(handle, "SHOW F", "RESET"));
  EXPECT_EQ('#', result_[0]) << "no count or position after a failed form";
  // A project that fails to open: the context has registered with the library all the same,
  // so ending it closes the project and unregisters.
  useLibrary(RAZUD_QL_RECORDING);
  StandinLog log(RAZUD_QL_RECORDING);
  const uint16_t failing = context("PROJECT=OPEN-FAILS");
  EXPECT_EQ(4003u, show(failing, "SHOW F", "RESET"));
  EXPECT_EQ((Lines{"QLRegister()", "QLOpenProject(OPEN-FAILS,0,5,7) -> 100"}), log.lines());
  ASSERT_EQ(0u, dqsUnregister(failing, nullptr));
  EXPECT_EQ((Lines{"QLCloseProject(100)", "QLUnregister()"}), log.lines());
}

TEST_F(Show, TwoContextsShareOneBindingAndEachOpensItsProject) {
  useLibrary(RAZUD_QL_RECORDING);
  StandinLog log(RAZUD_QL_RECORDING);
  const uint16_t a = context("PROJECT=PA");
  const uint16_t b = context("PROJECT=PB");
  ASSERT_EQ(0u, show(a, "SHOW F", "RESET"));
  const void* module = queryLibrary().module;
  // The binding is kept for the process: settings naming another library change nothing.
  settings("/no/such/library.so");
  ASSERT_EQ(0u, show(b, "SHOW G", "RESET"));
  EXPECT_EQ(module, queryLibrary().module);
  EXPECT_EQ((Lines{"QLRegister()", "QLOpenProject(PA,0,5,7) -> 100",
                   "QLDisplayForm(100,no window,F,1,0,(null),0)", "QLRegister()",
                   "QLOpenProject(PB,0,5,7) -> 101", "QLDisplayForm(101,no window,G,1,0,(null),0)"}),
            log.lines());
}

TEST_F(Show, UnregisterAllEndsTheProjectsOfTheContextsThatShowedAForm) {
  useLibrary(RAZUD_QL_RECORDING);
  StandinLog log(RAZUD_QL_RECORDING);
  const uint16_t a = context("PROJECT=PA");
  context("PROJECT=PB");  // never shows a form
  const uint16_t c = context("PROJECT=PC");
  ASSERT_EQ(0u, show(a, "SHOW F", "RESET"));
  ASSERT_EQ(0u, show(c, "SHOW F", "RESET"));
  log.lines();
  dq_.calls.clear();
  ASSERT_EQ(0u, dqsUnregister(0, "UNREGALL"));
  EXPECT_EQ((Lines{"QLCloseProject(100)", "QLUnregister()", "QLCloseProject(101)",
                   "QLUnregister()"}),
            log.lines());
  EXPECT_EQ(6u, dq_.calls.size()) << "every context's data source and registration closed";
  EXPECT_TRUE(libraryLoaded()) << "the library stays until the kernel shuts down";
}

TEST_F(Show, KernelShutdownEndsTheContextsThenFreesTheLibrary) {
  useLibrary(RAZUD_QL_RECORDING);
  StandinLog log(RAZUD_QL_RECORDING);
  const uint16_t a = context("PROJECT=PA");
  ASSERT_EQ(0u, show(a, "SHOW F", "RESET"));
  log.lines();
  core::runKernelCleanupStage(core::CleanupStage::kSearch);
  EXPECT_EQ((Lines{"QLCloseProject(100)", "QLUnregister()"}), log.lines());
  char out[4];
  EXPECT_EQ(3002u, dqsCommand(a, "SHOW F", "RESET", 4, out));
  EXPECT_TRUE(libraryLoaded());
  core::runKernelCleanupStage(core::CleanupStage::kQueryLibrary);
  EXPECT_FALSE(libraryLoaded());
}

TEST(QueryLibraryName, TheDefaultNameStandsForTheProjectsLibrary) {
#if defined(_WIN32)
  EXPECT_EQ("RODUV.DLL", platform::defaultQueryLibraryFile());
#else
  const std::string file = platform::defaultQueryLibraryFile();
  EXPECT_TRUE(file == "libroduv.so" ||
              (file.size() > 12 && file.compare(file.size() - 12, 12, "/libroduv.so") == 0))
      << file;
#endif
}

}  // namespace
}  // namespace razud::search::test
