/*
 * Runs the two password dialogs and hands back what was typed. Captions come from the settings
 * file, with built-in English texts as defaults, and go into a request. A form built from that
 * request is offered to the user-interface provider first; if the provider cannot draw forms, the
 * same request goes to its plain dialog instead. Both routes end in one result code and one typed
 * answer, which is cut to 15 characters. The exported logon call wraps this for callers that pass
 * raw character buffers.
 */
#include "diagnostics/dialogs.h"

#include <cstring>

#include "core/api_error.h"
#include "core/settings.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "diagnostics/dialog_forms.h"
#include "platform/profile.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"

namespace razud::diagnostics {
namespace {

std::string setting(const char* section, const char* key, const char* def) {
  char buf[256];
  platform::getProfileString(section, key, def, buf, sizeof buf, core::settingsFilePath().c_str());
  return buf;
}

}  // namespace

uint32_t promptDatabasePassword(std::string_view database, std::string_view currentPassword,
                                const PasswordPromptOptions& options, std::string* password) {
  platform::PasswordDialogRequest request;
  const char* section = "Base Security Window";
  // Just a null option falls back to the settings file; an empty string counts as given and leaves
  // the caption blank.
  request.windowTitle = options.title ? options.title : setting(section, "WindowTitle", "API SECURITY SCREEN");
  request.logonTitle = options.text ? options.text
                                    : setting(section, "LogonTitle", "Please type in your database password.");
  request.passwordTitle = options.prompt ? options.prompt : setting(section, "PasswordTitle", "PASSWORD:");
  request.database.assign(database.substr(0, 128));
  // A caller's default replaces the current password as the initial text and is passed on uncut,
  // while the current password is cut to 16 characters.
  request.initial.assign(options.defaultValue ? std::string_view(options.defaultValue)
                                              : currentPassword.substr(0, 16));
  std::string typed;
  platform::UserInterface& ui = platform::userInterface();
  PasswordForm form(request);
  int rc = ui.runForm(nullptr, form);
  if (rc == platform::kFormNotDrawn) {
    // The fallback replaces rc, so the test below judges whichever dialog really ran.
    rc = ui.passwordDialog(request, &typed);
  } else if (rc == platform::kDialogOk) {
    typed = form.answer();
  }
  if (rc != platform::kDialogOk) return static_cast<uint32_t>(rc);
  // *password is assigned on success alone, and an empty entry still gives ";".
  if (typed.size() > 15) typed.resize(15);
  *password = typed + ";";
  return 0;
}

}  // namespace razud::diagnostics

namespace razud::diagnostics {

uint32_t runLogonDialog(std::string_view user, std::string_view password, LogonAnswer* answer) {
  constexpr size_t kFieldLimit = 16;  // the fields take 16 characters
  constexpr size_t kKept = 15;        // of which the first 15 are kept
  const char* section = "Security Window";
  platform::LogonDialogRequest request;
  request.windowTitle = setting(section, "WindowTitle", "API SECURITY SCREEN");
  request.logonTitle = setting(section, "LogonTitle", "Please type in your user-name and password.");
  request.userNameTitle = setting(section, "UserNameTitle", "USER NAME:");
  request.passwordTitle = setting(section, "PasswordTitle", "PASSWORD:");
  request.user.assign(user.substr(0, kFieldLimit));
  request.password.assign(password.substr(0, kFieldLimit));
  request.fieldLimit = kFieldLimit;
  platform::LogonDialogAnswer typed;
  platform::UserInterface& ui = platform::userInterface();
  LogonForm form(request);
  int rc = ui.runForm(nullptr, form);
  if (rc == platform::kFormNotDrawn) {
    rc = ui.logonDialog(request, &typed);
  } else if (rc == platform::kDialogOk) {
    typed = form.answer();
  }
  if (rc != platform::kDialogOk) {
    // Results other than OK and cancel are folded into "not shown", so callers have just three
    // outcomes to handle.
    return rc == platform::kDialogCancelled ? static_cast<uint32_t>(platform::kDialogCancelled)
                                            : static_cast<uint32_t>(platform::kDialogNotShown);
  }
  answer->user = typed.user.substr(0, kKept);
  answer->password = typed.password.substr(0, kKept);
  return 0;
}

}  // namespace razud::diagnostics

RzStatus ShowSecurityForm(char* userName, char* password) try {
  using namespace razud;
  // Each buffer must offer 17 bytes: 16 characters and a terminator.
  constexpr size_t kArea = 17;
  uint32_t status = 0;
  if (userName == nullptr || password == nullptr) {
    SetApiError(code::kNullArgument, &status);
    return status;
  }
  // Checked before the dialog opens, so that nobody types a password that could not be delivered.
  if (!core::callerCanWrite(userName, kArea) || !core::callerCanWrite(password, kArea)) {
    SetApiError(code::kNotWritable, &status);
    return status;
  }
  diagnostics::LogonAnswer answer;
  // The lengths stop at 16, so a buffer without a terminator is not read past its area.
  uint32_t rc = diagnostics::runLogonDialog(std::string_view(userName, ::strnlen(userName, kArea - 1)),
                                            std::string_view(password, ::strnlen(password, kArea - 1)),
                                            &answer);
  // Leaving here keeps both of the caller's buffers as they were.
  if (rc != 0) return rc;
  std::memcpy(userName, answer.user.data(), answer.user.size());
  // At most 15 characters were kept, so the terminator lands at index 15 or below, inside the 17
  // bytes.
  userName[answer.user.size()] = '\0';
  std::memcpy(password, answer.password.data(), answer.password.size());
  password[answer.password.size()] = '\0';
  return 0;
} catch (...) {
  return razud::code::kNoBuffers;
}
