// The search family against a razud-host serving its sample database on a free loopback port:
// each command's result beside what the data query calls give for the same search on a
// registration of their own. Skipped when the host is not built.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "razud32/dataquery.h"
#include "razud32/relational.h"
#include "razud32/search.h"
#include "relational/internal_calls.h"
#include "platform/dynamic_library.h"
#include "search/query_library.h"
#include "platform/testing/child_process.h"
#include "tests/support/connect_helpers.h"
#include "tests/support/scratch.h"
#include "tests/support/wire_fixture.h"

namespace razud::search::test {
namespace {

namespace fx = ::razud::testing;

// Starts a host for each test over a sample database in a scratch directory, so that a search can
// be run both as command text through context_ and as direct calls on reg_ and source_. SetUp
// creates the database, puts the chosen port into DQ.INI, registers, and waits for the host to
// answer before it opens the search context. The two sides hold separate registrations, so a found
// set made on one must also be made on the other before fetched records can be compared. TearDown
// releases both sides and then stops the host.
class SearchOverSampleHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(fx::hostExecutable())) GTEST_SKIP() << "razud-host is not built";
    // This first run creates the sample and has to succeed before the second run below can serve
    // it.
    ASSERT_TRUE(fx::programSucceeded(
        fx::startProgram({fx::hostExecutable(), "--sample", dir_.path(), "--orders", "200"})));
    const uint16_t port = fx::freeLoopbackPort();
    host_ = fx::startProgram(
        {fx::hostExecutable(), "--data", dir_.path(), "--port", std::to_string(port)});
    file_ = dir_.file("DQ.INI");
    std::stringstream text;
    // The reading stream is a temporary that closes at the end of this statement, before the same
    // file is truncated for writing below.
    text << std::ifstream(file_).rdbuf();
    std::string contents = text.str();
    const size_t at = contents.find("Port=7000");
    ASSERT_NE(std::string::npos, at);
    // The text replaced is 9 characters long; a port of 51234 turns Port=7000 into Port=51234.
    // Without the check above, a missing entry would make replace throw.
    contents.replace(at, 9, "Port=" + std::to_string(port));
    std::ofstream(file_, std::ios::trunc) << contents;
    // The new port must be in the file by now, since the registration is given its path.
    ASSERT_EQ(0u, dqRegister(("INI=" + file_).c_str(), &reg_));
    uint32_t rc = 0;
    // Up to 200 tries with 25 ms between them, about 5 seconds in all. Any status but 1 or 30,
    // success included, ends the loop at once, and the assertion after it reports the last one.
    for (int i = 0; i < 200; ++i) {
      rc = dqOpenDataSource(reg_, "SALES", nullptr, &source_);
      if (rc != 1 && rc != 30) break;  // not listening yet
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_EQ(0u, rc) << "open SALES";
    ASSERT_EQ(0u, dqsRegister("SALES", dqOptions().c_str(), &context_));
  }
  // Search contexts go first, then the direct registrations and the links. The host is stopped
  // last, so it is still running while they are closed.
  void TearDown() override {
    dqsUnregister(0, "UNREGALL");
    dqUnregister(0xFFFF, "UNREGALL");
    ::qe_Disconnect();
    fx::closeAllLinks();
    fx::stopProgram(host_);
  }
  std::string dqOptions() const { return "DQOPTIONS='INI=" + file_ + "'"; }

  // A hit-count command: its status and the count from its result buffer.
  std::pair<RzStatus, int32_t> hits(uint16_t context, const std::string& command) {
    // The filler makes an unwritten buffer show up as 0xEEEEEEEE, which cannot be mistaken for a
    // count of 0.
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    RzStatus rc = dqsCommand(context, command.c_str(), nullptr, sizeof out, out);
    // The count is stored low byte first: 2C 01 00 00 gives 300.
    return {rc, int32_t(uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
                        uint32_t(out[3]) << 24)};
  }
  std::pair<RzStatus, int32_t> query(uint16_t source, const char* table, const char* column,
                                     const char* value, const char* options) {
    int32_t n = 0;
    RzStatus rc = dqQueryViaIndex(reg_, source, table, column, value, options, &n);
    return {rc, n};
  }

  fx::ScratchDir dir_;
  std::string file_;
  // TearDown runs even after a skip or a failed assertion in SetUp, so these need defined values
  // before SetUp assigns them.
  pid_t host_ = -1;
  uint16_t reg_ = 0xFFFF, source_ = 0xFFFF, context_ = 0xFFFF;
};

TEST_F(SearchOverSampleHost, HitCountsAreThoseOfTheSameIndexQueries) {
  struct Case {
    const char* command;
    const char* table;
    const char* column;
    const char* value;
    const char* options;
  };
  // The commands write some names in small letters where the direct calls use capitals, so equal
  // counts also show that case does not matter there.
  const Case cases[] = {
      {"MULTIPLE FIND IN customers WHERE city = OSLO", "CUSTOMERS", "CITY", "OSLO;", ""},
      {"MULTIPLE FIND IN products WHERE description = 'steel OR brass'", "PRODUCTS",
       "DESCRIPTION", "steel OR brass;", ""},
      {"COMPRESS INDEX OF customers name", "CUSTOMERS", "NAME", ";", "MODE=30"},
      {"MULTIFIND city IN customers", "CUSTOMERS", "CITY", "& ", "MODE=1"},
  };
  for (const Case& c : cases) {
    const auto expected = query(source_, c.table, c.column, c.value, c.options);
    EXPECT_EQ(expected, hits(context_, c.command)) << c.command;
  }
  // Equal results alone would also pass if both sides found nothing.
  EXPECT_GT(hits(context_, cases[0].command).second, 0) << "the sample has customers in Oslo";
}

TEST_F(SearchOverSampleHost, FetchedRecordsAndKeysAreThoseOfTheSameFetches) {
  const auto found = hits(context_, "MULTIPLE FIND IN CUSTOMERS WHERE CITY = OSLO");
  ASSERT_EQ(0u, found.first);
  ASSERT_GE(found.second, 3);
  // Besides comparing the counts, this makes the found set on reg_ that the direct fetches below
  // read from.
  ASSERT_EQ(found, query(source_, "CUSTOMERS", "CITY", "OSLO;", ""));
  std::vector<char> direct(65536);
  for (int position = 1; position <= 3; ++position) {
    char record[64];
    std::memset(record, '#', sizeof record);
    const std::string command =
        "FETCH 'custno,city' FROM customers AT POSITION " + std::to_string(position);
    ASSERT_EQ(0u, dqsCommand(context_, command.c_str(), nullptr, sizeof record, record));
    std::fill(direct.begin(), direct.end(), '\0');
    int32_t count = 1;
    // POSITION counts from 1 and OFFSET from 0, so position 3 is compared with OFFSET=2.
    const std::string options = "ASCIIC RESET OFFSET=" + std::to_string(position - 1);
    ASSERT_EQ(0u, dqFetchViaIndex(reg_, source_, "CUSTOMERS", "CUSTNO,CITY", options.c_str(),
                                  &count, direct.data(), nullptr));
    ASSERT_EQ(1, count);
    EXPECT_STREQ(direct.data(), record) << position;
    EXPECT_NE(nullptr, std::strstr(record, "OSLO")) << record;
    // The rest of the 64 bytes must be zeros, with none of the # filler left.
    EXPECT_EQ(std::string(sizeof record - std::strlen(record), '\0'),
              std::string(record + std::strlen(record), sizeof record - std::strlen(record)));
  }

  // Six digits for the number of keys, three keys of 4 bytes, and one guard byte: 19 in all, of
  // which the command is told of 18.
  char keys[6 + 3 * 4 + 1];
  std::memset(keys, '#', sizeof keys);
  ASSERT_EQ(0u, dqsCommand(context_, "FETCH 3 KEYS FROM CUSTOMERS AT POSITION(2)", nullptr,
                           sizeof keys - 1, keys));
  int32_t count = 3;
  // The direct call counts positions from 0, so 1 here matches POSITION(2) in the command.
  ASSERT_EQ(0u, dqFetchKeys(reg_, source_, "CUSTOMERS", nullptr, 1, &count, direct.data()));
  ASSERT_EQ(3, count);
  EXPECT_EQ("000003", std::string(keys, 6));
  EXPECT_EQ(std::string(direct.data(), 12), std::string(keys + 6, 12));
  EXPECT_EQ('#', keys[sizeof keys - 1]) << "nothing beyond the result length";
}

TEST_F(SearchOverSampleHost, TransferSavesTheFoundSetInAHostFileThatDeleteRemoves) {
  const auto found = hits(context_, "MULTIPLE FIND IN CUSTOMERS WHERE CITY = OSLO");
  ASSERT_EQ(0u, found.first);
  char name[64];
  ASSERT_EQ(0u, dqsCommand(context_, "TRANSFER $SI TO HOST FILE", nullptr, sizeof name, name));
  // The host's name ends at its first ";" or blank, as host names do.
  const std::string file(name, std::strcspn(name, "; "));
  const std::string saved = dir_.file("files/" + file);
  ASSERT_TRUE(std::filesystem::exists(saved)) << saved;
  std::ifstream in(saved);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  // The saved file holds one line for each record found.
  EXPECT_EQ(found.second, lines);
  // The file name holds a "." (a separator): quoted, it is one token.
  const std::string remove = "DELETE HOST FILE '" + file + "'";
  ASSERT_EQ(0u, dqsCommand(context_, remove.c_str(), nullptr, 0, name));
  EXPECT_FALSE(std::filesystem::exists(saved));
}

TEST_F(SearchOverSampleHost, AHostRefusalIsExplainedFromTheLastStatus) {
  const auto refused = hits(context_, "MULTIPLE FIND IN CUSTOMERS WHERE NOSUCHITEM = X");
  EXPECT_EQ(2008u, refused.first);
  // The 0xEE filler is gone, so a refused command still writes a count of 0.
  EXPECT_EQ(0, refused.second);
  char text[1024];
  uint32_t composite = 0;
  // The return value is the length of the text, which bounds the string searched below.
  const RzStatus n = dqsExplainStatus(context_, 2008, sizeof text, text, &composite);
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::string::npos, std::string(text, n).find("\n*DBERR [")) << text;
  EXPECT_NE(0u, composite >> 16);
}

TEST_F(SearchOverSampleHost, TheLibraryGetsHandlesOfTheContextsOpenDataSource) {
  fx::KernelSettings settings(std::string("[QL]\nLibrary=") + RAZUD_QL_RECORDING + "\n");
  // A binding is kept for the process once made, so an earlier one has to be dropped before SHOW
  // will load the library named in these settings.
  dqs_QL_Terminate();
  uint16_t context = 0xFFFF;
  ASSERT_EQ(0u, dqsRegister("SALES", (dqOptions() + " PROJECT=P").c_str(), &context));
  char result[32];
  ASSERT_EQ(0u, dqsCommand(context, "SHOW F", "RESET", sizeof result, result));
  EXPECT_STREQ("12 1", result);
  // Loading a library that is already loaded gives the same module, so this log holds the calls
  // SHOW made.
  platform::LibraryHandle library = platform::loadLibrary(RAZUD_QL_RECORDING);
  ASSERT_NE(nullptr, library);
  auto log = reinterpret_cast<const char*(RAZUD_CALL*)()>(platform::librarySymbol(library, "StandinLog"));
  unsigned registration = 0, source = 0;
  ASSERT_EQ(2, std::sscanf(std::strstr(log(), "QLOpenProject("), "QLOpenProject(P,0,%u,%u)",
                           &registration, &source))
      << log();
  // What the library would do with them: data query calls on the context's data source.
  int32_t tables = 0;
  EXPECT_EQ(0u, dqGetTableCount(registration, source, nullptr, &tables));
  EXPECT_EQ(4, tables);
  // Ending the context closes its registration, so the handles that just worked must now be
  // refused with 2002.
  ASSERT_EQ(0u, dqsUnregister(context, nullptr));
  EXPECT_EQ(2002u, dqGetTableCount(registration, source, nullptr, &tables));
  // This gives back the test's own load; the call after it drops the binding that SHOW made.
  platform::freeLibrary(library);
  dqs_QL_Terminate();
}

TEST_F(SearchOverSampleHost, TheRelationalDataSource) {
  uint16_t source = 0xFFFF;
  if (dqOpenDataSource(reg_, "SALESQ", nullptr, &source) != 0)
    GTEST_SKIP() << "razud-host has no relational layer";
  uint16_t context = 0xFFFF;
  ASSERT_EQ(0u, dqsRegister("SALESQ", dqOptions().c_str(), &context));
  const auto found = hits(context, "MULTIPLE FIND IN CUSTOMERS WHERE CITY = OSLO");
  EXPECT_EQ(query(source, "CUSTOMERS", "CITY", "OSLO;", ""), found);
  // Two records are needed because keys 1 and 2 and the record at position 2 are fetched below.
  ASSERT_GE(found.second, 2);
  char keys[64];
  ASSERT_EQ(0u, dqsCommand(context, "FETCH 2 KEYS FROM CUSTOMERS AT POSITION 1", nullptr,
                           sizeof keys, keys));
  std::vector<char> direct(65536);
  int32_t count = 2;
  ASSERT_EQ(0u, dqFetchKeys(reg_, source, "CUSTOMERS", nullptr, 0, &count, direct.data()));
  // Five zeros before a one-digit count make up the six-digit prefix: 2 gives 000002.
  EXPECT_EQ("00000" + std::to_string(count), std::string(keys, 6));
  char record[64];
  ASSERT_EQ(0u, dqsCommand(context, "FETCH 'CUSTNO,CITY' FROM CUSTOMERS AT POSITION 2", nullptr,
                           sizeof record, record));
  EXPECT_NE(nullptr, std::strstr(record, "OSLO")) << record;
}

}  // namespace
}  // namespace razud::search::test
