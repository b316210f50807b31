// What a new user meets: a database without passwords, values checked against their items,
// reads that need a master, texts in UTF-8 and Latin-1, totals beside CSV and JSON, and the
// wording of refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cli_runner.h"
#include "razud32/razud32.h"
#include "platform/testing/child_process.h"

namespace razud::cli::test {
namespace {

// No PASSWORDS section: everyone opens it with full rights.
constexpr const char kSchema[] =
    "DATABASE OPEN;\n"
    "ITEMS: CODE X6; NAME X20; DAY J2; QTY I;\n"
    "SETS:\n"
    "  PEOPLE MANUAL ENTRIES CODE(KEY), NAME;\n"
    "  VISITS DETAIL ENTRIES CODE(PATH PEOPLE), DAY, QTY;\n"
    "INDEXES: PEOPLE NAME;\n";

class CliUserMeets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SampleHostOptions options;
    options.schema = kSchema;
    host_ = new HostFixture(options);
    // No password file: the database has none.
    for (int i = 1; i <= 30; ++i) {
      std::string code = "P" + std::to_string(100 + i);
      RunResult r = open({"put", "OPEN", "PEOPLE", "CODE=" + code, "NAME=SMITH " + std::to_string(i)});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_EQ(open({"put", "OPEN", "VISITS", "CODE=P101", "DAY=20261221", "QTY=3"}).status, 0);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // razud against the host, without a database password.
  static RunResult open(std::vector<std::string> args) {
    args.insert(args.end(), {"--host", host_->endpoint()});
    return runRazud(args);
  }
  static HostFixture* host_;
};
HostFixture* CliUserMeets::host_ = nullptr;

TEST_F(CliUserMeets, ADatabaseWithoutPasswordsOpensWithoutAsking) {
  RunResult r = open({"sets", "OPEN"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PEOPLE"), std::string::npos) << r.out;
  // The sample still wants its password, and says how to give it.
  RunResult sales = runRazud({"sets", "SALES", "--host", host_->endpoint()});
  EXPECT_NE(sales.status, 0);
}

TEST_F(CliUserMeets, RefusalsSayWhatToDoInstead) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;  // in standard error
  } cases[] = {
      // A value that is not one of the item's type is refused before the search.
      {{"find", "OPEN", "VISITS", "DAY", "notadate"}, 2, "'notadate' is not a value for DAY"},
      {{"find", "OPEN", "VISITS", "NOSUCH", "1"}, 2, "no item 'NOSUCH'"},
      // A detail set is not read by key.
      {{"get", "OPEN", "VISITS", "--key", "P101"}, 2, "VISITS is a detail set: find its entries with 'razud find OPEN VISITS ITEM VALUE'"},
      {{"update", "OPEN", "PEOPLE", "--key", "P101", "--record", "3", "NAME=X"}, 2, "give only one of --key VALUE and --record N"},
      // A master entry needs its key.
      {{"put", "OPEN", "PEOPLE", "NAME=nokey"}, 2, "the key item CODE of PEOPLE needs a value"},
      {{"put", "OPEN", "PEOPLE", "CODE=   ", "NAME=blank"}, 2, "the key item CODE of PEOPLE needs a value"},
      // An unknown option points to the subcommand's help.
      {{"sets", "OPEN", "--bogus"}, 2, "Try 'razud sets --help'."},
      // Long input is cut in the error line.
      {{"get", "OPEN", "PEOPLE", "--key", std::string(70000, 'K')}, 1, "KKK... ("},
      {{"cmd", "--host-command", "FROBNICATE"}, 1, "the host does not know this command"},
  };
  for (const Case& c : cases) {
    RunResult r = open(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args[0] << ": " << r.err.substr(0, 600);
    EXPECT_LT(r.err.size(), 2000u) << c.args[0];
  }
}

TEST_F(CliUserMeets, TextsAreShownAsUtf8WhateverTheyWereStoredAs) {
  // Typed on a UTF-8 terminal, stored as its bytes, shown the same in every format.
  ASSERT_EQ(open({"put", "OPEN", "PEOPLE", "CODE=U1", "NAME=Zo\xc3\xab"}).status, 0);
  // Bytes that are no UTF-8 (a Latin-1 "é") are shown as their Latin-1 characters.
  ASSERT_EQ(open({"put", "OPEN", "PEOPLE", "CODE=L1", "NAME=Ren\xe9"}).status, 0);
  struct Case {
    const char* code;
    const char* format;
    const char* charset;
    std::string shown;
  } cases[] = {
      {"U1", "json", "utf-8", "\"NAME\": \"Zo\xc3\xab\""},
      {"U1", "csv", "utf-8", ",Zo\xc3\xab\n"},
      {"U1", "table", "utf-8", "Zo\xc3\xab\n"},
      {"L1", "json", "utf-8", "\"NAME\": \"Ren\xc3\xa9\""},
      {"L1", "csv", "utf-8", ",Ren\xc3\xa9\n"},
      // A Latin-1 terminal gets the bytes as they are; JSON stays UTF-8.
      {"L1", "table", "latin1", "Ren\xe9\n"},
      {"L1", "json", "latin1", "\"NAME\": \"Ren\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    RunResult r = open({"get", "OPEN", "PEOPLE", "--key", c.code, "--items", "NAME", "--format",
                        c.format, "--charset", c.charset});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.code << " " << c.format << " " << c.charset
                                                      << "\n" << r.out;
  }
  // Tables align on characters, not bytes: "Zoë" takes three of the four places of NAME.
  RunResult t = open({"get", "OPEN", "PEOPLE", "--key", "U1", "--items", "NAME,CODE"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("Zo\xc3\xab   U1"), std::string::npos) << t.out;
  RunResult bad = open({"sets", "OPEN", "--charset", "ebcdic"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown character set 'ebcdic'"), std::string::npos) << bad.err;
}

TEST_F(CliUserMeets, LimitsTotalsAndWhatElseExists) {
  // 0 means all for search as everywhere else, over several pages.
  RunResult all = open({"search", "OPEN", "PEOPLE", "NAME", "SMITH", "--limit", "0", "--format", "csv"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(csvRows(all.out).size(), 31u) << all.out;  // header + 30
  // CSV and JSON keep the total, beside the data.
  EXPECT_EQ(all.err, "(30 hits)\n");
  RunResult some = open({"search", "OPEN", "PEOPLE", "NAME", "SMITH", "--limit", "4", "--format", "json"});
  ASSERT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.err, "(30 hits, first 4 shown)\n");
  // A serial read says when more entries follow, and not when it read them all.
  RunResult first = open({"get", "OPEN", "PEOPLE", "--limit", "30"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("(30 records)\n"), std::string::npos) << first.out;
  RunResult cut = open({"get", "OPEN", "PEOPLE", "--limit", "29"});
  EXPECT_NE(cut.out.find("(29 records; more follow (--limit 0 shows all))\n"), std::string::npos) << cut.out;
  // Commands answer something even when the host has no lines for them, in every format.
  RunResult locks = open({"cmd", "OPEN", "LOCKS;"});
  ASSERT_EQ(locks.status, 0) << locks.err;
  EXPECT_NE(locks.out.find("(the command returned no lines)"), std::string::npos) << locks.out;
  RunResult sets = open({"cmd", "OPEN", "SETS;", "--format", "json"});
  ASSERT_EQ(sets.status, 0) << sets.err;
  EXPECT_EQ(sets.out.rfind("[\n {\"LINE\": ", 0), 0u) << sets.out;
}

TEST_F(CliUserMeets, AMalformedSearchExpressionIsNamedWithItsPosition) {
  struct Case {
    const char* expression;
    const char* fault;
  } cases[] = {
      {"(((", "a word is missing at the end (position 4)"},
      {"NOT", "a word is missing at the end (position 4)"},
      {"SMITH AND", "a word is missing at the end (position 10)"},
      {"SMITH)", "')' without its '(' at position 6"},
      {"(SMITH OR JONES", "')' missing for the '(' at position 1"},
      {"SMITH OR OR JONES", "OR where a word belongs at position 10"},
  };
  for (const Case& c : cases) {
    RunResult r = open({"search", "OPEN", "PEOPLE", "NAME", c.expression});
    EXPECT_EQ(r.status, 1) << c.expression;
    EXPECT_NE(r.err.find(std::string("Bad request: search expression: ") + c.fault), std::string::npos)
        << c.expression << ": " << r.err;
  }
  // The next search on the same host is answered as usual.
  EXPECT_EQ(open({"search", "OPEN", "PEOPLE", "NAME", "SMITH"}).status, 0);
}

// A change interrupted says what is known of it. Here the database lock is held by another
// session (this test, through the kernel), so the put waits for it and nothing has been sent.
TEST_F(CliUserMeets, AnInterruptedPutSaysWhatBecameOfIt) {
  RzServerDescription server{};
  server.protocol = RZ_PROTOCOL_TCP;
  std::string endpoint = host_->endpoint();
  std::string hostName = endpoint.substr(0, endpoint.find(':'));
  std::string port = endpoint.substr(endpoint.find(':') + 1);
  std::snprintf(server.host, sizeof server.host, "%s", hostName.c_str());
  std::snprintf(server.port, sizeof server.port, "%s", port.c_str());
  RzLink link{-1, 0};
  ASSERT_EQ(na_OpenServer(&server, &link), 0u);
  char base[16] = "  OPEN;";
  int16_t status[21] = {};
  int16_t modify = 1;
  ASSERT_EQ(ra_OpenDB(&link, base, ";", &modify, status), 0u);
  ASSERT_EQ(status[0], 0);
  uint16_t none = 0;
  int16_t lockMode = 1;
  ASSERT_EQ(ra_LockDB(&link, base, &none, "", &lockMode, status), 0u);
  ASSERT_EQ(status[0], 0);

  std::vector<std::string> args = {RAZUD_CLI, "put", "OPEN", "PEOPLE", "CODE=INT1", "NAME=X",
                                    "--host", endpoint};
  namespace t = razud::testing;
  t::Child child;
  ASSERT_TRUE(child.run(args, t::ChildSetup::streams(t::Stream::kNull, t::Stream::kNull, t::Stream::kPipe)));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // razud waits for the lock
  ASSERT_TRUE(child.signal(t::Signal::kInterrupt));
  std::string said = t::readToEnd(child.error());
  t::ExitStatus exit = child.wait();
  ASSERT_TRUE(exit.ended);
  ASSERT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 130);
  EXPECT_EQ(said, "razud: interrupted before the put was sent; nothing was changed\n");

  int16_t unlockMode = 1;
  EXPECT_EQ(ra_UnlockDB(&link, base, "", &unlockMode, status), 0u);
  int32_t reserved = 0;
  na_CloseServer(link.index, &reserved);
  // Nothing was stored.
  EXPECT_EQ(open({"get", "OPEN", "PEOPLE", "--key", "INT1"}).status, 1);
}

TEST_F(CliUserMeets, AUserGivenToAHostThatAsksNoLogonIsMentioned) {
  RunResult r = open({"connect", "--user", "ALICE"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the host asks for no logon; --user ALICE was not used"), std::string::npos)
      << r.err;
}

// A read that the host breaks off part-way shows the records that came, as valid JSON, and then
// the failure. razud's standard output is a pipe nobody reads at first, so razud stops on it in
// the middle of its first page; the host is killed then, and the next page cannot come.
TEST(CliStreaming, ARecordsReadCutShortShowsWhatCame) {
  SampleHostOptions options;
  options.orders = 5000;
  HostFixture fixture(options);
  std::vector<std::string> args = fixture.with({"get", "SALES", "ORDERS", "--limit", "0", "--format", "json"});
  args.insert(args.begin(), RAZUD_CLI);
  namespace t = razud::testing;
  t::Child child;
  ASSERT_TRUE(child.run(args, t::ChildSetup::streams(t::Stream::kNull, t::Stream::kPipe, t::Stream::kNull)));

  std::string shown = t::readAvailable(child.output(), -1);  // the first records are out
  ASSERT_FALSE(shown.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // razud waits on the full pipe
  ASSERT_TRUE(t::sendSignal(fixture.host().pid(), t::Signal::kKill));
  shown += t::readToEnd(child.output());
  t::ExitStatus status = child.wait();
  ASSERT_TRUE(status.ended);
  ASSERT_TRUE(status.exited);
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(shown.rfind("[\n {", 0), 0u) << shown.substr(0, 200);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\n]\n");  // the array is closed
  size_t rows = 0;
  for (size_t at = shown.find("\"ORDERNO\""); at != std::string::npos; at = shown.find("\"ORDERNO\"", at + 1)) ++rows;
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 5000u);
}

}  // namespace
}  // namespace razud::cli::test
