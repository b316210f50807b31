/*
 * Drives one run of razud from the argument list to the exit status. runCli parses the arguments,
 * answers help and version itself, and looks the subcommand up in the table from commands(). It
 * then checks the options, sets charset and timeout, and fills a CliContext with endpoint and
 * credentials before the command's run function receives it. Commands call back into connect() and
 * databasePassword(), which rely on what runCli stored in that context. Failures travel as
 * UsageError or CallError and become status 2 or 1.
 */
#include <algorithm>
#include <ostream>

#include "catalogue.h"
#include "cli_context.h"
#include "cli_error.h"
#include "platform/tools/terminal_prompt.h"

namespace razud::cli {

namespace {

#ifndef RAZUD_VERSION_TEXT
#define RAZUD_VERSION_TEXT "0.0.0"
#endif
constexpr const char* kVersion = RAZUD_VERSION_TEXT;

const char* kGlobalHelp =
    "Connection options (every command):\n"
    "  --host HOST[:PORT]      host server to use (default 127.0.0.1:7000)\n"
    "  --port PORT             port of the host server\n"
    "  -u, --user NAME         user name for the host logon (asked when the host wants one)\n"
    "  --password-file FILE    read the logon password from the first line of FILE\n"
    "  --config FILE           use FILE as the kernel settings file (RAZUD32.INI)\n"
    "  --timeout SECONDS       give up on a host that does not answer (default 30; 0: wait)\n"
    "Database options:\n"
    "  --db-password-file FILE read the database password from FILE (else it is asked for)\n"
    "  --db-password-prompt    ask for the database password on the terminal (the default)\n"
    "Output:\n"
    "  -f, --format FORMAT     table (default), csv or json\n"
    "  --charset CHARSET       utf-8 or latin1: how stored texts are shown (default: the\n"
    "                          locale's). Texts are sent as typed; a stored text that is valid\n"
    "                          UTF-8 is shown as it is, any other as Latin-1. JSON is always UTF-8.\n";

void printUsage(std::ostream& out) {
  out << "usage: razud [OPTIONS] COMMAND [ARGUMENTS]\n\n"
         "Command-line client of the RAZUD32 kernel: talks to a database host through\n"
         "librazud32.\n\nCommands:\n";
  for (const Command& c : commands()) {
    std::string name = c.name;
    // Pads the name to nine columns, with one blank as the minimum: "get" is followed by 6 blanks,
    // "search-form" (11 characters) by 1.
    out << "  " << name << std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') << c.summary
        << "\n";
  }
  out << "\n" << kGlobalHelp
      << "\nrazud COMMAND --help describes a command. Exit status: 0 success, 1 a call failed,\n"
         "2 usage error.\n";
}

void printCommandHelp(std::ostream& out, const Command& c) {
  out << "usage: razud " << c.synopsis << "\n\n" << c.summary << ".\n";
  if (c.help != nullptr && c.help[0] != '\0') out << "\n" << c.help;
  out << "\n" << kGlobalHelp;
}

std::string kernelVersion() {
  char text[256] = {};
  GetAPIVersion(text);
  text[sizeof text - 1] = '\0';
  return text;
}

}  // namespace

std::string upperCase(std::string text) {
  for (char& c : text) {
    // The ASCII range is tested by hand, so the locale has no say and the bytes of UTF-8 letters
    // pass unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::vector<ItemInfo> itemsFor(Database& db, const std::string& set, const std::string& list) {
  std::vector<ItemInfo> all = listItems(db, set);
  if (list.empty()) return all;
  return selectItems(all, list);
}

std::unique_ptr<Connection> CliContext::connect() {
  // The answers must be in place before the Connection is built, because opening the link can
  // already raise the logon dialog. runCli fills credentials before it calls the command.
  installDialogAnswers(&credentials);
  return std::make_unique<Connection>(endpoint);
}

std::string CliContext::databasePassword() const {
  if (auto file = line.value("db-password-file")) return readSecretFile(*file);
  return "$PROMPT";
}

namespace {

// An error line quotes the user's input; a very long input is cut so the line stays readable.
std::string shortened(const std::string& text) {
  constexpr size_t kLongest = 300;
  // A text of 300 characters passes whole; one of 450 becomes its first 300 followed by "... (450
  // characters)".
  if (text.size() <= kLongest) return text;
  return text.substr(0, kLongest) + "... (" + std::to_string(text.size()) + " characters)";
}

// The help to point to after a usage error: the subcommand's when one was named.
std::string helpFor(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    for (const Command& c : commands()) {
      if (a == c.name) return std::string("razud ") + c.name + " --help";
    }
  }
  return "razud --help";
}

}  // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  CommandLine line;
  try {
    line = CommandLine::parse(arguments);
  } catch (const UsageError& e) {
    err << "razud: " << shortened(e.what()) << "\nTry '" << helpFor(arguments) << "'.\n";
    return kExitUsage;
  }
  if (line.command().empty()) {
    // Without a command, --version wins over --help; with neither, the usage text goes to err and
    // the run counts as a usage error.
    if (line.has("version")) {
      out << "razud " << kVersion << " (kernel " << kernelVersion() << ")\n";
      return kExitOk;
    }
    if (line.has("help")) {
      printUsage(out);
      return kExitOk;
    }
    printUsage(err);
    return kExitUsage;
  }
  const Command* command = nullptr;
  for (const Command& c : commands()) {
    if (line.command() == c.name) command = &c;
  }
  if (command == nullptr) {
    err << "razud: unknown command '" << line.command() << "'\nTry 'razud --help'.\n";
    return kExitUsage;
  }
  // Help and version are answered before allowOnly(), so they work beside options the command
  // would refuse, and no connection is opened for them.
  if (line.has("help")) {
    printCommandHelp(out, *command);
    return kExitOk;
  }
  if (line.has("version")) {
    out << "razud " << kVersion << " (kernel " << kernelVersion() << ")\n";
    return kExitOk;
  }
  CliContext ctx(line, out);
  ctx.err = &err;
  try {
    line.allowOnly(command->options);
    if (auto f = line.value("format")) ctx.format = parseFormat(*f);
    setOutputCharset(line.has("charset") ? parseCharset(*line.value("charset")) : localeCharset());
    setTimeout(static_cast<int>(line.number("timeout", 30, 86400)));
    // --port is the fallback handed to parseEndpoint, both for the name given with --host and for
    // 127.0.0.1.
    std::string defaultPort = line.value("port").value_or("7000");
    if (auto h = line.value("host")) {
      ctx.endpoint = parseEndpoint(*h, defaultPort);
    } else {
      ctx.endpoint = parseEndpoint("127.0.0.1", defaultPort);
    }
    std::string name = command->name;
    // Decides whether the first operand is checked as a database name before the command runs. A
    // new command whose first operand is something else, like the HOST:FILE of rm, belongs in this
    // exclusion list.
    bool namesDatabase = name != "connect" && name != "demo" && name != "spy" && name != "copy" && name != "rm" &&
                         !line.has("host-command");
    if (namesDatabase && !line.operands().empty() && !validDatabaseName(line.operands()[0])) {
      throw UsageError("bad database name '" + line.operands()[0] + "'");
    }
    if (auto u = line.value("user")) ctx.credentials.user = *u;
    if (auto p = line.value("password-file")) ctx.credentials.password = readSecretFile(*p);
    ctx.credentials.askOnTerminal = haveTerminal();
    int rc = command->run(ctx);
    out.flush();
    return rc;
  } catch (const UsageError& e) {
    // Results already written are flushed first, so they appear ahead of the error when both
    // streams go to one terminal.
    out.flush();
    err << "razud: " << shortened(e.what()) << "\nTry 'razud " << command->name << " --help'.\n";
    return kExitUsage;
  } catch (const CallError& e) {
    out.flush();
    err << "razud: " << shortened(e.what()) << "\n";
    return kExitFailed;
  }
}

}  // namespace razud::cli
