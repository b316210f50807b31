// --config FILE. The kernel reads its settings file RAZUD32.INI when it is loaded, taking the
// first one it finds beside the executable, in the current directory, in /etc/razud32 or along
// PATH. To run with another file razud starts a copy of itself from a private folder that holds
// that file as RAZUD32.INI, waits for it and removes the folder.
#pragma once

#include <string>
#include <vector>

namespace razud::cli {

// Returns -1 when the program should go on in this process (no --config, or this is the copy),
// else the exit status of the copy (2 when FILE cannot be read, 1 when the copy cannot run).
int relaunchWithSettingsFile(const char* argv0, const std::vector<std::string>& arguments);

}  // namespace razud::cli
