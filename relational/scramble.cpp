// The stored form of passwords in data source files (wire/password_form.h) with the rotation
// schedule of the kernel settings file.
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "platform/profile.h"
#include "relational/internal_calls.h"
#include "wire/password_form.h"

namespace razud::relational {

void passwordRotation(char* schedule, size_t capacity) {
  std::string ini = core::settingsFilePath();
  platform::getProfileString("Quennetics", "PasswordRotation", wire::kDefaultPasswordRotation,
                             schedule, capacity, ini.c_str());
  // Only digits 0-7 count; a schedule without any falls back to the default.
  size_t n = 0;
  for (size_t i = 0; schedule[i] != '\0'; ++i) {
    if (schedule[i] >= '0' && schedule[i] <= '7') schedule[n++] = schedule[i];
  }
  schedule[n] = '\0';
  if (n == 0) std::snprintf(schedule, capacity, "%s", wire::kDefaultPasswordRotation);
}

bool scramblePassword(ScrambleDirection direction, char* text, size_t capacity) {
  if (text == nullptr || capacity == 0) return false;
  char schedule[64];
  passwordRotation(schedule, sizeof schedule);
  return wire::convertPassword(direction == ScrambleDirection::kScramble
                                   ? wire::PasswordForm::kStored
                                   : wire::PasswordForm::kPlain,
                               text, capacity, schedule);
}

}  // namespace razud::relational
