// The dialogs as questions on a text console, shared by the terminal provider and the Windows
// console one. The search form: the caption and the message, then one question per field
// showing its value, then the position. The logon and database password dialogs: their titles,
// then the user (echoed) and the password (not echoed).
#pragma once

#include <functional>
#include <string>

#include "platform/user_interface.h"

namespace razud::platform {

// write shows text; readLine reads one line of at most limit characters and returns false at
// the end of input. An empty answer keeps the value shown, a lone "-" clears it; the end of
// input cancels. lineEnd ends every line written.
int fillForm(const FormDialogRequest& request, FormDialogAnswer* answer,
             const std::function<void(const std::string&)>& write,
             const std::function<bool(std::string*, size_t)>& readLine,
             const std::string& lineEnd = "\n");

// readLine(line, limit, echo) reads one line of at most limit characters, echoing it when echo
// is set, and returns false at the end of input (which cancels). An empty answer keeps the
// value offered.
using ConsoleRead = std::function<bool(std::string*, size_t, bool)>;
int askLogon(const LogonDialogRequest& request, LogonDialogAnswer* answer,
             const std::function<void(const std::string&)>& write, const ConsoleRead& readLine,
             const std::string& lineEnd = "\n");
int askPassword(const PasswordDialogRequest& request, std::string* password,
                const std::function<void(const std::string&)>& write, const ConsoleRead& readLine,
                const std::string& lineEnd = "\n");

}  // namespace razud::platform
