// Questions to the user on the controlling terminal (/dev/tty). The CLI answers the kernel's
// logon and database password dialogs through these.
#pragma once

#include <optional>
#include <string>

namespace razud::cli {

// True when the process has a controlling terminal to ask on.
bool haveTerminal();

// True when standard error is a terminal (progress lines go there only then).
bool standardErrorIsTerminal();

// Writes prompt to the terminal and reads one line; with echo off when secret. Nothing when
// there is no terminal or the input ended.
std::optional<std::string> askTerminal(const std::string& prompt, bool secret);

// Writes text to the terminal, when there is one.
void tellTerminal(const std::string& text);

}  // namespace razud::cli
