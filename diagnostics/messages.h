// Message texts of status codes and the message box that shows them.
#pragma once

#include <cstdint>
#include <string>

namespace razud::diagnostics {

// The text GetAPIMsg gives for code: the standard error text of code - 10000 for codes of
// 10000 and more, otherwise the code's entry in section Messages (at most 79 characters) or the
// "not found" text.
std::string messageText(uint32_t code);

// The standard error text of a standard error number, "Unknown error" when it has none.
std::string standardErrorText(int number);

// Shows errors recorded through SetApiError: code 1 as the last socket error's text in the
// network error box, every other code with its message.
void presentError(uint32_t code, uint16_t style);

}  // namespace razud::diagnostics
