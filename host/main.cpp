// razud-host: the database server over SQLite, and its tools.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>


#include "host/host_config.h"
#include "host/host_tools.h"
#include "host/request_handler.h"
#include "host/server/config_loader.h"
#include "host/common/logger.h"
#include "host/common/password_hash.h"
#include "platform/host/password_prompt.h"
#include "platform/host/process.h"
#include "wire/password_form.h"
#include "host/server/server.h"
#include "wire/protocol.h"

namespace {

#ifndef RAZUD_VERSION_TEXT
// The build may define its own text. It must be a string literal, because kVersionText joins it to
// the program name at compile time.
#define RAZUD_VERSION_TEXT "0.0.0"
#endif
constexpr const char* kVersionText = "razud-host " RAZUD_VERSION_TEXT;

// The caller picks the stream: stdout when help was asked for, stderr after an unknown argument.
void usage(std::FILE* out) {
  std::fputs(
      "usage: razud-host [--config FILE] [--data DIR] [--port N] [--address A]\n"
      "       razud-host --create SCHEMA_FILE --data DIR [--config FILE]\n"
      "       razud-host --sample DIR [--orders N]\n"
      "       razud-host --copy-database NAME --to-store DIR|CONNINFO [--config FILE]\n"
      "       razud-host --hash-password [USER]\n"
      "       razud-host --dq-password\n"
      "       razud-host --help | --version\n"
      "\n"
      "Serves the databases of DataDir (default: the current directory) on 127.0.0.1:7000.\n"
      "  --config FILE     read the settings from FILE (razud-host.ini)\n"
      "  --data DIR        serve the databases in DIR (overrides DataDir)\n"
      "  --port N          listen on port N (0: any free port; overrides Port)\n"
      "  --address A       listen on the IPv4 address A (overrides Address)\n"
      "  --create FILE     build an empty database from the schema FILE in DataDir\n"
      "  --sample DIR      write the sample database SALES into DIR\n"
      "  --orders N        number of ORDERS entries of the sample database\n"
      "  --copy-database NAME  copy the database NAME from the configured store (Store=)\n"
      "  --to-store T      to T: a directory (a SQLite file in it) or a PostgreSQL connection\n"
      "                    string without a password (use PGPASSWORD or ~/.pgpass); the copy\n"
      "                    is compared with the original row by row\n"
      "  --hash-password   read a password (no echo) and print its [Users] line\n"
      "  --dq-password     read a database password (no echo) and print the Password line\n"
      "                    of a data source file dictionary, in its scrambled form\n",
      out);
}

// Leaves *out unchanged when the text is refused.
bool parsePort(const char* text, uint16_t* out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // end == text catches text without a number and *end catches a tail as in "80x". A number too
  // large for long comes back as the largest or smallest long, so the range test refuses it as
  // well.
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

// Prints "NAME=hash line" on stdout and returns the exit code: 2 for unusable input, 1 when
// hashing fails. Prompts and errors are kept apart from the one line printed here only for the
// messages sent to stderr.
int hashPassword(const char* user) {
  auto first = razud::host::readPassword("Password: ");
  if (!first) {
    std::fputs("razud-host: no password given\n", stderr);
    return 2;
  }
  // Only a person typing without echo needs the second prompt; a password piped in is read once.
  if (razud::host::os::standardInputIsTerminal()) {
    auto again = razud::host::readPassword("Password again: ");
    if (!again || *again != *first) {
      std::fputs("razud-host: the passwords differ\n", stderr);
      return 2;
    }
  }
  if (first->empty() || first->size() > 16) {
    std::fputs("razud-host: a password has 1 to 16 characters (the user check carries at most 16)\n",
               stderr);
    return 2;
  }
  std::string line = razud::host::makePasswordHash(*first);
  if (line.empty()) {
    std::fputs("razud-host: hashing failed\n", stderr);
    return 1;
  }
  std::string name = user;
  // The users map is keyed by upper case names, so the printed line already has that form.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::printf("%s=%s\n", name.c_str(), line.c_str());
  return 0;
}

// The Password line of a data source file's dictionary: the stored form, so the file never
// holds the password in the clear.
int dataSourcePassword() {
  auto password = razud::host::readPassword("Password: ");
  if (!password || password->empty()) {
    std::fputs("razud-host: no password given\n", stderr);
    return 2;
  }
  std::string text = *password;
  // The conversion works in place and gets room beyond the password itself: 8 characters make a
  // buffer of 19 bytes, the added ones NUL. Printing through c_str stops at the first NUL, so
  // unused room is not shown.
  text.resize(2 * password->size() + 3, '\0');
  if (!razud::wire::convertPassword(razud::wire::PasswordForm::kStored, text.data(), text.size(),
                                    razud::wire::kDefaultPasswordRotation)) {
    std::fputs("razud-host: the password cannot be stored\n", stderr);
    return 1;
  }
  std::printf("Password=%s\n", text.c_str());
  return 0;
}

}  // namespace

// Collects the options, completes and checks the settings, then either runs one tool or serves.
// The order matters: the tools return before the steps that only a server needs. Wrong arguments
// or settings end with code 2 and failures in the later work with 1.
int main(int argc, char** argv) {
  using namespace razud::host;
  // Every file the host and its tools write (databases, uploads, exports, key lists) may meet
  // the file size limit: that is a failed write to report, not the end of the process.
  razud::host::os::ignoreFileSizeSignal();
  HostConfig config;
  const char* configFile = nullptr;
  const char* dataDir = nullptr;
  const char* address = nullptr;
  const char* createSchema = nullptr;
  const char* sampleDir = nullptr;
  const char* copyName = nullptr;
  const char* copyTarget = nullptr;
  // Negative means not given, and the sample tool then uses its default.
  long orders = -1;
  // Needed because 0 is a valid port that asks for any free one, so the number alone cannot show
  // whether --port was given.
  bool havePort = false;
  uint16_t port = 0;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Returns the argument after the option and moves i onto it, so the loop does not read it as
    // an option: in "--port 8080" the next round starts after 8080. Without a following argument
    // it ends the process. A value that begins with '-' is taken as it is.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "razud-host: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("%s\n", kVersionText);
      return 0;
    } else if (arg == "--hash-password") {
      // The user name is optional, so a following argument counts as the name only when it does
      // not begin with '-'. Like --help, this option acts at once and arguments after it are not
      // looked at.
      const char* user = (i + 1 < argc && argv[i + 1][0] != '-') ? argv[++i] : "USER";
      return hashPassword(user);
    } else if (arg == "--dq-password") {
      return dataSourcePassword();
    } else if (arg == "--config") {
      configFile = value("--config");
    } else if (arg == "--data") {
      dataDir = value("--data");
    } else if (arg == "--address") {
      address = value("--address");
    } else if (arg == "--port") {
      if (!parsePort(value("--port"), &port)) {
        std::fputs("razud-host: --port needs a number from 0 to 65535\n", stderr);
        return 2;
      }
      havePort = true;
    } else if (arg == "--create") {
      createSchema = value("--create");
    } else if (arg == "--copy-database") {
      copyName = value("--copy-database");
    } else if (arg == "--to-store") {
      copyTarget = value("--to-store");
    } else if (arg == "--sample") {
      sampleDir = value("--sample");
    } else if (arg == "--orders") {
      char* end = nullptr;
      const char* text = value("--orders");
      orders = std::strtol(text, &end, 10);
      // Refusing negative numbers also keeps -1 free to mean not given.
      if (end == text || *end != '\0' || orders < 0) {
        std::fputs("razud-host: --orders needs a number\n", stderr);
        return 2;
      }
    } else {
      std::fprintf(stderr, "razud-host: unknown argument %s\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }

  // Read only after the whole command line has been parsed, so --config may stand anywhere among
  // the options. The warnings are shown even when the file is then refused.
  if (configFile) {
    std::vector<std::string> warnings;
    std::string error = loadHostConfigFile(configFile, config, &warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "razud-host: warning: %s\n", w.c_str());
    if (!error.empty()) {
      std::fprintf(stderr, "razud-host: %s\n", error.c_str());
      return 2;
    }
  }
  // The command line wins over the file. It is applied before finishHostConfig so that the
  // settings are completed from the final values.
  if (dataDir) config.dataDir = dataDir;
  if (address) config.address = address;
  if (havePort) config.port = port;
  std::string error = finishHostConfig(config);
  if (!error.empty()) {
    std::fprintf(stderr, "razud-host: %s\n", error.c_str());
    return 2;
  }

  std::string storeText;
  // Runs for the tools as well as for the server. storeText is the masked form, the one fit for
  // the log line at the end.
  error = checkStoreSettings(config, &storeText);
  if (!error.empty()) {
    std::fprintf(stderr, "razud-host: %s\n", error.c_str());
    return 2;
  }
  if (copyName || copyTarget) {
    // Either option alone is an error, so a forgotten --to-store does not end in serving the
    // databases instead.
    if (!copyName || !copyTarget) {
      std::fputs("razud-host: --copy-database NAME and --to-store go together\n", stderr);
      return 2;
    }
    try {
      // An exception from a tool is turned into a message and exit code 1; uncaught it would end
      // the process through std::terminate.
      return copyDatabaseTool(config, copyName, copyTarget);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "razud-host: %s\n", e.what());
      return 1;
    }
  }
  if (createSchema || sampleDir) {
    try {
      // One tool runs per call: --copy-database goes before both of these, and --create before
      // --sample.
      if (createSchema) return createDatabaseTool(config, createSchema);
      return writeSampleTool(config, sampleDir, orders);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "razud-host: %s\n", e.what());
      return 1;
    }
  }

  // A mistyped data directory must not quietly serve a new, empty tree.
  {
    std::error_code ec;
    // This overload reports through ec and does not throw, so a path that cannot be examined is
    // treated like a missing directory.
    if (!std::filesystem::is_directory(config.dataDir, ec)) {
      std::fprintf(stderr,
                   "razud-host: the data directory %s does not exist (make it, or write one with "
                   "--sample DIR or --create SCHEMA_FILE --data DIR)\n",
                   config.dataDir.c_str());
      return 2;
    }
  }

  // Comes before the service and the server are made, because a thread inherits the signal mask of
  // the thread that starts it.
  blockStopSignals();
  // A log reader that goes away must not take the server with it; sockets already send with
  // MSG_NOSIGNAL.
  razud::host::os::ignoreBrokenPipes();
  // Declared before the service and the server, which are given access to it. Locals are destroyed
  // in reverse order, so the server goes first, then the service, and the logger last.
  Logger logger;
  {
    std::error_code ec;
    // A folder that already exists is no error; missing parent folders are made too.
    std::filesystem::create_directories(config.filesDir, ec);
    if (ec) {
      logger.logf("cannot make FilesDir %s: %s", config.filesDir.c_str(), ec.message().c_str());
      return 1;
    }
  }
  std::unique_ptr<DatabaseService> service;
  try {
    service = makeDatabaseService(config, &logger);
  } catch (const std::exception& e) {
    logger.logf("cannot start the database service: %s", e.what());
    return 1;
  }
  Server server(config, service.get(), logger);
  // Reports failure as text, unlike makeDatabaseService above, whose exceptions are caught.
  error = server.start();
  if (!error.empty()) {
    logger.logf("cannot listen: %s", error.c_str());
    return 1;
  }
  // Only a warning: the host goes on serving with the configured version.
  if (!razud::wire::serverVersionAccepted(config.version)) {
    logger.logf("warning: clients refuse server version %d (they accept 30311-30349 and "
                "30362-30399)", config.version);
  }
  logger.logf("serving %s%s%s", storeText.c_str(),
              config.requireLogon ? ", logon required" : "", config.scramble ? ", scrambled" : "");
  return serveUntilSignal(server, logger);
}
