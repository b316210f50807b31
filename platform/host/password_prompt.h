// Reading a password for razud-host --hash-password: from the terminal without echo, or one
// line of standard input when it is not a terminal.
#pragma once

#include <optional>
#include <string>

namespace razud::host {

// prompt is written to stderr when reading from a terminal. Nothing at end of input.
std::optional<std::string> readPassword(const char* prompt);

}  // namespace razud::host
