// What every subcommand works with: the parsed command line, the output, the endpoint and the
// answers to the kernel's dialogs.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "kernel_session.h"
#include "output.h"

namespace razud::cli {

struct CliContext {
  CliContext(CommandLine l, std::ostream& o) : line(std::move(l)), out(o) {}
  CommandLine line;
  std::ostream& out;
  std::ostream* err = nullptr;  // notes beside the data (totals of CSV and JSON listings)
  Format format = Format::kTable;
  Endpoint endpoint;
  Credentials credentials;

  // Opens a link to the endpoint.
  std::unique_ptr<Connection> connect();
  // The database password: from --db-password-file, or "$PROMPT" (asked on the terminal
  // through the kernel's password dialog).
  std::string databasePassword() const;
};

// A subcommand: its name, synopsis, description, its own options and its body.
struct Command {
  const char* name;
  const char* synopsis;
  const char* summary;
  const char* help;  // options and details, shown by --help
  std::vector<std::string> options;
  int (*run)(CliContext&);
};

const std::vector<Command>& commands();

// The subcommands, by group.
int runConnect(CliContext& ctx);
int runSets(CliContext& ctx);
int runItems(CliContext& ctx);
int runCmd(CliContext& ctx);
int runGet(CliContext& ctx);
int runFind(CliContext& ctx);
int runSearch(CliContext& ctx);
int runPut(CliContext& ctx);
int runUpdate(CliContext& ctx);
int runDelete(CliContext& ctx);
int runQuery(CliContext& ctx);
int runDemo(CliContext& ctx);
int runCopy(CliContext& ctx);
int runRm(CliContext& ctx);
int runSources(CliContext& ctx);
int runTables(CliContext& ctx);
int runColumns(CliContext& ctx);
int runIndexes(CliContext& ctx);
int runSearchForm(CliContext& ctx);
int runSpy(CliContext& ctx);

// Runs razud with arguments (without the program name), writing results to out and failures
// to err. Returns the exit status.
int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Upper-cases an ASCII text (set and item names).
std::string upperCase(std::string text);

// The items of a set for the --items option (all when empty).
std::vector<struct ItemInfo> itemsFor(class Database& db, const std::string& set,
                                      const std::string& list);

}  // namespace razud::cli
