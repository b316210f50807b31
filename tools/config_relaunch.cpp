/*
 * Looks for --config in the raw arguments and, when it is there, copies the running program and
 * the chosen file into a temporary folder, runs the copy with the same arguments and passes on its
 * exit status. Both processes come through the same function: an environment variable set before
 * the start makes the copy return -1 and carry out the command itself.
 */
#include "config_relaunch.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "host_process.h"

namespace razud::cli {

namespace {

constexpr const char* kMarker = "RAZUD_SETTINGS_COPY";

}  // namespace

int relaunchWithSettingsFile(const char*, const std::vector<std::string>& arguments) {
  if (std::getenv(kMarker) != nullptr) return -1;
  std::string file;
  bool found = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // What follows "--" is not searched, so a --config there is not the option. When the option is
    // repeated, the last one counts.
    if (arguments[i] == "--") break;
    if (arguments[i] == "--config" && i + 1 < arguments.size()) {
      file = arguments[i + 1];
      found = true;
      ++i;
    } else if (arguments[i].rfind("--config=", 0) == 0) {
      file = arguments[i].substr(9);
      found = true;
    }
  }
  if (!found) return -1;
  namespace fs = std::filesystem;
  std::error_code ec;
  // "--config=" with nothing after it counts as found, so the empty name is caught here.
  if (file.empty() || !fs::is_regular_file(file, ec) || ::access(file.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "razud: cannot read the settings file '%s'\n", file.c_str());
    return 2;
  }
  try {
    TempFolder folder("razud-settings-");
    fs::path program = fs::path(folder.path()) / "razud";
    // This read_symlink overload throws on failure, which the catch below turns into status 1; the
    // copying reports through ec.
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program, ec);
    if (!ec) fs::copy_file(file, fs::path(folder.path()) / "RAZUD32.INI", ec);
    if (ec) {
      std::fprintf(stderr, "razud: cannot prepare the settings file: %s\n", ec.message().c_str());
      return 1;
    }
    fs::permissions(program, fs::perms::owner_all, ec);
    ::setenv(kMarker, "1", 1);
    // The copy looks for its companions (razud-host) where the original lives.
    ::setenv("RAZUD_PROGRAM_DIR", executableDirectory().c_str(), 1);
    // The terminal's interrupt reaches the copy too; wait for it to finish and clean up after.
    struct sigaction ignore {}, savedInt{}, savedQuit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
    int rc = runProgram(program.string(), arguments, "", 24 * 3600, true);
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    return rc < 0 ? 1 : rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "razud: %s\n", e.what());
    return 1;
  }
}

}  // namespace razud::cli
