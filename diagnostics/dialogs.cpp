#include "diagnostics/dialogs.h"

#include "core/settings.h"
#include "platform/profile.h"
#include "platform/user_interface.h"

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
  request.windowTitle = options.title ? options.title : setting(section, "WindowTitle", "API SECURITY SCREEN");
  request.logonTitle = options.text ? options.text
                                    : setting(section, "LogonTitle", "Please type in your database password.");
  request.passwordTitle = options.prompt ? options.prompt : setting(section, "PasswordTitle", "PASSWORD:");
  request.database.assign(database.substr(0, 128));
  request.initial.assign(options.defaultValue ? std::string_view(options.defaultValue)
                                              : currentPassword.substr(0, 16));
  std::string typed;
  int rc = platform::userInterface().passwordDialog(request, &typed);
  if (rc != platform::kDialogOk) return static_cast<uint32_t>(rc);
  if (typed.size() > 15) typed.resize(15);
  *password = typed + ";";
  return 0;
}

}  // namespace razud::diagnostics
