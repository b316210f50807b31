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

// The host logon dialog with the captions of section "Security Window". user and password are
// the initial field contents (at most 16 characters used). 0 with at most 15 typed characters
// of each in *answer, 100 when cancelled, 13 when the dialog cannot be shown.
struct LogonAnswer {
  std::string user;
  std::string password;
};
uint32_t runLogonDialog(std::string_view user, std::string_view password, LogonAnswer* answer);

}  // namespace razud::diagnostics
