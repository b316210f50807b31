// razud demo: a short tour of the commands against a razud-host started for it.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <filesystem>
#include <system_error>

#include "cli_context.h"
#include "cli_error.h"
#include "platform/tools/signal_guard.h"
#include "temp_folder.h"
#include "sample_host.h"

namespace razud::cli {

namespace {

// An interrupted demo still stops its host and removes its folder: the signal stops the host,
// the step under way fails, and the tour ends through the ordinary clean-up
// (platform/tools/signal_guard.h).

class Tour {
 public:
  Tour(CliContext& ctx, std::string endpoint, std::string passwordFile)
      : ctx_(ctx), endpoint_(std::move(endpoint)), passwordFile_(std::move(passwordFile)) {}

  // Shows the command line, runs it in this process and shows its exit status when not 0.
  int step(const std::string& comment, const std::vector<std::string>& args, bool database = true) {
    // The signal stops the host, so a command under way fails with an ordinary exit status. Asking
    // again after runCli ends the tour there instead of counting that status as a failed step.
    if (SignalGuard::interrupted()) throw CallError("demo interrupted");
    if (!ctx_.out) throw CallError("demo: the output was closed");
    ctx_.out << "\n# " << comment << "\n$ razud";
    for (const std::string& a : args) ctx_.out << " " << quoted(a);
    ctx_.out << "\n";
    // Flushed before the command runs, so the command line is already visible while a slow step is
    // working.
    ctx_.out.flush();
    // Output and errors go to the same stream, so a host's message appears in its place in the
    // tour. The connection options are added only here and are not part of the line shown.
    int rc = runCli(withConnection(args, database), ctx_.out, ctx_.out);
    if (SignalGuard::interrupted()) throw CallError("demo interrupted");
    if (rc != 0) ctx_.out << "[exit status " << rc << "]\n";
    return rc;
  }

  // Runs a command quietly and returns what it printed.
  std::string capture(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int rc = runCli(withConnection(args, true), out, err);
    // Asked before rc is looked at: an interruption also makes the command fail, and would
    // otherwise be reported as that command's error.
    if (SignalGuard::interrupted()) throw CallError("demo interrupted");
    if (rc != 0) throw CallError("demo: " + err.str());
    return out.str();
  }

 private:
  // Works on its own copy of the arguments, so step can still show them without the additions.
  // Steps that open no database pass false and get only --host.
  std::vector<std::string> withConnection(std::vector<std::string> args, bool database) const {
    args.push_back("--host");
    args.push_back(endpoint_);
    if (database) {
      args.push_back("--db-password-file");
      args.push_back(passwordFile_);
    }
    return args;
  }

  // Quotes an argument for display as a shell would need it; runCli gets the plain text. An empty
  // argument becomes '' and an inner quote closes, escapes and reopens the quoting: it's is shown
  // as 'it'\''s'.
  static std::string quoted(const std::string& a) {
    if (!a.empty() && a.find_first_of(" ;'\"*?()@&|<>$") == std::string::npos) return a;
    std::string q = "'";
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  CliContext& ctx_;
  std::string endpoint_;
  std::string passwordFile_;
};

// The fields of the first data line of CSV output (simple fields only).
std::vector<std::string> firstCsvRow(const std::string& csv) {
  // The header line is read only to get past it. Without a data line the row stays empty and the
  // result is one empty field, so callers must check the size before they take a later field.
  std::istringstream in(csv);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    char c = row[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one: "a ""b""",c gives the fields a "b" and c.
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field has no comma after it, so it is added here.
  fields.push_back(field);
  return fields;
}

// Returns the first run of ASCII letters and digits, to serve as a search keyword: "St. Louis"
// gives "St", and a text without any gives an empty string.
std::string firstWord(const std::string& text) {
  std::string word;
  for (char c : text) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum) {
      word += c;
    } else if (!word.empty()) {
      break;
    }
  }
  return word;
}

}  // namespace

int runDemo(CliContext& ctx) {
  ctx.line.expectOperands(0, 0, "demo [--orders N] [--keep]");
  auto started = std::chrono::steady_clock::now();
  SampleHostOptions options;
  options.orders = ctx.line.number("orders", 2000, 1000000);
  if (auto h = ctx.line.value("host-binary")) options.hostBinary = *h;

  // The order of these objects matters: they are destroyed in reverse, so on an exception the host
  // object goes before the folder it was given, and the signal guard goes last.
  SignalGuard signals;
  TempFolder folder("razud-demo-");
  if (ctx.line.has("keep")) folder.keep();
  ctx.out << "razud demo: a razud-host over a fresh SALES sample database\n"
          << "folder: " << folder.path() << (ctx.line.has("keep") ? " (kept)" : " (removed at the end)")
          << "\n";
  ctx.out.flush();
  SampleHost host(folder.path(), options);
  SignalGuard::watchHost(host.pid());
  std::string passwordFile = folder.path() + "/sales.password";
  {
    // The inner block closes the stream, which writes the password out before the first command
    // reads the file.
    std::ofstream f(passwordFile);
    f << "CLERK\n";
  }
  std::error_code ignored;
  std::filesystem::permissions(passwordFile,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ignored);
  ctx.out << "razud-host is listening on " << host.endpoint() << "; every command below also gets\n"
          << "  --host " << host.endpoint() << " --db-password-file " << passwordFile
          << " (the database password)\n"
          << "The sample's database passwords: READER (reads every set), CLERK (reads and changes\n"
          << "every set); the demo uses CLERK.\n";

  Tour tour(ctx, host.endpoint(), passwordFile);
  // The search words and the key come from the generated data instead of being fixed here. Fields
  // 1, 2 and 3 are used as customer number, name and city; field 0 is not used. A missing field
  // leaves an empty string.
  std::vector<std::string> first =
      firstCsvRow(tour.capture({"get", "SALES", "CUSTOMERS", "--limit", "1", "--format", "csv"}));
  std::string custno = first.size() > 1 ? first[1] : "";
  std::string word = first.size() > 2 ? firstWord(first[2]) : "";
  std::string city = first.size() > 3 ? firstWord(first[3]) : "";
  std::vector<std::string> product =
      firstCsvRow(tour.capture({"get", "SALES", "PRODUCTS", "--limit", "1", "--format", "csv"}));
  std::string productWord = product.size() > 2 ? firstWord(product[2]) : word;

  int failures = 0;
  // Adds 1 for a nonzero status, whatever its value, and lets the tour go on.
  auto expectOk = [&failures](int rc) { failures += rc != 0; };
  expectOk(tour.step("What the host says about itself", {"connect", host.endpoint()}, false));
  expectOk(tour.step("The data sets of SALES", {"sets", "SALES"}));
  expectOk(tour.step("The items of CUSTOMERS", {"items", "SALES", "CUSTOMERS"}));
  expectOk(tour.step("The first customers, in set order", {"get", "SALES", "CUSTOMERS", "--limit", "5"}));
  expectOk(tour.step("One customer by its key", {"get", "SALES", "CUSTOMERS", "--key", custno}));
  expectOk(tour.step("The orders of that customer (the chain of its path)",
                     {"find", "SALES", "ORDERS", "CUSTNO", custno, "--limit", "5",
                      "--items", "ORDERNO,PRODNO,QTY,PRICE,ODATE"}));
  expectOk(tour.step("The last orders, read backward, as CSV",
                     {"get", "SALES", "ORDERS", "--serial", "--backward", "--limit", "3",
                      "--items", "ORDERNO,CUSTNO,QTY,PRICE", "--format", "csv"}));
  expectOk(tour.step("Keyword search in the NAME index",
                     {"search", "SALES", "CUSTOMERS", "NAME", word, "--limit", "5"}));
  // With the city Springfield the expression is "Springfield OR S@". substr at position 0 is valid
  // for an empty string too.
  expectOk(tour.step("Keyword search in the CITY index: one city, and the cities starting alike",
                     {"search", "SALES", "CUSTOMERS", "CITY", city + " OR " + city.substr(0, 1) + "@",
                      "--limit", "5", "--items", "CUSTNO,CITY"}));
  expectOk(tour.step("Keyword search with a prefix word and OR",
                     {"search", "SALES", "PRODUCTS", "DESCRIPTION", productWord + " OR " +
                                                                       productWord.substr(0, 2) + "@",
                      "--limit", "5", "--items", "PRODNO,DESCRIPTION,PRICE"}));
  // This step and the next three belong together: the entry DEMO0001 is added, changed, shown and
  // deleted, so they must keep their order.
  expectOk(tour.step("A new customer (locked, in a transaction)",
                     {"put", "SALES", "CUSTOMERS", "CUSTNO=DEMO0001", "NAME=Demo Customer",
                      "CITY=Springfield"}));
  expectOk(tour.step("Moving it", {"update", "SALES", "CUSTOMERS", "--key", "DEMO0001",
                                   "CITY=Shelbyville"}));
  expectOk(tour.step("The same entry as JSON",
                     {"get", "SALES", "CUSTOMERS", "--key", "DEMO0001", "--format", "json"}));
  expectOk(tour.step("Removing it again", {"delete", "SALES", "CUSTOMERS", "--key", "DEMO0001"}));
  expectOk(tour.step("A database command", {"cmd", "SALES", "COUNT CUSTOMERS;"}));
  expectOk(tour.step("The relational layer: a query with a condition",
                     {"query", "SALES",
                      "SELECT ORDERNO, CUSTNO, QTY, PRICE FROM ORDERS WHERE ORDERNO <= 8 AND QTY > 20"}));
  // The query itself states no join condition between the two tables.
  expectOk(tour.step("Two tables joined on their path, as JSON",
                     {"query", "SALES",
                      "SELECT ORDERNO, CUSTOMERS.NAME, CITY FROM ORDERS, CUSTOMERS WHERE ORDERNO <= 3",
                      "--format", "json"}));
  expectOk(tour.step("A host command", {"cmd", "--host-command", "LOG hello from razud demo"}, false));
  // Here the failure is the expected result, so the count goes up when the status is anything but
  // kExitFailed.
  int rc = tour.step("A set that does not exist: the host's message and exit status 1",
                     {"get", "SALES", "NOSUCHSET"});
  failures += rc != kExitFailed;

  if (SignalGuard::interrupted()) throw CallError("demo interrupted");
  // The guard lets go of the process number before the host is stopped, because the number may
  // belong to another process once the host is gone.
  SignalGuard::watchHost(-1);
  int hostStatus = host.stop();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The host's status is only shown; it does not count as a failed step. The time covers the start
  // and stop of the host as well as the steps.
  ctx.out << "\nrazud-host stopped (status " << hostStatus << ")";
  if (!ctx.line.has("keep")) ctx.out << ", folder removed";
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  ctx.out << "; the demo took " << took << " s.\n";
  if (failures != 0) {
    ctx.out << failures << " step(s) did not go as expected.\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace razud::cli
