// The kernel's dialogs over the user-interface layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace razud::diagnostics {

// Caption overrides of the database password dialog; null leaves the setting's text.
struct PasswordPromptOptions {
  const char* title = nullptr;         // TITLE: window caption
  const char* text = nullptr;          // TEXT: prompt line
  const char* prompt = nullptr;        // PROMPT: label of the password field
  const char* defaultValue = nullptr;  // DEFAULT: initial text of the password field
};

// The database password prompt. 0 with *password holding at most 15 typed characters and a
// ";", 100 when cancelled, 13 when the dialog cannot be shown.
uint32_t promptDatabasePassword(std::string_view database, std::string_view currentPassword,
                                const PasswordPromptOptions& options, std::string* password);

}  // namespace razud::diagnostics
