// Usage errors, --help and --version: no host needed.
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace razud::cli::test {
namespace {

// A bad command line and a fragment its message has to contain. The fragment is searched for, so
// wording around it may change without touching the table.
struct UsageCase {
  std::vector<std::string> args;
  const char* errorText;  // in standard error
};

// Scripts can rely on three things together: status 2, the reason in standard error, and nothing
// at all in standard output.
TEST(CliUsage, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
  const UsageCase cases[] = {
      {{}, "usage: razud"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"sets", "SALES", "--bogus"}, "unknown option '--bogus'"},
      {{"get", "SALES"}, "missing arguments; usage: razud get DB SET"},
      {{"items", "SALES", "CUSTOMERS", "EXTRA"}, "unexpected argument 'EXTRA'"},
      {{"sets", "SALES", "--format", "xml"}, "unknown format 'xml'"},
      {{"get", "SALES", "CUSTOMERS", "--limit", "many"}, "option '--limit' needs a number"},
      {{"get", "SALES", "CUSTOMERS", "--limit", "-3"}, "option '--limit' needs a number"},
      {{"get", "SALES", "CUSTOMERS", "--key", "A", "--record", "1"}, "give only one of --key"},
      {{"get", "SALES", "CUSTOMERS", "--record", "2", "--backward"}, "--backward goes with --serial"},
      {{"sets", "SALES", "--key", "A"}, "option '--key' does not apply to 'sets'"},
      {{"connect", "--format"}, "option '--format' needs a value"},
      {{"connect", "--host-command=yes"}, "option '--host-command' takes no value"},
      {{"connect", "localhost:99999"}, "bad port '99999'"},
      {{"connect", ":7000"}, "no host name"},
      {{"delete", "SALES", "CUSTOMERS"}, "give the entry with --key VALUE or --record N"},
      {{"sets", "SALES;X"}, "bad database name"},
  };
  for (const UsageCase& c : cases) {
    RunResult r = runRazud(c.args);
    // The joined arguments only label a failure; for the first case, which has none, the label is
    // empty.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.errorText), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST(CliUsage, PutNeedsItemAssignmentsBeforeAnythingIsSent) {
  // Nothing listens on port 1: a usage error must come before any connection attempt.
  RunResult r = runRazud({"put", "SALES", "CUSTOMERS", "--host", "127.0.0.1:1"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("usage: razud put DB SET ITEM=VALUE"), std::string::npos) << r.err;
}

TEST(CliUsage, HelpForTheProgramAndForEachCommand) {
  RunResult all = runRazud({"--help"});
  EXPECT_EQ(all.status, 0);
  for (const char* name : {"connect", "sets", "items", "get", "find", "search", "put", "update",
                           "delete", "cmd", "demo"}) {
    // The spaces around the name make it match as a listed entry; a bare "put" would also be found
    // inside a word such as "output".
    EXPECT_NE(all.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    RunResult one = runRazud({name, "--help"});
    EXPECT_EQ(one.status, 0) << name;
    // rfind with position 0 can match only at the very start, so this is a prefix test: the usage
    // line must come first in the help.
    EXPECT_EQ(one.out.rfind(std::string("usage: razud ") + name, 0), 0u) << one.out;
    EXPECT_NE(one.out.find("--password-file FILE"), std::string::npos) << name;
    EXPECT_EQ(one.err, "");
  }
}

TEST(CliUsage, VersionNamesTheClientAndTheKernel) {
  RunResult r = runRazud({"--version"});
  EXPECT_EQ(r.status, 0);
  // The prefix stops after "(kernel ", so the kernel's own version may change freely, while a new
  // razud version has to be entered here.
  EXPECT_EQ(r.out.rfind("razud 1.0.0 (kernel ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace razud::cli::test
