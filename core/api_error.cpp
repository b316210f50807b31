/*
 * Records an error code for the caller and, when a setting asks for it, hands the code to a
 * replaceable presenter. The default presenter looks the text up in the settings file and shows it
 * in a message box.
 */
#include "core/api_error.h"

#include <atomic>
#include <cstdio>

#include "core/settings.h"
#include "core/shared_area.h"
#include "platform/profile.h"
#include "platform/user_interface.h"

namespace razud::core {
namespace {

void showFromSettings(uint32_t code, uint16_t style) {
  std::string text = messageFromSettings(code);
  // A code without a text is still shown, for example as "Error 57".
  if (text.empty()) text = "Error " + std::to_string(code);
  platform::userInterface().messageBox(nullptr, text, sharedArea().caption, style);
}

std::atomic<ErrorPresenter> presenter{&showFromSettings};

}  // namespace

// A null p brings the default back, so SetApiError can call the loaded pointer without a check.
void setErrorPresenter(ErrorPresenter p) { presenter.store(p != nullptr ? p : &showFromSettings); }

std::string messageFromSettings(uint32_t code) {
  char key[16];
  std::snprintf(key, sizeof key, "%u", code);
  char text[404];
  platform::getProfileString(sharedArea().sectionMessages, key, "", text, sizeof text,
                             settingsFilePath().c_str());
  return text;
}

}  // namespace razud::core

void SetApiError(uint32_t code, uint32_t* status) {
  if (status != nullptr) *status = code;
  if ((razud::core::generalSetting(razud::core::GeneralKey::kDisplayErrors) & 1u) != 0) {
    razud::core::presenter.load()(code, razud::core::generalSetting(
                                            razud::core::GeneralKey::kDefaultMsgOption));
  }
}
