// The search form as questions on a text console, shared by the terminal provider and the
// Windows console one: the caption and the message, then one question per field showing its
// value, then the position.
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

}  // namespace razud::platform
