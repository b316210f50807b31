// razud: the command-line client of the RAZUD32 kernel.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli_context.h"
#include "razud32/kernel.h"

namespace {

// --config FILE: the kernel takes FILE as its settings file before anything else happens.
// Returns -1 to go on, else the exit status.
int useSettingsFile(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    std::string file;
    if (arguments[i] == "--config" && i + 1 < arguments.size()) {
      file = arguments[i + 1];
    } else if (arguments[i].rfind("--config=", 0) == 0) {
      file = arguments[i].substr(9);
    } else {
      continue;
    }
    // A plain name would be searched for; the option names a file, so keep it a path.
    if (file.find('/') == std::string::npos) file = "./" + file;
    RzStatus rc = RzUseSettingsFile(file.c_str());
    if (rc == 10002) {
      std::fprintf(stderr, "razud: cannot read the settings file '%s'\n", file.c_str());
      return 2;
    }
    if (rc != 0) {
      std::fprintf(stderr, "razud: cannot use the settings file '%s' (status %u)\n", file.c_str(),
                   static_cast<unsigned>(rc));
      return 1;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int rc = useSettingsFile(arguments);
  if (rc >= 0) return rc;
  std::ios::sync_with_stdio(true);
  return razud::cli::runCli(arguments, std::cout, std::cerr);
}
