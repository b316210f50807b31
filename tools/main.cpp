// razud: the command-line client of the RAZUD32 kernel.
#include <iostream>
#include <string>
#include <vector>

#include "cli_context.h"
#include "config_relaunch.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int relaunched = razud::cli::relaunchWithSettingsFile(argv[0], arguments);
  if (relaunched >= 0) return relaunched;
  std::ios::sync_with_stdio(true);
  return razud::cli::runCli(arguments, std::cout, std::cerr);
}
