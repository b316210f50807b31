/*
 * Turns status codes into text and shows or copies that text for callers. Codes from 10000 up go
 * to the C library's error texts, lower ones to the settings file. The exported calls pass the
 * text through a per-thread buffer, which also limits its length, before copying it out or giving
 * it to the message box. Loading this code registers it as the presenter of recorded errors. The
 * exports catch exceptions and turn them into a plain return value.
 */
#include "diagnostics/messages.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/api_error.h"
#include "core/settings.h"
#include "core/shared_area.h"
#include "core/status_codes.h"
#include "core/writable.h"
#include "platform/profile.h"
#include "platform/user_interface.h"
#include "razud32/diagnostics.h"
#include "razud32/netaccess.h"

namespace razud::diagnostics {
namespace {

constexpr uint32_t kFileErrorBase = 10000;
constexpr size_t kSettingsMessageSize = 80;  // terminator included
constexpr char kMissing[] = "\x01\x02";      // no message text can be this

// SetApiError shows errors through this layer once it is loaded.
const bool kPresenterInstalled = [] {
  // Registration happens during static initialisation, so no explicit set-up call is needed.
  core::setErrorPresenter(&presentError);
  return true;
}();

}  // namespace

std::string standardErrorText(int number) {
  static std::mutex mutex;  // strerror keeps its text in a shared buffer
  std::lock_guard<std::mutex> lock(mutex);
  const char* text = std::strerror(number);
  // Zero and negative numbers are refused here because strerror may have a text for 0, such as
  // "Success".
  if (text == nullptr || number <= 0 || std::strncmp(text, "Unknown error", 13) == 0) {
    return "Unknown error";
  }
  return text;
}

std::string messageText(uint32_t code) {
  // Code 10002 gives the text of error 2. A huge code such as 4294967295 becomes -10001 after the
  // cast and ends as "Unknown error".
  if (code >= kFileErrorBase) return standardErrorText(static_cast<int>(code - kFileErrorBase));
  char key[16];
  std::snprintf(key, sizeof key, "%u", code);
  std::string ini = core::settingsFilePath();
  char text[kSettingsMessageSize];
  platform::getProfileString(core::sharedArea().sectionMessages, key, kMissing, text, sizeof text,
                             ini.c_str());
  // The marker as default tells an absent entry from one that is present but empty; the latter is
  // returned as it is.
  if (std::strcmp(text, kMissing) == 0) {
    char missing[400];
    std::snprintf(missing, sizeof missing, "Message %s not found in %s file.", key, ini.c_str());
    return missing;
  }
  return text;
}

void presentError(uint32_t code, uint16_t style) {
  (void)kPresenterInstalled;
  // Widened to 32 bits because both calls below take the style through a pointer to that type.
  uint32_t boxStyle = style;
  if (code == code::kSocketError) {
    na_ShowServerMsg(-1, &boxStyle, nullptr);
  } else {
    ShowAPIMsg(&code, &boxStyle, nullptr);
  }
}

}  // namespace razud::diagnostics

using namespace razud;

int32_t GetAPIMsg(const uint32_t* code, char* text, void*) try {
  if (code == nullptr || text == nullptr) return 0;
  std::string message = diagnostics::messageText(*code);
  core::MessageText& shown = core::threadMessageText();
  std::snprintf(shown.data(), shown.size(), "%s", message.c_str());
  size_t n = std::strlen(shown.data());
  // The caller states no capacity, so the bytes about to be written are what is tested. On failure
  // the message still stays in the thread's buffer.
  if (!core::callerCanWrite(text, n + 1)) return 0;
  std::memcpy(text, shown.data(), n + 1);
  // The length leaves out the terminator, so an empty message returns 0 just as a failure does.
  return static_cast<int32_t>(n);
} catch (...) {
  return 0;
}

int32_t ShowAPIMsg(const uint32_t* code, const uint32_t* style, void*) try {
  if (code == nullptr) return 0;
  std::string message = diagnostics::messageText(*code);
  core::SharedArea& area = core::sharedArea();
  core::MessageText& shown = core::threadMessageText();
  std::snprintf(shown.data(), shown.size(), "%s", message.c_str());
  // A null style selects the configured default; a style of 0 is used as given.
  uint32_t boxStyle = style != nullptr ? *style
                                       : core::generalSetting(core::GeneralKey::kDefaultMsgOption);
  return platform::userInterface().messageBox(nullptr, shown.data(), area.caption, boxStyle);
} catch (...) {
  return 0;
}

int32_t GetAPIVersion(char* text) try {
  if (text == nullptr) return 0;
  const auto& version =
      core::sharedArea().moduleStrings[static_cast<size_t>(core::ModuleString::kProductVersion)];
  // The length stops one short of the array, so an unterminated slot cannot be overrun.
  size_t n = ::strnlen(version.data(), version.size() - 1);
  if (!core::callerCanWrite(text, n + 1)) return 0;
  std::memcpy(text, version.data(), n);
  text[n] = '\0';
  return static_cast<int32_t>(n);
} catch (...) {
  return 0;
}

RzStatus GetAPIInfo(void*, void*, void*) { return 0; }

RzStatus ShowInfoForm(RzLink* link) try {
  uint32_t status = 0;
  if (na_CheckLink(link) != 0) SetApiError(code::kBadLinkHandle, &status);
  return status;
} catch (...) {
  return razud::code::kNoBuffers;
}

RzStatus xCentreDialogFromWindow(RzWindow window, RzWindow reference) try {
  platform::userInterface().centreWindow(window, reference);
  return 0;
} catch (...) {
  return 0;
}

RzStatus xSetAllChildWindowFont(RzWindow window) try {
  platform::userInterface().setChildFont(window);
  return 0;
} catch (...) {
  return 0;
}
